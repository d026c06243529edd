/*
 * Forks this process to run a child's work directly, so the argument list goes unused. Wait reaps
 * the child with waitpid and keeps its exit code, and ProgramArgument reads this process's own
 * arguments from /proc.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::string> OwnArguments()
{
    // The file holds the arguments separated by NUL bytes; a last one without a terminator is
    // taken to the end of the text.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\0', start);
        arguments.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return arguments;
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& /*arguments*/, const std::function<void()>& work)
{
    // What the parent buffered is its own, not the child's to print again.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only the child's standard output goes to /dev/null; if that fails the child ends with
        // 127 without running work.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0)
            ::_exit(127);
        work();
        ::_exit(127);
    }
    // A failed fork stores -1, so Wait returns nullopt without waiting.
    m_process = pid;
}

ChildProcess::~ChildProcess()
{
    Wait();
}

std::optional<int> ChildProcess::Wait()
{
    if (m_process < 0)
        return m_code;
    int status = 0;
    pid_t ended = 0;
    while ((ended = ::waitpid(static_cast<pid_t>(m_process), &status, 0)) < 0 && errno == EINTR) {
    }
    // Cleared so later calls, including the destructor's, return the stored code instead of
    // waiting again.
    m_process = -1;
    if (ended > 0 && WIFEXITED(status))
        m_code = WEXITSTATUS(status);
    return m_code;
}

std::optional<std::string> ProgramArgument(const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    for (const std::string& argument : OwnArguments()) {
        if (argument.starts_with(prefix))
            return argument.substr(prefix.size());
    }
    return std::nullopt;
}

void EndThisProcessAbruptly(int code)
{
    ::_exit(code);
}
