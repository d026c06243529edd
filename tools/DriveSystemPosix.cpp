/*
 * The POSIX versions pass arguments and paths through unchanged, as bytes the scripts already give
 * as UTF-8.
 */
#include "tools/DriveSystem.h"

#include <unistd.h>

#include <fstream>

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

std::unique_ptr<std::istream> OpenScript(const std::string& path)
{
    auto file = std::make_unique<std::ifstream>(path);
    // A file that fails to open gives null rather than a stream in a failed state.
    if (!*file)
        return nullptr;
    return file;
}

bool ChangeFolder(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}
