/*
 * Makes SystemCalls real on Linux. Each call maps handles through Fd and runs the system call,
 * mostly inside Retry, which repeats it on EINTR; Failure then turns a failing errno into a
 * negated SysError, so callers never read errno. DefaultSystemCalls returns a single
 * PosixSystemCalls made on first use. Random keeps a per-thread splitmix64 stream, seeded by
 * getrandom and reseeded after a fork counted by an atfork handler. In-use marks are flock locks
 * held through a second descriptor.
 */
#include "platform/syscalls/SystemCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <random>

namespace {

// Several errno values share one name where callers need not tell them apart: EBUSY, ETXTBSY and
// EWOULDBLOCK are all Busy. An unlisted errno e gives -(1000 + e), so SysErrorOf yields
// kSysOtherBase + e, above every named value.
int Failure(int err)
{
    switch (err) {
    case ENOENT:
        return SysFail(SysError::NotFound);
    case EEXIST:
        return SysFail(SysError::Exists);
    case EACCES:
        return SysFail(SysError::AccessDenied);
    case EPERM:
        return SysFail(SysError::NotPermitted);
    case ENOSPC:
        return SysFail(SysError::NoSpace);
    case EDQUOT:
        return SysFail(SysError::QuotaExceeded);
    case EIO:
        return SysFail(SysError::Io);
    case EROFS:
        return SysFail(SysError::ReadOnly);
    case ENAMETOOLONG:
        return SysFail(SysError::NameTooLong);
    case ENOTDIR:
        return SysFail(SysError::NotFolder);
    case EISDIR:
        return SysFail(SysError::IsFolder);
    case EFBIG:
        return SysFail(SysError::TooLarge);
    case EBUSY:
    case ETXTBSY:
    case EWOULDBLOCK:
        return SysFail(SysError::Busy);
    case EMFILE:
    case ENFILE:
        return SysFail(SysError::TooManyOpen);
    case EMLINK:
        return SysFail(SysError::TooManyLinks);
    case EXDEV:
        return SysFail(SysError::CrossDevice);
    case EOPNOTSUPP:
    case ENOSYS:
    case ENOLCK:
        return SysFail(SysError::Unsupported);
    case EINVAL:
    case EBADF:
        return SysFail(SysError::Invalid);
    case ELOOP:
        return SysFail(SysError::Loop);
    // lseek answers ENXIO when SEEK_DATA or SEEK_HOLE starts past the last data, which is what
    // NoData stands for.
    case ENXIO:
        return SysFail(SysError::NoData);
    case ENOTEMPTY:
        return SysFail(SysError::NotEmpty);
    default:
        return -(kSysOtherBase + err);
    }
}

// Runs a call until it is not interrupted by a signal; a failure as SysFail.
template <typename Call>
auto Retry(Call call) -> decltype(call())
{
    for (;;) {
        auto result = call();
        // Each wrapped call fails with -1 and sets errno, so a sign test suffices. errno is read
        // at once, before another call can change it.
        if (result >= 0) {
            return result;
        }
        if (errno != EINTR) {
            return Failure(errno);
        }
    }
}

int Fd(SysHandle handle)
{
    // The *at calls take AT_FDCWD for the working folder; any other handle is the descriptor
    // number itself.
    return handle == kCurrentFolder ? AT_FDCWD : static_cast<int>(handle);
}

FileTime TimeFrom(const struct timespec& time)
{
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

void StatusFrom(const struct stat& st, FileStatus* status)
{
    status->kind = S_ISREG(st.st_mode)   ? FileKind::Regular
                   : S_ISDIR(st.st_mode) ? FileKind::Folder
                   : S_ISLNK(st.st_mode) ? FileKind::Link
                                         : FileKind::Other;
    status->size = static_cast<std::uint64_t>(st.st_size);
    // st_blocks counts 512-byte units whatever the file system's block size, so 8 blocks make 4096
    // bytes.
    status->allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
    status->volume = static_cast<std::uint64_t>(st.st_dev);
    status->index = static_cast<std::uint64_t>(st.st_ino);
    status->links = static_cast<std::uint32_t>(st.st_nlink);
    // Keeps the permission, set-id and sticky bits and drops the file type bits.
    status->permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    status->owner = st.st_uid;
    status->ownedByCaller = st.st_uid == ::geteuid();
    status->accessed = TimeFrom(st.st_atim);
    status->modified = TimeFrom(st.st_mtim);
    status->changed = TimeFrom(st.st_ctim);
}

int Flags(OpenMode mode)
{
    // Every descriptor is closed on exec, and opening a terminal never makes it the controlling
    // one.
    constexpr int kCommon = O_CLOEXEC | O_NOCTTY;
    switch (mode) {
    case OpenMode::Read:
        // Not blocking on a FIFO or a device that waits for a writer.
        return kCommon | O_RDONLY | O_NONBLOCK;
    case OpenMode::ReadNoFollow:
        return kCommon | O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
    case OpenMode::CreateNew:
        // O_EXCL with O_CREAT fails with EEXIST, reported as Exists, if anything already has the
        // name, even a dangling link.
        return kCommon | O_WRONLY | O_CREAT | O_EXCL;
    case OpenMode::WriteNoFollow:
        return kCommon | O_WRONLY | O_NONBLOCK | O_NOFOLLOW;
    case OpenMode::TruncateNoFollow:
        return kCommon | O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOFOLLOW;
    case OpenMode::FlushNoFollow:
        // fsync needs no write access, so a read-only open lets a file be flushed whatever its
        // write permission.
        return kCommon | O_RDONLY | O_NOFOLLOW;
    case OpenMode::Folder:
        return kCommon | O_RDONLY | O_DIRECTORY;
    case OpenMode::FolderLookup:
        // O_PATH gives a descriptor only for resolving names relative to it; reading or listing
        // through it fails.
        return kCommon | O_PATH | O_DIRECTORY;
    }
    // Reached only for a value outside the enum.
    return kCommon | O_RDONLY;
}

std::atomic<unsigned> g_forks{0};

unsigned ForksSoFar()
{
    // A function-local static's initialiser registers the handler once, on the first call. The
    // handler runs in each child after fork and bumps only the child's count.
    static const bool registered = [] {
        ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    static_cast<void>(registered);
    return g_forks.load(std::memory_order_relaxed);
}

std::uint64_t SystemRandom()
{
    std::uint64_t value = 0;
    // GRND_NONBLOCK keeps the call from waiting while the system's pool is not ready. A failure or
    // short read falls back to a seed made from the process id, the clock and a counter.
    if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
        return value;
    }
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) << 32;
    seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The counter keeps two fallbacks in the same clock tick from getting the same seed.
    std::mt19937_64 generator(seed + counter.fetch_add(1));
    return generator();
}

class PosixSystemCalls final : public SystemCalls {
public:
    SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions) override
    {
        // Only Read gets O_NOATIME and read-ahead advice. Every other mode opens directly with its
        // flags and, for CreateNew, the permissions.
        if (mode != OpenMode::Read) {
            return Retry([&] { return ::openat(Fd(folder), name, Flags(mode), static_cast<mode_t>(permissions)); });
        }
        // Read from start to end: no access time written back where the
        // caller may ask so (the owner), and a longer read-ahead.
        SysHandle file = Retry([&] { return ::openat(Fd(folder), name, Flags(mode) | O_NOATIME); });
        // O_NOATIME fails with EPERM when the caller does not own the file, so the open is tried
        // again without it.
        if (IsSysError(file, SysError::NotPermitted)) {
            file = Retry([&] { return ::openat(Fd(folder), name, Flags(mode)); });
        }
        // The advice's result is ignored: it only tunes read-ahead.
        if (file >= 0) {
            ::posix_fadvise(Fd(file), 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        return file;
    }
    int Close(SysHandle handle) override
    {
        // Closing the same number a second time could close a descriptor another thread has since
        // been given.
        if (::close(Fd(handle)) == 0) {
            return 0;
        }
        return Failure(errno);
    }
    int Look(SysHandle handle, FileStatus* status) override
    {
        struct stat st {};
        const int rc = Retry([&] { return ::fstat(Fd(handle), &st); });
        // status is left untouched on failure.
        if (rc == 0) {
            StatusFrom(st, status);
        }
        return rc;
    }
    int LookAt(SysHandle folder, const char* name, FileStatus* status, bool followLink) override
    {
        struct stat st {};
        const int rc = Retry([&] { return ::fstatat(Fd(folder), name, &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW); });
        if (rc == 0) {
            StatusFrom(st, status);
        }
        return rc;
    }
    int CanWrite(SysHandle folder, const char* name) override
    {
        // Flags 0 means the real user and group ids are checked and a final link is followed.
        return Retry([&] { return ::faccessat(Fd(folder), name, W_OK, 0); });
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        // Given nullptr, realpath allocates the result with malloc, so it is freed once it has
        // been copied.
        char* result = ::realpath(path, nullptr);
        if (result == nullptr) {
            return Failure(errno);
        }
        *resolved = result;
        std::free(result);
        return 0;
    }
    std::int64_t Read(SysHandle handle, void* buffer, std::size_t count) override
    {
        // A short count is returned as it is; 0 means the end of the file.
        return Retry([&] { return static_cast<std::int64_t>(::read(Fd(handle), buffer, count)); });
    }
    std::int64_t Write(SysHandle handle, const void* buffer, std::size_t count) override
    {
        return Retry([&] { return static_cast<std::int64_t>(::write(Fd(handle), buffer, count)); });
    }
    int Flush(SysHandle handle) override
    {
        return Retry([&] { return ::fsync(Fd(handle)); });
    }
    int SetPermissions(SysHandle handle, std::uint32_t permissions) override
    {
        return Retry([&] { return ::fchmod(Fd(handle), static_cast<mode_t>(permissions)); });
    }
    int SetTimes(SysHandle handle, FileTime accessed, FileTime modified) override
    {
        const struct timespec times[2] = {{static_cast<time_t>(accessed.seconds), accessed.nanoseconds},
                                          {static_cast<time_t>(modified.seconds), modified.nanoseconds}};
        // futimens takes the access time first, then the modification time.
        return Retry([&] { return ::futimens(Fd(handle), times); });
    }
    int Rename(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName,
               RenameMode mode) override
    {
        // RENAME_NOREPLACE makes renameat2 fail with EEXIST, reported as Exists, instead of
        // replacing the target.
        const unsigned flags = mode == RenameMode::NoReplace ? RENAME_NOREPLACE : 0;
        return Retry([&] { return ::renameat2(Fd(oldFolder), oldName, Fd(newFolder), newName, flags); });
    }
    int Remove(SysHandle folder, const char* name) override
    {
        // Flags 0 removes only non-folders; a folder fails with EISDIR, reported as IsFolder.
        return Retry([&] { return ::unlinkat(Fd(folder), name, 0); });
    }
    std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
    std::uint64_t Random() override
    {
        // Names only need to differ from their neighbours, not to be secret:
        // one draw from the system seeds each thread's stream, and a child
        // process draws anew rather than repeat its parent's names.
        struct Stream {
            std::uint64_t state = 0;
            unsigned forks = 0;
            bool seeded = false;
        };
        thread_local Stream stream;
        const unsigned forks = ForksSoFar();
        // A thread's first draw, or a draw in a child after fork, seeds the stream afresh;
        // otherwise a child would repeat its parent's sequence.
        if (!stream.seeded || stream.forks != forks) {
            stream = {SystemRandom(), forks, true};
        }
        // splitmix64: every step gives another well-mixed value.
        std::uint64_t z = (stream.state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::int64_t Seek(SysHandle handle, std::int64_t offset, SeekFrom from) override
    {
        const int whence = from == SeekFrom::Data ? SEEK_DATA : from == SeekFrom::Hole ? SEEK_HOLE : SEEK_SET;
        // The result is the new offset from the start, or a mapped failure; ENXIO from Data or
        // Hole becomes NoData.
        const off_t result = ::lseek(Fd(handle), static_cast<off_t>(offset), whence);
        return result >= 0 ? static_cast<std::int64_t>(result) : Failure(errno);
    }
    int Truncate(SysHandle handle, std::uint64_t length) override
    {
        return Retry([&] { return ::ftruncate(Fd(handle), static_cast<off_t>(length)); });
    }
    std::int64_t CopyRange(SysHandle in, SysHandle out, std::size_t count) override
    {
        // Null offsets make the call use and advance both files' current offsets; a return of 0
        // means in is at its end.
        return Retry(
            [&] { return static_cast<std::int64_t>(::copy_file_range(Fd(in), nullptr, Fd(out), nullptr, count, 0)); });
    }
    int StartWriteback(SysHandle handle, std::uint64_t offset, std::uint64_t count) override
    {
        return Retry([&] {
            // SYNC_FILE_RANGE_WRITE only starts writing the range's dirty pages. It neither waits
            // nor writes metadata, so Flush is still needed.
            return ::sync_file_range(Fd(handle), static_cast<off_t>(offset), static_cast<off_t>(count),
                                     SYNC_FILE_RANGE_WRITE);
        });
    }
    int FlushFileSystem(SysHandle handle) override { return ::syncfs(Fd(handle)) == 0 ? 0 : Failure(errno); }
    int Link(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName) override
    {
        return Retry([&] { return ::linkat(Fd(oldFolder), oldName, Fd(newFolder), newName, 0); });
    }
    int ReadLink(const char* path, std::string* text) override
    {
        // readlink adds no terminator and does not report truncation, so a result that fills all
        // 4096 bytes may be cut off and is refused as NameTooLong.
        std::string buffer(4096, '\0');
        const ssize_t n = ::readlink(path, buffer.data(), buffer.size());
        if (n < 0) {
            return Failure(errno);
        }
        if (static_cast<std::size_t>(n) >= buffer.size()) {
            return SysFail(SysError::NameTooLong);
        }
        buffer.resize(static_cast<std::size_t>(n));
        *text = std::move(buffer);
        return 0;
    }
    int List(SysHandle folder, std::vector<std::string>* names) override
    {
        // A descriptor of its own: closedir closes it, not the caller's.
        const int fd = Retry([&] { return ::openat(Fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0) {
            return fd;
        }
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) {
            // fdopendir did not take the descriptor, so it is closed here.
            const int rc = Failure(errno);
            ::close(fd);
            return rc;
        }
        // readdir returns null both at the end and on error; errno, cleared first, tells the two
        // apart.
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") {
                // Names are appended, and whatever names held before stays.
                names->emplace_back(name);
            }
        }
        const int rc = errno == 0 ? 0 : Failure(errno);
        ::closedir(listing);
        return rc;
    }
    SysHandle HoldAsInUse(SysHandle file) override
    {
        int rc;
        // Blocks while another open file holds the lock, and retries when a signal interrupts.
        while ((rc = ::flock(Fd(file), LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            // EINVAL is taken as a file that cannot be locked, so it counts as Unsupported.
            return errno == EINVAL ? SysFail(SysError::Unsupported) : Failure(errno);
        }
        struct stat made {};
        // A link count of 0 means the file's name was removed before the lock was taken.
        if (::fstat(Fd(file), &made) == 0 && made.st_nlink == 0) {
            return SysFail(SysError::Exists);
        }
        // A second descriptor of the same open file: the lock stays while it
        // is open, past the close of the one written through.
        const int held = ::fcntl(Fd(file), F_DUPFD_CLOEXEC, 0);
        return held >= 0 ? held : Failure(errno);
    }
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, reported as Busy. A lock
    // taken here stays with this open file until it is closed.
    int TakeIfUnused(SysHandle file) override { return ::flock(Fd(file), LOCK_EX | LOCK_NB) == 0 ? 0 : Failure(errno); }
};

} // namespace

std::size_t OpenFileLimit()
{
    struct rlimit open {};
    // A failure or no limit counts as unlimited, reported as SIZE_MAX.
    if (::getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    return static_cast<std::size_t>(open.rlim_cur);
}

SystemCalls& DefaultSystemCalls()
{
    // Made once, on the first call; C++ runs that initialisation only once even when threads call
    // at the same time.
    static PosixSystemCalls systemCalls;
    return systemCalls;
}
