#include "platform/syscalls/SystemCalls.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Runs a call until it is not interrupted by a signal; returns -errno on failure.
template <typename Call>
auto Retry(Call call) -> decltype(call())
{
    for (;;) {
        auto result = call();
        if (result >= 0) {
            return result;
        }
        if (errno != EINTR) {
            return -static_cast<decltype(result)>(errno);
        }
    }
}

class PosixSystemCalls final : public SystemCalls {
public:
    int OpenAt(int dirFd, const char* path, int flags, mode_t mode) override
    {
        return Retry([&] { return ::openat(dirFd, path, flags, mode); });
    }
    int Close(int fd) override
    {
        if (::close(fd) == 0) {
            return 0;
        }
        return -errno;
    }
    int Fstat(int fd, struct stat* st) override
    {
        return Retry([&] { return ::fstat(fd, st); });
    }
    int FstatAt(int dirFd, const char* path, struct stat* st, int flags) override
    {
        return Retry([&] { return ::fstatat(dirFd, path, st, flags); });
    }
    int AccessAt(int dirFd, const char* path, int mode) override
    {
        return Retry([&] { return ::faccessat(dirFd, path, mode, 0); });
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        char* result = ::realpath(path, nullptr);
        if (result == nullptr) {
            return -errno;
        }
        *resolved = result;
        std::free(result);
        return 0;
    }
    ssize_t Read(int fd, void* buffer, std::size_t count) override
    {
        return Retry([&] { return ::read(fd, buffer, count); });
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override
    {
        return Retry([&] { return ::write(fd, buffer, count); });
    }
    ssize_t CopyFileRange(int inFd, int outFd, std::size_t count) override
    {
        return Retry([&] { return ::copy_file_range(inFd, nullptr, outFd, nullptr, count, 0); });
    }
    int Fsync(int fd) override
    {
        return Retry([&] { return ::fsync(fd); });
    }
    int StartWriteback(int fd, off_t offset, off_t count) override
    {
        return Retry([&] { return ::sync_file_range(fd, offset, count, SYNC_FILE_RANGE_WRITE); });
    }
    int Fchmod(int fd, mode_t mode) override
    {
        return Retry([&] { return ::fchmod(fd, mode); });
    }
    int Futimens(int fd, const struct timespec times[2]) override
    {
        return Retry([&] { return ::futimens(fd, times); });
    }
    int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath,
                 unsigned flags) override
    {
        return Retry([&] { return ::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags); });
    }
    int LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) override
    {
        return Retry([&] { return ::linkat(oldDirFd, oldPath, newDirFd, newPath, 0); });
    }
    int UnlinkAt(int dirFd, const char* path) override
    {
        return Retry([&] { return ::unlinkat(dirFd, path, 0); });
    }
    std::chrono::steady_clock::time_point Now() override
    {
        return std::chrono::steady_clock::now();
    }
    std::uint64_t Random() override
    {
        std::uint64_t value = 0;
        if (::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value)) {
            return value;
        }
        // Names only need to differ from their neighbours, not to be secret.
        static std::atomic<std::uint64_t> counter{0};
        std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) << 32;
        seed ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        std::mt19937_64 generator(seed + counter.fetch_add(1));
        return generator();
    }
};

std::atomic<SystemCalls*> g_testSystemCalls{nullptr};

} // namespace

// Defined here rather than left abstract, so that fakes written before these
// calls existed keep working with the real ones.
off_t SystemCalls::Seek(int fd, off_t offset, int whence)
{
    off_t result = ::lseek(fd, offset, whence);
    return result >= 0 ? result : -static_cast<off_t>(errno);
}

int SystemCalls::Ftruncate(int fd, off_t length)
{
    return Retry([&] { return ::ftruncate(fd, length); });
}

int SystemCalls::SyncFs(int fd)
{
    return ::syncfs(fd) == 0 ? 0 : -errno;
}

SystemCalls& DefaultSystemCalls()
{
    static PosixSystemCalls systemCalls;
    return systemCalls;
}

void SetSystemCallsForTesting(SystemCalls* systemCalls)
{
    g_testSystemCalls.store(systemCalls);
}

SystemCalls& CurrentSystemCalls()
{
    SystemCalls* systemCalls = g_testSystemCalls.load();
    return systemCalls != nullptr ? *systemCalls : DefaultSystemCalls();
}
