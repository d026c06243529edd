/*
 * Wraps the default system calls so that a test can fail chosen calls of a whole-file write,
 * shorten or cap writes, and record the order in which calls arrive. Every overridden call except
 * Now and Random first goes through Enter. Enter runs the before hook, appends the call's Step to
 * trace and counts it per step. It then returns the error of the first matching Fault instead of
 * calling through. Open remembers which handles are folders, so that Close and Flush can report
 * CloseFolder and SyncFolder. Installed puts an instance in force for one scope, and WriteWhole
 * drives a SafeFileWriter through Open, row-sized Writes and Commit.
 */
#pragma once
// The real system calls, except for those a test chose to fail, named by the
// step of a whole-file write they serve rather than by a call number.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/syscalls/SystemCalls.h"
#include "platform/system/SafeFileWriter.h"
#include "platform/text/CString.h"
#include "tests/support/VariedBytes.h"

namespace system_test {

enum class Step {
    RealPath, Stat, Access, OpenFolder, Create, OpenOther, Fchmod, Write, Sync, Close, Rename, Unlink,
    SyncFolder, CloseFolder, Other
};

inline const char* StepName(Step step)
{
    // The order must match the enumerators of Step, because the enum's value is used directly as
    // the index.
    static const char* const names[] = {"RealPath", "Stat",   "Access", "OpenFolder", "Create",
                                        "OpenOther", "Fchmod", "Write",  "Sync",       "Close",
                                        "Rename",   "Unlink", "SyncFolder", "CloseFolder", "Other"};
    return names[static_cast<int>(step)];
}

struct Fault {
    Step step;
    int nth;  // the nth call of that step fails (1-based); 0 = every one
    // Passed to SysFail, and its result is returned in place of the real call's.
    SysError err;
};

class WriterFaults : public SystemCalls {
public:
    std::vector<Fault> faults;
    long long spaceLeft = -1;  // bytes the disk still takes; -1 = no limit
    // Zero means no cap; a write asking for more than maxWrite bytes gets back at most maxWrite,
    // so the writer must loop.
    std::size_t maxWrite = 0;  // caps each write: short writes
    // Runs before each call, to look at or change the world at that moment.
    std::function<void(Step)> before;

    // Every call that passes through Enter, in arrival order, including those counted as Other and
    // those that were failed.
    std::vector<Step> trace;
    // Indexed like faults; Enter resizes it on each call, so faults appended later still get a
    // counter and earlier counts are kept.
    std::vector<int> hits;  // per fault: how many calls it failed

    int Count(Step step) const { return static_cast<int>(std::count(trace.begin(), trace.end(), step)); }
    // Index of the step's first appearance in trace, or -1 if it never happened, so that a test
    // can compare which of two steps came first.
    long First(Step step) const
    {
        auto it = std::find(trace.begin(), trace.end(), step);
        return it == trace.end() ? -1 : static_cast<long>(it - trace.begin());
    }

    SysHandle Open(SysHandle folder, const char* name, OpenMode mode, std::uint32_t permissions) override
    {
        // CreateNew maps to Create, Folder and FolderLookup map to OpenFolder, and every other
        // mode is OpenOther.
        Step step = mode == OpenMode::CreateNew                                  ? Step::Create
                    : mode == OpenMode::Folder || mode == OpenMode::FolderLookup ? Step::OpenFolder
                                                                                 : Step::OpenOther;
        // A failed open never reaches the real call, so no handle is recorded for it.
        if (int rc = Enter(step); rc != 0) {
            return rc;
        }
        const SysHandle fd = DefaultSystemCalls().Open(folder, name, mode, permissions);
        // Only successful opens are recorded, keyed by the real handle, so that Close and Flush
        // can tell folders from files.
        if (fd >= 0) {
            folders_[fd] = step == Step::OpenFolder;
        }
        return fd;
    }
    int Close(SysHandle fd) override
    {
        // Read before the erase; a handle never recorded reads as false and counts as a file.
        // Erasing lets a reused handle number start fresh.
        bool folder = folders_[fd];
        folders_.erase(fd);
        int injected = Enter(folder ? Step::CloseFolder : Step::Close);
        // The real close runs even when a failure was injected, and the injected error takes
        // precedence in the result.
        int rc = DefaultSystemCalls().Close(fd);  // closed either way, as Linux does
        return injected != 0 ? injected : rc;
    }
    // Look on a handle counts as Other, while LookAt by name is the Stat step.
    int Look(SysHandle fd, FileStatus* st) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Look(fd, st);
    }
    int LookAt(SysHandle folder, const char* name, FileStatus* st, bool followLink) override
    {
        if (int rc = Enter(Step::Stat); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().LookAt(folder, name, st, followLink);
    }
    int CanWrite(SysHandle folder, const char* name) override
    {
        if (int rc = Enter(Step::Access); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().CanWrite(folder, name);
    }
    int RealPath(const char* path, std::string* resolved) override
    {
        if (int rc = Enter(Step::RealPath); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().RealPath(path, resolved);
    }
    std::int64_t Read(SysHandle fd, void* buffer, std::size_t count) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Read(fd, buffer, count);
    }
    std::int64_t Write(SysHandle fd, const void* buffer, std::size_t count) override
    {
        // The fault check comes before the caps, so an injected Write failure consumes no space.
        if (int rc = Enter(Step::Write); rc != 0) {
            return rc;
        }
        // Worked example: with maxWrite 4 and spaceLeft 10, a 97-byte request writes 4 bytes and
        // leaves spaceLeft at 6. Once spaceLeft reaches 0, the next call fails with NoSpace
        // without writing.
        if (maxWrite != 0) {
            count = std::min(count, maxWrite);
        }
        if (spaceLeft >= 0) {
            if (spaceLeft == 0) {
                return SysFail(SysError::NoSpace);
            }
            count = std::min(count, static_cast<std::size_t>(spaceLeft));
        }
        const std::int64_t n = DefaultSystemCalls().Write(fd, buffer, count);
        // Only bytes actually written reduce the remaining space; a failed or zero write leaves it
        // unchanged.
        if (n > 0 && spaceLeft >= 0) {
            spaceLeft -= n;
        }
        return n;
    }
    std::int64_t CopyRange(SysHandle in, SysHandle out, std::size_t count) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().CopyRange(in, out, count);
    }
    int Flush(SysHandle fd) override
    {
        // Flushing a handle that Open recorded as a folder is the SyncFolder step; any other
        // handle is Sync.
        if (int rc = Enter(folders_[fd] ? Step::SyncFolder : Step::Sync); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Flush(fd);
    }
    int StartWriteback(SysHandle fd, std::uint64_t offset, std::uint64_t count) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().StartWriteback(fd, offset, count);
    }
    int SetPermissions(SysHandle fd, std::uint32_t mode) override
    {
        if (int rc = Enter(Step::Fchmod); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().SetPermissions(fd, mode);
    }
    int SetTimes(SysHandle fd, FileTime accessed, FileTime modified) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().SetTimes(fd, accessed, modified);
    }
    int Rename(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName,
               RenameMode mode) override
    {
        if (int rc = Enter(Step::Rename); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Rename(oldFolder, oldName, newFolder, newName, mode);
    }
    int Link(SysHandle oldFolder, const char* oldName, SysHandle newFolder, const char* newName) override
    {
        if (int rc = Enter(Step::Other); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Link(oldFolder, oldName, newFolder, newName);
    }
    int Remove(SysHandle folder, const char* name) override
    {
        if (int rc = Enter(Step::Unlink); rc != 0) {
            return rc;
        }
        return DefaultSystemCalls().Remove(folder, name);
    }
    // Neither Now nor Random enters trace, and neither can be made to fail.
    std::chrono::steady_clock::time_point Now() override { return DefaultSystemCalls().Now(); }
    std::uint64_t Random() override { return DefaultSystemCalls().Random(); }

private:
    // Faults are checked in list order, and the first whose step matches and whose nth is 0 or
    // equals this step's count wins. The before hook sees the call before it is counted.
    int Enter(Step step)
    {
        if (before) {
            before(step);
        }
        trace.push_back(step);
        // One-based count per step, so with nth 2 only the second Rename fails.
        int seen = ++seen_[step];
        hits.resize(faults.size());
        for (std::size_t i = 0; i < faults.size(); ++i) {
            if (faults[i].step == step && (faults[i].nth == 0 || faults[i].nth == seen)) {
                ++hits[i];
                return SysFail(faults[i].err);
            }
        }
        return 0;
    }

    std::map<SysHandle, bool> folders_;
    std::map<Step, int> seen_;
};

// Installs calls for one scope.
class Installed {
public:
    // The copy operations are deleted so that exactly one object resets the installation; the
    // destructor hands nullptr back when the scope ends.
    explicit Installed(SystemCalls* calls) { SetSystemCallsForTesting(calls); }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;
    ~Installed() { SetSystemCallsForTesting(nullptr); }
};

using test_support::Content;

// Opens, writes in rows of a few bytes as the list export does, commits.
inline bool WriteWhole(SafeFileWriter& writer, const std::string& target, const std::string& data, std::size_t row = 97)
{
    // Any failure returns false at once, so Commit is skipped after a failed Open or Write.
    if (!writer.Open(CString(target))) {
        return false;
    }
    // With the default row of 97, 250 bytes go out as writes of 97, 97 and 56. Empty data makes no
    // Write call, only Open and Commit.
    for (std::size_t pos = 0; pos < data.size(); pos += row) {
        if (!writer.Write(data.data() + pos, std::min(row, data.size() - pos))) {
            return false;
        }
    }
    return writer.Commit();
}

} // namespace system_test
