#pragma once
// File-system chores behind the registry store: where it lives, its folder,
// moving a damaged store out of the way, and the commit counter beside it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace lumora::registry {

std::string defaultStorePath();

// Creates the missing folders above `file` with mode 0700. Returns 0 or errno.
int ensureParentFolder(const std::string& file);

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> fileIdOf(const std::string& path);

// Renames `path` (and its WAL) to "<path>.damaged-<time>[-n]" without ever
// replacing an existing file. Returns the new name, or empty on failure.
std::string moveAside(const std::string& path);

// Where the store really is, with the links on the way resolved: only links
// the user or root made are followed, and the folder and the file (when
// there) must be the user's and writable by nobody else. Returns 0 or errno.
int resolveOwnStorePath(const std::string& file, std::string& resolved);

// The time this process may spend waiting for other processes' locks on the
// store. Spent, nothing waits (settings are then off) until a lock is had
// again and the budget is refilled, so a lock that is never released costs
// start-up this much once, not once per call.
class WaitBudget {
public:
    explicit WaitBudget(std::chrono::milliseconds full) : full_(full), left_(full) {}
    // Sleeps a short step; false, at once, when nothing is left.
    bool waitStep();
    void refill() { left_ = full_; }
    bool spent() const { return left_.count() <= 0; }

private:
    std::chrono::nanoseconds full_;
    std::chrono::nanoseconds left_;
};

// Exclusive flock on the store's folder, so that only one process at a time
// sets up, checks or replaces the store file. Held by another process, it is
// waited for as long as waitStep says.
class FolderLock {
public:
    FolderLock(const std::string& file, const std::function<bool()>& waitStep);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    // False when another process kept it past the budget.
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = true;
};

// A number in a small file beside the store that every copy of this program
// raises after each commit it makes. Mapped shared, so looking at it costs no
// system call, unlike asking SQLite. It only says when to ask; other programs
// do not raise it, so SQLite must still be asked now and then.
class CommitCounter {
public:
    CommitCounter() = default;
    ~CommitCounter() { close(); }
    CommitCounter(const CommitCounter&) = delete;
    CommitCounter& operator=(const CommitCounter&) = delete;

    // Private like the store; false (and closed) when that cannot be had.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return word_ != nullptr; }
    // Someone may delete or replace it; then the others raise another file.
    bool sameFileStill() const;
    std::uint64_t value() const;
    // Returns the value before raising it.
    std::uint64_t raise();

private:
    std::uint64_t* word_ = nullptr;
    std::string path_;
    FileId id_;
};

std::string commitCounterPath(const std::string& store);

// Which process, if any, holds one of the store's locks for work of this
// program: a write transaction, or the folder lock while opening. Only the
// holder of that lock writes its mark, so a waiter can tell another copy's
// short piece of work, worth waiting for, from a lock that someone else
// (a tool, a stopped program) keeps. A small file beside the store, mapped
// shared like the counter.
class WorkMarks {
public:
    enum Work { kWriting, kOpening, kWorkCount };

    WorkMarks() = default;
    ~WorkMarks() { close(); }
    WorkMarks(const WorkMarks&) = delete;
    WorkMarks& operator=(const WorkMarks&) = delete;

    // Private like the store; false (and closed) when that cannot be had.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return words_ != nullptr; }
    // Called with the lock held.
    void begin(Work work);
    void end(Work work);
    // Another process that is still alive marked that work and has not ended it.
    bool othersAt(Work work) const;

    // The work marked for as long as it lives.
    class Scope {
    public:
        Scope(WorkMarks& marks, Work work) : marks_(marks), work_(work) { marks_.begin(work_); }
        ~Scope() { marks_.end(work_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WorkMarks& marks_;
        const Work work_;
    };

private:
    std::uint64_t* words_ = nullptr;
};

std::string workMarksPath(const std::string& store);

}  // namespace lumora::registry
