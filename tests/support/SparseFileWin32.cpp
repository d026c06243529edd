#include "tests/support/SparseFile.h"

#include "platform/win32/Win32.h"

namespace {
// FSCTL_SET_SPARSE, from winioctl.h, which the bridge header leaves out.
constexpr DWORD kSetSparse = 0x000900C4;
} // namespace

bool MakeSparseFile(const std::filesystem::path& file, std::uint64_t size)
{
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Without the mark NTFS would reserve every cluster of the new length.
    // A file system that keeps no such mark may still leave the gap a hole,
    // as Wine's host does, so a refusal is no failure here.
    DWORD returned = 0;
    ::DeviceIoControl(handle, kSetSparse, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    const bool sized = ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
    ::CloseHandle(handle);
    return sized;
}
