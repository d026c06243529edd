#pragma once
// Every step that the shell file operation and the whole-file writer take on
// the file system goes through this interface, so that tests can fail any one
// of them on purpose. It speaks of what those callers need, not of one
// system's calls: SystemCallsPosix.cpp and SystemCallsWin32.cpp make it real.
//
// Convention: a call returns its result when it succeeds (a handle, a byte
// count, 0) and a negated SysError when it fails (SysFail(SysError::NoSpace)).
// Nothing reads a global error code afterwards, so an injected failure cannot
// be lost to one that some other call overwrote.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Failures, as the callers tell them apart. A failure of the system that none
// of these names is kSysOtherBase plus the system's own number.
enum class SysError : int {
    NotFound = 1,
    Exists,
    AccessDenied,
    NotPermitted, // not allowed whatever the rights: not the owner, or not on this file system
    NoSpace,
    QuotaExceeded,
    Io,
    ReadOnly,
    NameTooLong,
    NotFolder,
    IsFolder,
    TooLarge,
    Busy,
    TooManyOpen,
    TooManyLinks,
    CrossDevice,
    Unsupported, // not on this system or this file system
    Invalid,
    Loop,
    NoData, // a look for data past the last of it
    NotEmpty,
};
inline constexpr int kSysOtherBase = 1000;

// The negative result that stands for a failure.
constexpr int SysFail(SysError error)
{
    return -static_cast<int>(error);
}
// The failure a negative result stands for; only for kSysOtherBase and below
// is it one of SysError's names.
constexpr SysError SysErrorOf(long long result)
{
    return static_cast<SysError>(static_cast<int>(-result));
}
constexpr bool IsSysError(long long result, SysError error)
{
    return result == SysFail(error);
}

// An open file or folder; negative values are failures. kCurrentFolder stands
// for the working folder wherever a folder is asked for.
using SysHandle = std::int64_t;
inline constexpr SysHandle kCurrentFolder = -100;

enum class FileKind : std::uint8_t { Regular, Folder, Link, Other };

// Seconds and nanoseconds since 1970-01-01 UTC.
struct FileTime {
    std::int64_t seconds = 0;
    std::int32_t nanoseconds = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// What a look at a path or an open file tells.
struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::uint64_t allocated = 0; // bytes the disk holds for it; fewer than size when it has holes
    // Identity: the same pair is the same file while it exists.
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::uint32_t links = 1;       // names it has; 0 once removed while still open
    std::uint32_t permissions = 0; // POSIX mode bits with set-id and sticky (07777); 0666 or 0444 on Windows
    std::uint64_t owner = 0;       // the owning user where the system has one
    bool ownedByCaller = true;
    FileTime accessed;
    FileTime modified;
    FileTime changed; // the last change of the file or of what is known about it
};

enum class OpenMode : std::uint8_t {
    Read,             // an existing file, to read from start to end (the system is told so)
    ReadNoFollow,     // the same, failing on a link
    CreateNew,        // a new file to write; fails with Exists when the name is taken
    WriteNoFollow,    // an existing file, to write over, not through a link
    TruncateNoFollow, // an existing file, emptied, to write, not through a link
    FlushNoFollow,    // an existing file, only to flush it, not through a link
    Folder,           // a folder, to look into, list and flush
    FolderLookup,     // a folder only to reach names within
};

enum class RenameMode : std::uint8_t { NoReplace, Replace };

enum class SeekFrom : std::uint8_t { Start, Data, Hole };

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // A file or folder by name within folder (or kCurrentFolder); the name may
    // be a path. permissions apply to a new file, less what the system takes away.
    virtual SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions = 0) = 0;
    // Not retried when interrupted: the handle is gone either way.
    virtual int Close(SysHandle handle) = 0;
    virtual int Look(SysHandle handle, FileStatus* status) = 0;
    // followLink false looks at a link itself.
    virtual int LookAt(SysHandle folder, const char* name, FileStatus* status, bool followLink) = 0;
    // 0 when the caller may write the file, asked with the real user's rights.
    virtual int CanWrite(SysHandle folder, const char* name) = 0;
    // The absolute path with every link, "." and ".." resolved.
    virtual int RealPath(const char* path, std::string* resolved) = 0;
    virtual std::int64_t Read(SysHandle handle, void* buffer, std::size_t count) = 0;
    virtual std::int64_t Write(SysHandle handle, const void* buffer, std::size_t count) = 0;
    // Makes what was written durable (fsync, FlushFileBuffers). A folder that
    // cannot be flushed answers Invalid.
    virtual int Flush(SysHandle handle) = 0;
    // Permissions as in FileStatus; Unsupported where the system has none.
    virtual int SetPermissions(SysHandle handle, std::uint32_t permissions) = 0;
    virtual int SetTimes(SysHandle handle, FileTime accessed, FileTime modified) = 0;
    virtual int Rename(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName,
                       RenameMode mode) = 0;
    // Removes a file (never a folder).
    virtual int Remove(SysHandle folder, const char* name) = 0;
    // The clock that decides when a copy has taken long enough to show progress.
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Random bits for temporary names.
    virtual std::uint64_t Random() = 0;

    // The calls below are the real ones unless a subclass says otherwise, so
    // that a fake need only name the calls it cares about. Those marked
    // optional may answer Unsupported; their callers then take a slower way.

    // The new offset. Start always works; Data and Hole find a sparse file's
    // data (optional; NoData when no data follows).
    virtual std::int64_t Seek(SysHandle handle, std::int64_t offset, SeekFrom from);
    virtual int Truncate(SysHandle handle, std::uint64_t length);
    // Optional: copies up to count bytes from the current offset of in to that
    // of out within the system (copy_file_range); 0 at the end of in.
    virtual std::int64_t CopyRange(SysHandle in, SysHandle out, std::size_t count);
    // Optional: starts writing a range back without waiting, so that the final
    // flush has little left to do.
    virtual int StartWriteback(SysHandle handle, std::uint64_t offset, std::uint64_t count);
    // Optional: flushes the whole file system that handle is on, one journal
    // commit for a batch of files instead of one per file (syncfs).
    virtual int FlushFileSystem(SysHandle handle);
    // Optional: a second name for a file; Exists when newName is taken.
    virtual int Link(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName);
    // The text of a link (Invalid when the name is no link).
    virtual int ReadLink(const char* path, std::string* text);
    // The names in a folder, without "." and "..".
    virtual int List(SysHandle folder, std::vector<std::string>* names);
    // Marks a new file of ours as in use until the returned handle is closed,
    // so that a sweep of another job leaves it alone. Unsupported where the
    // file system has no locks (a sweep cannot take the file there either);
    // Exists when a sweep removed the file before the mark was made.
    virtual SysHandle HoldAsInUse(SysHandle file);
    // 0 when nobody holds the file as in use; it is then held through this
    // handle until it is closed. Busy when somebody does.
    virtual int TakeIfUnused(SysHandle file);
};

// How many files the process may hold open now; a batch stays well within it.
std::size_t OpenFileLimit();

// The real system calls.
SystemCalls& DefaultSystemCalls();
// The calls that every user of CurrentSystemCalls makes from now on; nullptr
// restores the default. For tests only; not thread-safe against a running
// operation.
void SetSystemCallsForTesting(SystemCalls* systemCalls);
// The one in use.
SystemCalls& CurrentSystemCalls();
