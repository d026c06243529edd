#include "tests/support/SparseFile.h"

#include <fstream>
#include <system_error>

bool MakeSparseFile(const std::filesystem::path& file, std::uint64_t size)
{
    {
        std::ofstream create(file, std::ios::binary | std::ios::trunc);
        if (!create)
            return false;
    }
    // A truncate beyond the end writes nothing: the gap is a hole.
    std::error_code error;
    std::filesystem::resize_file(file, size, error);
    return !error;
}
