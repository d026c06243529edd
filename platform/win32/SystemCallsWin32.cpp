/*
 * Implements SystemCalls on Win32 by turning its folder-relative, POSIX-like calls into calls on
 * wide paths. Each folder handle that Open makes is entered in Folders together with its full
 * path, and Close takes it out again. Every name-based call joins its name to that stored path
 * through JoinedPath or PathAt, so a folder handle is only useful to these calls while it is
 * registered. Win32 errors become SysFail codes through Failure, and FILETIME values become
 * FileTime values through TimeFrom and NativeTime. Marks of use are one-byte exclusive locks on
 * the open file, and DefaultSystemCalls hands out one shared instance.
 */
#include "platform/syscalls/SystemCalls.h"

#include "platform/win32/Win32.h"

#include <atomic>
#include <climits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "platform/win32/WideText.h"

namespace {

// FILETIME counts 100-nanosecond intervals, so ten million of them make a second.
constexpr std::int64_t kTicksPerSecond = 10'000'000;
// 1601-01-01 to 1970-01-01 in seconds.
constexpr std::int64_t kEpochSeconds = 11'644'473'600;
// Marks of use are locks of one byte far past any data, so that they keep
// nobody from reading or writing the file.
constexpr DWORD kMarkOffsetHigh = 0x40000000;
// Read and Write each ask the system for at most this many bytes, so the count fits the DWORD it
// takes; a larger request comes back with a short count.
constexpr DWORD kReadChunk = 1u << 30;
// ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers leave out.
constexpr DWORD kDiskQuotaExceeded = 1295;

// Several related Win32 errors share one SysError kind; for example, both ERROR_FILE_EXISTS and
// ERROR_ALREADY_EXISTS become Exists.
int Failure(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return SysFail(SysError::NotFound);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return SysFail(SysError::Exists);
    case ERROR_ACCESS_DENIED:
        return SysFail(SysError::AccessDenied);
    case ERROR_PRIVILEGE_NOT_HELD:
        return SysFail(SysError::NotPermitted);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return SysFail(SysError::NoSpace);
    case kDiskQuotaExceeded:
        return SysFail(SysError::QuotaExceeded);
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
        return SysFail(SysError::Io);
    case ERROR_WRITE_PROTECT:
        return SysFail(SysError::ReadOnly);
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return SysFail(SysError::NameTooLong);
    case ERROR_DIRECTORY:
        return SysFail(SysError::NotFolder);
    case ERROR_FILE_TOO_LARGE:
        return SysFail(SysError::TooLarge);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
        return SysFail(SysError::Busy);
    case ERROR_TOO_MANY_OPEN_FILES:
        return SysFail(SysError::TooManyOpen);
    case ERROR_TOO_MANY_LINKS:
        return SysFail(SysError::TooManyLinks);
    case ERROR_NOT_SAME_DEVICE:
        return SysFail(SysError::CrossDevice);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
        return SysFail(SysError::Unsupported);
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_NAME:
        return SysFail(SysError::Invalid);
    case ERROR_CANT_RESOLVE_FILENAME:
        return SysFail(SysError::Loop);
    case ERROR_DIR_NOT_EMPTY:
        return SysFail(SysError::NotEmpty);
    default:
        // An error with no kind of its own keeps its raw code, offset past kSysOtherBase: an
        // unmapped error 5000 gives -(kSysOtherBase + 5000).
        return -(kSysOtherBase + static_cast<int>(error));
    }
}

int LastFailure()
{
    // Must run straight after the failing call, before any other call can overwrite the thread's
    // last error.
    return Failure(::GetLastError());
}

HANDLE Native(SysHandle handle)
{
    // The HANDLE's bits pass through intptr_t, and Ours is the inverse, so a round trip gives back
    // the same handle value.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(handle));
}

SysHandle Ours(HANDLE handle)
{
    return static_cast<SysHandle>(reinterpret_cast<std::intptr_t>(handle));
}

FileTime TimeFrom(const FILETIME& time)
{
    // Joins the two 32-bit halves into one tick count measured from 1601.
    const auto ticks =
        static_cast<std::int64_t>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    // Shifts the seconds to the 1970 epoch and turns the leftover ticks into nanoseconds: ticks
    // equal to kEpochSeconds*10^7 + 15 give {0, 1500}.
    return {ticks / kTicksPerSecond - kEpochSeconds, static_cast<std::int32_t>(ticks % kTicksPerSecond * 100)};
}

FileTime TimeFrom(const LARGE_INTEGER& time)
{
    FILETIME split;
    // Splits the 64-bit count into halves, so that ChangeTime reuses the FILETIME conversion.
    split.dwLowDateTime = static_cast<DWORD>(time.QuadPart & 0xFFFFFFFF);
    split.dwHighDateTime = static_cast<DWORD>(static_cast<ULONGLONG>(time.QuadPart) >> 32);
    return TimeFrom(split);
}

FILETIME NativeTime(FileTime time)
{
    // The inverse of TimeFrom, but nanoseconds below 100 are dropped: {0, 1599} becomes
    // kEpochSeconds*10^7 + 15 ticks.
    const auto ticks =
        static_cast<ULONGLONG>((time.seconds + kEpochSeconds) * kTicksPerSecond + time.nanoseconds / 100);
    FILETIME result;
    result.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    result.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return result;
}

bool Absolute(const std::wstring& path)
{
    // A drive form such as "C:x" counts as absolute even with no slash after the colon, and so
    // does any path that starts with a slash or backslash.
    return (path.size() >= 2 && path[1] == L':') || (!path.empty() && (path[0] == L'\\' || path[0] == L'/'));
}

// Windows opens nothing relative to an open folder through its W functions:
// each folder handle remembers the full path it was opened by, and names
// within it are joined to that path.
class Folders {
public:
    // Replaces any earlier path stored under the same handle value.
    void Add(SysHandle handle, std::wstring path)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_paths[handle] = std::move(path);
    }
    void Forget(SysHandle handle)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        m_paths.erase(handle);
    }
    // Returns a copy, so the caller can still use it after the lock is released.
    std::optional<std::wstring> PathOf(SysHandle handle)
    {
        const std::lock_guard<std::mutex> guard(m_mutex);
        const auto it = m_paths.find(handle);
        return it == m_paths.end() ? std::nullopt : std::optional<std::wstring>(it->second);
    }

private:
    std::mutex m_mutex;
    std::map<SysHandle, std::wstring> m_paths;
};

Folders& OpenFolders()
{
    // Built on first use and shared by all threads, which its own mutex keeps apart.
    static Folders folders;
    return folders;
}

// The wide path of a name within a folder as the caller wrote it; nullopt
// for a folder that is not ours or a name that is no UTF-8.
std::optional<std::wstring> JoinedPath(SysHandle folder, const char* name)
{
    std::optional<std::wstring> wide = WideFromUtf8(name);
    if (!wide) {
        return std::nullopt;
    }
    // kCurrentFolder and absolute names pass through unjoined, so a relative name given against
    // kCurrentFolder resolves against the process's current directory.
    if (folder == kCurrentFolder || Absolute(*wide)) {
        return wide;
    }
    std::optional<std::wstring> base = OpenFolders().PathOf(folder);
    if (!base) {
        return std::nullopt;
    }
    // "." or an empty name stands for the folder itself.
    if (*wide == L"." || wide->empty()) {
        return base;
    }
    // Adds a separator only when the base lacks one: "C:\\data" with "a.txt" gives
    // "C:\\data\\a.txt", while "C:\\" gives "C:\\a.txt".
    if (!base->empty() && base->back() != L'\\' && base->back() != L'/') {
        *base += L'\\';
    }
    return *base + *wide;
}

// The same in the form the W calls take, however long.
std::optional<std::wstring> PathAt(SysHandle folder, const char* name)
{
    const std::optional<std::wstring> joined = JoinedPath(folder, name);
    // Both kinds of failure collapse to nullopt, which callers report as Invalid.
    return joined ? SystemWidePath(*joined) : std::nullopt;
}

// followed tells whether the handle was opened through any link, and a reparse point is reported
// as Link only when it was not.
int StatusOf(HANDLE handle, bool followed, FileStatus* status)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle, &info)) {
        return LastFailure();
    }
    const DWORD attributes = info.dwFileAttributes;
    // Folders are tested first, so a folder that is also a reparse point is reported as Folder.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status->kind = FileKind::Folder;
    } else if (!followed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        status->kind = FileKind::Link;
    } else {
        status->kind = FileKind::Regular;
    }
    status->size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Allocated equals size unless the file is sparse (see below).
    status->allocated = status->size;
    status->volume = info.dwVolumeSerialNumber;
    status->index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    status->links = info.nNumberOfLinks;
    // Only the read-only attribute shapes the permissions, giving 0444 or 0666; the owner is
    // always 0 and counted as the caller's.
    status->permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
    status->owner = 0;
    status->ownedByCaller = true;
    status->accessed = TimeFrom(info.ftLastAccessTime);
    status->modified = TimeFrom(info.ftLastWriteTime);
    // If the extended query fails, the change time stays equal to the modification time.
    status->changed = status->modified;
    FILE_BASIC_INFO basic;
    if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        status->changed = TimeFrom(basic.ChangeTime);
    }
    FILE_STANDARD_INFO standard;
    if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
        // A file marked for deletion shows zero links, like an unlinked POSIX file.
        if (standard.DeletePending) {
            status->links = 0;
        }
        if ((attributes & FILE_ATTRIBUTE_SPARSE_FILE) != 0) {
            status->allocated = static_cast<std::uint64_t>(standard.AllocationSize.QuadPart);
        }
    }
    return 0;
}

class Win32SystemCalls final : public SystemCalls {
public:
    // Returns the handle, or a negative SysFail code; a folder mode also registers the handle with
    // its path.
    SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions) override
    {
        const std::optional<std::wstring> joined = JoinedPath(folder, name);
        const std::optional<std::wstring> path = joined ? SystemWidePath(*joined) : std::nullopt;
        if (!path) {
            return SysFail(SysError::Invalid);
        }
        DWORD access = GENERIC_READ;
        DWORD disposition = OPEN_EXISTING;
        DWORD flags = FILE_ATTRIBUTE_NORMAL;
        const bool asFolder = mode == OpenMode::Folder || mode == OpenMode::FolderLookup;
        switch (mode) {
        case OpenMode::Read:
            flags |= FILE_FLAG_SEQUENTIAL_SCAN;
            break;
        case OpenMode::ReadNoFollow:
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
        case OpenMode::CreateNew:
            access = GENERIC_READ | GENERIC_WRITE;
            disposition = CREATE_NEW;
            // A permissions mask without any write bit makes the new file read-only; the mask's
            // other bits are ignored.
            if ((permissions & 0222) == 0) {
                flags = FILE_ATTRIBUTE_READONLY;
            }
            break;
        case OpenMode::WriteNoFollow:
        case OpenMode::FlushNoFollow:
            access = GENERIC_WRITE;
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
        case OpenMode::TruncateNoFollow:
            access = GENERIC_WRITE;
            disposition = TRUNCATE_EXISTING;
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
        case OpenMode::Folder:
            // CreateFileW opens a folder only with backup semantics; FolderLookup also asks for
            // attributes alone.
            flags = FILE_FLAG_BACKUP_SEMANTICS;
            break;
        case OpenMode::FolderLookup:
            access = FILE_READ_ATTRIBUTES;
            flags = FILE_FLAG_BACKUP_SEMANTICS;
            break;
        }
        // Every share, delete too: a file of ours is renamed and removed
        // while other handles to it are open, as on POSIX.
        const HANDLE handle =
            ::CreateFileW(path->c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          disposition, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return LastFailure();
        }
        // A folder mode that opened a plain file closes it again and reports NotFolder.
        if (asFolder) {
            BY_HANDLE_FILE_INFORMATION info;
            if (!::GetFileInformationByHandle(handle, &info) ||
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                ::CloseHandle(handle);
                return SysFail(SysError::NotFolder);
            }
            // Kept in the short form where it is short, so that names joined
            // to it are still read with "/" and "." as the caller meant.
            const std::optional<std::wstring> full = FullWidePath(*joined);
            // Falls back to the joined path when FullWidePath yields nothing.
            OpenFolders().Add(Ours(handle), full ? *full : *joined);
        }
        return Ours(handle);
    }
    int Close(SysHandle handle) override
    {
        // kCurrentFolder is no real handle and is never closed.
        if (handle == kCurrentFolder) {
            return 0;
        }
        // Forgotten before it is closed: once closed, the same value can be reused by another
        // thread's Open, and a later Forget would then erase that new entry.
        OpenFolders().Forget(handle);
        return ::CloseHandle(Native(handle)) ? 0 : LastFailure();
    }
    int Look(SysHandle handle, FileStatus* status) override { return StatusOf(Native(handle), true, status); }
    int LookAt(SysHandle folder, const char* name, FileStatus* status, bool followLink) override
    {
        const std::optional<std::wstring> path = PathAt(folder, name);
        if (!path) {
            return SysFail(SysError::Invalid);
        }
        // Opens for attributes only; backup semantics lets folders be looked at too, and without
        // followLink the link itself is opened.
        const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
        const HANDLE handle =
            ::CreateFileW(path->c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, flags, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return LastFailure();
        }
        // The handle is closed whatever StatusOf returned.
        const int rc = StatusOf(handle, followLink, status);
        ::CloseHandle(handle);
        return rc;
    }
    int CanWrite(SysHandle folder, const char* name) override
    {
        const std::optional<std::wstring> path = PathAt(folder, name);
        if (!path) {
            return SysFail(SysError::Invalid);
        }
        // Only the read-only attribute is checked, not access rights; a missing file fails with
        // its mapped error.
        const DWORD attributes = ::GetFileAttributesW(path->c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return LastFailure();
        }
        return (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? SysFail(SysError::AccessDenied) : 0;
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        const std::optional<std::wstring> wide = WideFromUtf8(path);
        if (!wide) {
            return SysFail(SysError::Invalid);
        }
        // Existence is checked through the system form of the path, but the resolved text is the
        // full path from before that step, turned back into UTF-8.
        const std::optional<std::wstring> full = FullWidePath(*wide);
        const std::optional<std::wstring> system = full ? SystemWidePath(*full) : std::nullopt;
        if (!system) {
            return LastFailure();
        }
        if (::GetFileAttributesW(system->c_str()) == INVALID_FILE_ATTRIBUTES) {
            return LastFailure();
        }
        *resolved = Utf8FromWide(*full);
        return 0;
    }
    std::int64_t Read(SysHandle handle, void* buffer, std::size_t count) override
    {
        DWORD done = 0;
        const DWORD want = count > kReadChunk ? kReadChunk : static_cast<DWORD>(count);
        if (!::ReadFile(Native(handle), buffer, want, &done, nullptr)) {
            const DWORD error = ::GetLastError();
            // End of file and a broken pipe both read as zero bytes; any other error maps through
            // Failure.
            return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : Failure(error);
        }
        return done;
    }
    std::int64_t Write(SysHandle handle, const void* buffer, std::size_t count) override
    {
        DWORD done = 0;
        // Chunked like Read, so a larger write comes back with a short count.
        const DWORD want = count > kReadChunk ? kReadChunk : static_cast<DWORD>(count);
        if (!::WriteFile(Native(handle), buffer, want, &done, nullptr)) {
            return LastFailure();
        }
        return done;
    }
    int Flush(SysHandle handle) override
    {
        // A folder's entries are made durable with it by the file system.
        if (OpenFolders().PathOf(handle)) {
            // A registered folder handle is refused with Invalid rather than flushed.
            return SysFail(SysError::Invalid);
        }
        return ::FlushFileBuffers(Native(handle)) ? 0 : LastFailure();
    }
    int SetPermissions(SysHandle, std::uint32_t) override { return SysFail(SysError::Unsupported); }
    int SetTimes(SysHandle handle, FileTime accessed, FileTime modified) override
    {
        const FILETIME access = NativeTime(accessed);
        const FILETIME write = NativeTime(modified);
        // The null creation time is left unchanged by SetFileTime.
        return ::SetFileTime(Native(handle), nullptr, &access, &write) ? 0 : LastFailure();
    }
    int Rename(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName,
               RenameMode mode) override
    {
        const std::optional<std::wstring> from = PathAt(oldFolder, oldName);
        const std::optional<std::wstring> to = PathAt(newFolder, newName);
        if (!from || !to) {
            return SysFail(SysError::Invalid);
        }
        // Without Replace, an existing target makes the move fail.
        const DWORD flags = mode == RenameMode::Replace ? MOVEFILE_REPLACE_EXISTING : 0;
        return ::MoveFileExW(from->c_str(), to->c_str(), flags) ? 0 : LastFailure();
    }
    int Remove(SysHandle folder, const char* name) override
    {
        const std::optional<std::wstring> path = PathAt(folder, name);
        if (!path) {
            return SysFail(SysError::Invalid);
        }
        return ::DeleteFileW(path->c_str()) ? 0 : LastFailure();
    }
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    std::uint64_t Random() override
    {
        // Names only need to differ from their neighbours, not to be secret:
        // one generator a thread, seeded once, rather than one a file.
        static std::atomic<std::uint64_t> counter{0};
        // Built once per thread on that thread's first call; the shared counter gives threads
        // seeded in the same clock tick different seeds.
        thread_local std::mt19937_64 generator = [] {
            std::random_device device;
            // Two 32-bit draws form 64 bits, which are then mixed with the clock.
            std::uint64_t seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
            seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            return std::mt19937_64(seed + counter.fetch_add(1));
        }();
        return generator();
    }
    std::int64_t Seek(SysHandle handle, std::int64_t offset, SeekFrom from) override
    {
        // Only seeks from the start are supported; the result is the new position.
        if (from != SeekFrom::Start) {
            return SysFail(SysError::Unsupported);
        }
        LARGE_INTEGER to;
        to.QuadPart = offset;
        LARGE_INTEGER now;
        if (!::SetFilePointerEx(Native(handle), to, &now, FILE_BEGIN)) {
            return LastFailure();
        }
        return now.QuadPart;
    }
    int Truncate(SysHandle handle, std::uint64_t length) override
    {
        FILE_END_OF_FILE_INFO end;
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        // Sets the end of file, so a length past the current size grows the file.
        return ::SetFileInformationByHandle(Native(handle), FileEndOfFileInfo, &end, sizeof end) ? 0 : LastFailure();
    }
    std::int64_t CopyRange(SysHandle, SysHandle, std::size_t) override { return SysFail(SysError::Unsupported); }
    int StartWriteback(SysHandle, std::uint64_t, std::uint64_t) override { return SysFail(SysError::Unsupported); }
    int FlushFileSystem(SysHandle) override { return SysFail(SysError::Unsupported); }
    int Link(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName) override
    {
        const std::optional<std::wstring> from = PathAt(oldFolder, oldName);
        const std::optional<std::wstring> to = PathAt(newFolder, newName);
        if (!from || !to) {
            return SysFail(SysError::Invalid);
        }
        // CreateHardLinkW takes the new name first, so to is the link made and from is the
        // existing file.
        return ::CreateHardLinkW(to->c_str(), from->c_str(), nullptr) ? 0 : LastFailure();
    }
    int ReadLink(const char*, std::string*) override { return SysFail(SysError::Unsupported); }
    int List(SysHandle folder, std::vector<std::string>* names) override
    {
        // "*" joined to the folder is a pattern that matches every entry.
        const std::optional<std::wstring> path = PathAt(folder, "*");
        if (!path) {
            return SysFail(SysError::Invalid);
        }
        WIN32_FIND_DATAW entry;
        const HANDLE search = ::FindFirstFileExW(path->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr,
                                                 FIND_FIRST_EX_LARGE_FETCH);
        if (search == INVALID_HANDLE_VALUE) {
            // A folder with no match is an empty list, not an error.
            return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : LastFailure();
        }
        do {
            const std::wstring_view name = entry.cFileName;
            if (name != L"." && name != L"..") {
                // Names are appended to whatever the vector already holds, and "." and ".." are
                // skipped.
                names->push_back(Utf8FromWide(name));
            }
        } while (::FindNextFileW(search, &entry));
        // The error is read before FindClose can overwrite it, and only ERROR_NO_MORE_FILES counts
        // as a normal end.
        const DWORD error = ::GetLastError();
        ::FindClose(search);
        return error == ERROR_NO_MORE_FILES ? 0 : Failure(error);
    }
    // Returns a second handle that holds the mark, or a negative code.
    SysHandle HoldAsInUse(SysHandle file) override
    {
        // The lock belongs to the open file, which the second handle keeps
        // open past the close of the one written through.
        HANDLE held = nullptr;
        if (!::DuplicateHandle(::GetCurrentProcess(), Native(file), ::GetCurrentProcess(), &held, 0, FALSE,
                               DUPLICATE_SAME_ACCESS)) {
            return LastFailure();
        }
        const int rc = Mark(held);
        if (rc != 0) {
            ::CloseHandle(held);
            // A lock held elsewhere, reported as Busy, comes back as Exists; the duplicate is
            // closed on every failure.
            return rc == SysFail(SysError::Busy) ? SysFail(SysError::Exists) : rc;
        }
        FILE_STANDARD_INFO standard;
        // A file already marked for deletion counts as taken, and the duplicate is closed.
        if (::GetFileInformationByHandleEx(held, FileStandardInfo, &standard, sizeof standard) &&
            standard.DeletePending) {
            ::CloseHandle(held);
            return SysFail(SysError::Exists);
        }
        return Ours(held);
    }
    // Locks through the caller's own handle, returning Busy when another open file holds the mark.
    int TakeIfUnused(SysHandle file) override { return Mark(Native(file)); }

private:
    static int Mark(HANDLE handle)
    {
        OVERLAPPED at{};
        at.Offset = 0;
        // The lock starts at byte 0 of high word kMarkOffsetHigh, covers one byte, and fails at
        // once rather than wait.
        at.OffsetHigh = kMarkOffsetHigh;
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
            return 0;
        }
        const DWORD error = ::GetLastError();
        // ERROR_IO_PENDING is treated as busy too, like a lock violation.
        return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? SysFail(SysError::Busy) : Failure(error);
    }
};

} // namespace

std::size_t OpenFileLimit()
{
    // Handles are not counted against a small limit as descriptors are.
    return SIZE_MAX;
}

SystemCalls& DefaultSystemCalls()
{
    // One instance, built on first use, serves every caller.
    static Win32SystemCalls systemCalls;
    return systemCalls;
}
