/*
 * Implements the same imaging files with Win32 handles: Win32 error codes become errno values,
 * paths are widened from UTF-8 and fail as EINVAL when that conversion fails, and handle
 * information becomes FileFacts through one shared conversion. ImageOutput opens its temporary
 * file with only read sharing, so the open handle stands in for the POSIX lock. Commit must close
 * that handle before MoveFileExW can replace the target. The destructor deletes the temporary file
 * whenever Commit did not reach the move.
 */
#include "imaging/ImageFiles.h"

#include "platform/win32/Win32.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <string>

#include "platform/text/CodePage.h"
#include "platform/win32/WideText.h"

namespace lumora::imaging::detail {

namespace {

// 1601-01-01 to 1970-01-01 in 100 ns ticks.
constexpr std::int64_t kUnixEpochTicks = 116444736000000000;

std::int64_t Nanoseconds(LARGE_INTEGER ticks)
{
    // Ticks minus those before 1970, times 100: the epoch itself gives 0, and one tick more gives
    // 100 ns.
    return (ticks.QuadPart - kUnixEpochTicks) * 100;
}

int ErrnoOf(DWORD error)
{
    // Any code not listed comes back as EIO, and several Win32 codes share one errno.
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return EIO;
    }
}

int LastErrno()
{
    return ErrnoOf(::GetLastError());
}

int Look(HANDLE handle, FileFacts& facts)
{
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    // Both queries must succeed: the first gives size, volume serial and file index, the second
    // the timestamps, including the change time.
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return LastErrno();
    // The directory attribute is checked first; otherwise only a disk file counts as regular, so
    // pipes and character devices become Other.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        facts.kind = FileFacts::Kind::Folder;
    else if (::GetFileType(handle) == FILE_TYPE_DISK)
        facts.kind = FileFacts::Kind::Regular;
    else
        facts.kind = FileFacts::Kind::Other;
    // The 32-bit halves are joined: high 1 and low 0 give 4294967296 bytes.
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    facts.modifiedNs = Nanoseconds(basic.LastWriteTime);
    facts.changedNs = Nanoseconds(basic.ChangeTime);
    facts.accessedNs = Nanoseconds(basic.LastAccessTime);
    // Windows keeps no execute bits; everyone reads a file it lets be read.
    facts.executable = false;
    // Only the read-only attribute is reflected: set gives 0444, clear gives 0666.
    facts.permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    return 0;
}

std::optional<std::wstring> Wide(const std::string& path)
{
    return WideFromUtf8(path);
}

} // namespace

std::string FolderOf(const std::string& path)
{
    std::size_t slash = FindLastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    // A separator at index 0 keeps that one character as the folder, so the result is never empty.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

int LookAtPath(const std::string& path, FileFacts& facts)
{
    const std::optional<std::wstring> wide = Wide(path);
    if (!wide)
        return EINVAL;
    // Folders open only with backup semantics; no access is asked for, so
    // that a file someone holds open for writing can be looked at.
    HANDLE handle = ::CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return LastErrno();
    // The handle is closed before Look's result is returned, on failure too.
    const int error = Look(handle, facts);
    ::CloseHandle(handle);
    return error;
}

struct SourceReader::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

SourceReader::SourceReader() : m_handle(std::make_unique<Handle>()) {}

SourceReader::~SourceReader()
{
    Close();
}

int SourceReader::Open(const std::string& path)
{
    Close();
    const std::optional<std::wstring> wide = Wide(path);
    if (!wide)
        return EINVAL;
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // With the right to write attributes the access time can be kept as it
    // was; without it the file is still read.
    HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // A FILETIME with every bit set tells SetFileTime to leave the last access time alone for this
    // handle; when this open fails, the error reported is that of the plain read open below.
    if (file != INVALID_HANDLE_VALUE) {
        FILETIME keep;
        keep.dwLowDateTime = 0xFFFFFFFF;
        keep.dwHighDateTime = 0xFFFFFFFF;
        ::SetFileTime(file, nullptr, &keep, nullptr);
    } else {
        file = ::CreateFileW(wide->c_str(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                             nullptr);
    }
    if (file == INVALID_HANDLE_VALUE)
        return LastErrno();
    m_handle->file = file;
    return 0;
}

bool SourceReader::IsOpen() const
{
    return m_handle->file != INVALID_HANDLE_VALUE;
}

int SourceReader::Look(FileFacts& facts)
{
    return detail::Look(m_handle->file, facts);
}

int SourceReader::Read(void* buffer, std::size_t count, std::size_t& got)
{
    DWORD n = 0;
    // ReadFile takes a DWORD count, so at most 1 GiB is asked for at once: a 3 GiB request returns
    // at most 1 GiB, and the caller reads again.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (!::ReadFile(m_handle->file, buffer, want, &n, nullptr))
        return LastErrno();
    got = n;
    return 0;
}

void SourceReader::Close()
{
    // Resetting to INVALID_HANDLE_VALUE makes a repeated Close, and the destructor's, do nothing.
    if (m_handle->file == INVALID_HANDLE_VALUE)
        return;
    ::CloseHandle(m_handle->file);
    m_handle->file = INVALID_HANDLE_VALUE;
}

struct ImageOutput::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
    // Nonempty only while a temporary file exists under this name that the destructor is to
    // delete.
    std::wstring path;
};

ImageOutput::ImageOutput() : m_handle(std::make_unique<Handle>()) {}

ImageOutput::~ImageOutput()
{
    if (m_handle->file != INVALID_HANDLE_VALUE)
        ::CloseHandle(m_handle->file);
    if (!m_handle->path.empty())
        ::DeleteFileW(m_handle->path.c_str());
}

int ImageOutput::Create(const std::string& target)
{
    // Opened without sharing deletion or writing: no other job can remove
    // or change the file while this handle is open, which stands for the
    // lock the POSIX writer takes.
    const std::string folder = FolderOf(target);
    std::random_device device;
    // Two draws from random_device and the tick count are mixed into the seed.
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device() ^ ::GetTickCount64());
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "\\.lumora-image-";
        for (int i = 0; i < 6; ++i)
            name += kLetters[random() % (sizeof kLetters - 1)];
        const std::optional<std::wstring> wide = Wide(name);
        if (!wide)
            return EINVAL;
        // CREATE_NEW fails on an existing name, which only leads to another name; any other
        // failure returns at once. With sharing limited to reading, no other open can write to or
        // delete the file.
        HANDLE file = ::CreateFileW(wide->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                continue;
            return ErrnoOf(error);
        }
        m_handle->file = file;
        m_handle->path = *wide;
        return 0;
    }
    return EEXIST;
}

int ImageOutput::WriteAt(std::uint64_t offset, const char* data, std::size_t size)
{
    while (size > 0) {
        OVERLAPPED at = {};
        // The 64-bit offset is split in two: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD n = 0;
        if (!::WriteFile(m_handle->file, data, want, &n, &at))
            return LastErrno();
        // A write that succeeds with no bytes would repeat forever, so it ends as EIO.
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
        offset += n;
    }
    return 0;
}

void ImageOutput::StartWriteback(std::uint64_t, std::uint64_t)
{
    // Windows starts writing back on its own; there is no call to hurry it.
}

int ImageOutput::Commit(const std::string& target, std::uint64_t length)
{
    Handle& h = *m_handle;
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    // The end of file is set explicitly, so a hole left at the end still counts in the length.
    if (!::SetFileInformationByHandle(h.file, FileEndOfFileInfo, &end, sizeof end))
        return LastErrno();
    if (!::FlushFileBuffers(h.file))
        return LastErrno();
    HANDLE file = h.file;
    // The handle is cleared before closing so the destructor cannot close it twice; it must be
    // closed because the move opens the file for deletion, which this handle's share mode would
    // refuse.
    h.file = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(file))
        return LastErrno();
    const std::optional<std::wstring> wide = Wide(target);
    if (!wide)
        return EINVAL;
    // A link at the target is replaced, not written through.
    if (!::MoveFileExW(h.path.c_str(), wide->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return LastErrno();
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk; clearing the path keeps the
    // destructor from deleting the moved image.
    h.path.clear();
    return 0;
}

} // namespace lumora::imaging::detail
