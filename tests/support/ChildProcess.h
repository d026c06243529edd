#pragma once
// This test program started again as a child, and a child's abrupt end: for
// tests of what a process that dies in the middle of its work leaves behind.
// A child names its task by arguments of its own (--name=value), which the
// test framework passes over.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ChildProcess {
public:
    // Starts this program with arguments. Its standard output is discarded:
    // a child's own test report would only clutter the parent's.
    //
    // Where the system can fork, the child is a fork of this process that runs
    // work and nothing else, which costs a fraction of a new program's start;
    // elsewhere the program starts again and must find its way to the same
    // work through the arguments. work must not return.
    ChildProcess(const std::vector<std::string>& arguments, const std::function<void()>& work);
    // Waits for a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the child's end: its exit code, or nullopt when it could not
    // be started or did not end by exiting (a POSIX signal).
    std::optional<int> Wait();

private:
    std::int64_t m_process = -1; // a pid or a process handle; -1 for none
    std::optional<int> m_code;
};

// The value of --name=value among this process's arguments; nullopt when
// there is none.
std::optional<std::string> ProgramArgument(const std::string& name);

// Ends this process at once with code: no destructor, no handler at exit and
// no flush of a buffered stream runs, as when a process is killed.
[[noreturn]] void EndThisProcessAbruptly(int code);
