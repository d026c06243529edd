#pragma once
// Every system call that the shell file operation and the whole-file writer
// make goes through this interface, so that tests can fail any one of them on
// purpose.
//
// Convention: a call returns its POSIX result when it succeeds (a file
// descriptor, a byte count, 0) and the negated errno when it fails (-ENOSPC).
// Nothing reads errno afterwards, so an injected failure cannot be lost to an
// errno that some other call overwrote.
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class SystemCalls {
public:
    virtual ~SystemCalls() = default;

    // openat(2). dirFd may be AT_FDCWD.
    virtual int OpenAt(int dirFd, const char* path, int flags, mode_t mode) = 0;
    // close(2). Not retried on EINTR: Linux has closed the descriptor already.
    virtual int Close(int fd) = 0;
    virtual int Fstat(int fd, struct stat* st) = 0;
    // fstatat(2); flags as there (AT_SYMLINK_NOFOLLOW).
    virtual int FstatAt(int dirFd, const char* path, struct stat* st, int flags) = 0;
    // faccessat(2) without flags: asks with the real user's rights.
    virtual int AccessAt(int dirFd, const char* path, int mode) = 0;
    // realpath(3): the absolute path with every link, "." and ".." resolved.
    virtual int RealPath(const char* path, std::string* resolved) = 0;
    virtual ssize_t Read(int fd, void* buffer, std::size_t count) = 0;
    virtual ssize_t Write(int fd, const void* buffer, std::size_t count) = 0;
    // copy_file_range(2) from and to the current file offsets.
    virtual ssize_t CopyFileRange(int inFd, int outFd, std::size_t count) = 0;
    virtual int Fsync(int fd) = 0;
    // sync_file_range(2) with SYNC_FILE_RANGE_WRITE: starts writing a range
    // back without waiting, so that the final fsync has little left to do.
    virtual int StartWriteback(int fd, off_t offset, off_t count) = 0;
    virtual int Fchmod(int fd, mode_t mode) = 0;
    virtual int Futimens(int fd, const struct timespec times[2]) = 0;
    // renameat2(2); flags 0 or RENAME_NOREPLACE.
    virtual int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                         unsigned flags) = 0;
    // linkat(2) without flags; fails with EEXIST when newPath exists.
    virtual int LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) = 0;
    // unlinkat(2) of a file (never a folder).
    virtual int UnlinkAt(int dirFd, const char* path) = 0;
    // lseek(2); the new offset. SEEK_DATA and SEEK_HOLE find a sparse file's data.
    virtual off_t Seek(int fd, off_t offset, int whence);
    virtual int Ftruncate(int fd, off_t length);
    // syncfs(2): flushes the whole file system that fd is on, one journal
    // commit for a batch of files instead of one per file.
    virtual int SyncFs(int fd);
    // The clock that decides when a copy has taken long enough to show progress.
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Random bits for temporary names.
    virtual std::uint64_t Random() = 0;
};

// The real system calls.
SystemCalls& DefaultSystemCalls();
// The calls that every user of CurrentSystemCalls makes from now on; nullptr
// restores the default. For tests only; not thread-safe against a running
// operation.
void SetSystemCallsForTesting(SystemCalls* systemCalls);
// The one in use.
SystemCalls& CurrentSystemCalls();
