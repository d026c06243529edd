#pragma once
// The real system calls, except for those a test chose to fail, named by the
// step of a whole-file write they serve rather than by a call number.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/syscalls/SystemCalls.h"

namespace system_test {

enum class Step {
    RealPath, Stat, Access, OpenFolder, Create, OpenOther, Fchmod, Write, Sync, Close, Rename, Unlink,
    SyncFolder, CloseFolder, Other
};

inline const char* StepName(Step step)
{
    static const char* const names[] = {"RealPath", "Stat",   "Access", "OpenFolder", "Create",
                                        "OpenOther", "Fchmod", "Write",  "Sync",       "Close",
                                        "Rename",   "Unlink", "SyncFolder", "CloseFolder", "Other"};
    return names[static_cast<int>(step)];
}

struct Fault {
    Step step;
    int nth;  // the nth call of that step fails (1-based); 0 = every one
    int err;
};

class WriterFaults : public SystemCalls {
public:
    std::vector<Fault> faults;
    long long spaceLeft = -1;  // bytes the disk still takes; -1 = no limit
    std::size_t maxWrite = 0;  // caps each write: short writes
    // Runs before each call, to look at or change the world at that moment.
    std::function<void(Step)> before;

    std::vector<Step> trace;
    std::vector<int> hits;  // per fault: how many calls it failed

    int Count(Step step) const { return static_cast<int>(std::count(trace.begin(), trace.end(), step)); }
    long First(Step step) const
    {
        auto it = std::find(trace.begin(), trace.end(), step);
        return it == trace.end() ? -1 : static_cast<long>(it - trace.begin());
    }

    int OpenAt(int dirFd, const char* path, int flags, mode_t mode) override
    {
        Step step = (flags & O_CREAT) != 0 ? Step::Create
                    : (flags & O_DIRECTORY) != 0 ? Step::OpenFolder
                                                  : Step::OpenOther;
        if (int rc = Enter(step); rc != 0) {
            return rc;
        }
        int fd = DefaultSystemCalls().OpenAt(dirFd, path, flags, mode);
        if (fd >= 0) {
            folders_[fd] = step == Step::OpenFolder;
        }
        return fd;
    }
    int Close(int fd) override
    {
        bool folder = folders_[fd];
        folders_.erase(fd);
        int injected = Enter(folder ? Step::CloseFolder : Step::Close);
        int rc = DefaultSystemCalls().Close(fd);  // closed either way, as Linux does
        return injected != 0 ? injected : rc;
    }
    int Fstat(int fd, struct stat* st) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Fstat(fd, st);
    }
    int FstatAt(int dirFd, const char* path, struct stat* st, int flags) override
    {
        if (int rc = Enter(Step::Stat); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().FstatAt(dirFd, path, st, flags);
    }
    int AccessAt(int dirFd, const char* path, int mode) override
    {
        if (int rc = Enter(Step::Access); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().AccessAt(dirFd, path, mode);
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        if (int rc = Enter(Step::RealPath); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().RealPath(path, resolved);
    }
    ssize_t Read(int fd, void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Read(fd, buffer, count);
    }
    ssize_t Write(int fd, const void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Step::Write); rc != 0) {
            return rc;
        }
        if (maxWrite != 0) {
            count = std::min(count, maxWrite);
        }
        if (spaceLeft >= 0) {
            if (spaceLeft == 0) {
                return -ENOSPC;
            }
            count = std::min(count, static_cast<std::size_t>(spaceLeft));
        }
        ssize_t n = DefaultSystemCalls().Write(fd, buffer, count);
        if (n > 0 && spaceLeft >= 0) {
            spaceLeft -= n;
        }
        return n;
    }
    ssize_t CopyFileRange(int inFd, int outFd, std::size_t count) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().CopyFileRange(inFd, outFd, count);
    }
    int Fsync(int fd) override
    {
        if (int rc = Enter(folders_[fd] ? Step::SyncFolder : Step::Sync); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Fsync(fd);
    }
    int StartWriteback(int fd, off_t offset, off_t count) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().StartWriteback(fd, offset, count);
    }
    int Fchmod(int fd, mode_t mode) override
    {
        if (int rc = Enter(Step::Fchmod); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Fchmod(fd, mode);
    }
    int Futimens(int fd, const struct timespec times[2]) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Futimens(fd, times);
    }
    int RenameAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath, unsigned flags) override
    {
        if (int rc = Enter(Step::Rename); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().RenameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int LinkAt(int oldDirFd, const char* oldPath, int newDirFd, const char* newPath) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().LinkAt(oldDirFd, oldPath, newDirFd, newPath);
    }
    int UnlinkAt(int dirFd, const char* path) override
    {
        if (int rc = Enter(Step::Unlink); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().UnlinkAt(dirFd, path);
    }
    std::chrono::steady_clock::time_point Now() override { return DefaultSystemCalls().Now(); }
    std::uint64_t Random() override { return DefaultSystemCalls().Random(); }

private:
    int Enter(Step step)
    {
        if (before) {
            before(step);
        }
        trace.push_back(step);
        int seen = ++seen_[step];
        hits.resize(faults.size());
        for (std::size_t i = 0; i < faults.size(); ++i) {
            if (faults[i].step == step && (faults[i].nth == 0 || faults[i].nth == seen)) {
                ++hits[i];
                return -faults[i].err;
            }
        }
        return 0;
    }

    std::map<int, bool> folders_;
    std::map<Step, int> seen_;
};

// Installs calls for one scope.
class Installed {
public:
    explicit Installed(SystemCalls* calls) { SetSystemCallsForTesting(calls); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    ~Installed() { SetSystemCallsForTesting(nullptr); }
};

} // namespace system_test
