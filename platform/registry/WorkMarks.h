#pragma once
#include <cstdint>
#include <string>

namespace lumora::registry {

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
    bool isOpen() const { return m_words != nullptr; }
    // Called with the lock held.
    void begin(Work work);
    void end(Work work);
    // Another process that is still alive marked that work and has not ended it.
    bool othersAt(Work work) const;

    // The work marked for as long as it lives.
    class Scope {
    public:
        Scope(WorkMarks& marks, Work work) : m_workMarks(marks), m_work(work) { m_workMarks.begin(m_work); }
        ~Scope() { m_workMarks.end(m_work); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        WorkMarks& m_workMarks;
        const Work m_work;
    };

private:
    std::uint64_t* m_words = nullptr;
};

} // namespace lumora::registry
