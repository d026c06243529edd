/*
 * Starts this program's executable again, with the arguments quoted into one command line and its
 * standard output sent to NUL. The work function goes unused, so the child must reach its work
 * through those arguments; Wait blocks on the process handle and keeps the exit code.
 */
#include "tests/support/ChildProcess.h"

#include "platform/win32/Win32.h"

#include <cstdlib>

#include "platform/win32/WideText.h"

namespace {

std::wstring ThisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the buffer is too small the path is cut and the buffer's size returned, so the
        // buffer doubles until written falls below it; 0 means failure and yields an empty path.
        const DWORD written = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (written == 0)
            return {};
        if (written < path.size()) {
            path.resize(written);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// One argument as the C runtime splits a command line again: quotes around
// it, a quote escaped, and backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& argument)
{
    // An empty argument still gets quotes, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are doubled, plus one to escape the quote, only when a quote follows: a\"b
        // becomes "a\\\"b", while a\b keeps its single backslash.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::function<void()>& /*work*/)
{
    const std::wstring program = ThisProgram();
    std::wstring line = Quoted(program);
    for (const std::string& argument : arguments) {
        const std::optional<std::wstring> wide = WideFromUtf8(argument);
        // An argument that is not valid UTF-8 leaves no process, and Wait then returns nullopt.
        if (!wide)
            return;
        line += L' ' + Quoted(*wide);
    }
    // Inheritable, and CreateProcessW is told to inherit handles, so the child can use the NUL
    // handle as its output.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE null =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
    if (null == INVALID_HANDLE_VALUE)
        return;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = null;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started =
        ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::CloseHandle(null);
    if (!started)
        return;
    ::CloseHandle(process.hThread);
    m_process = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(process.hProcess));
}

ChildProcess::~ChildProcess()
{
    Wait();
}

std::optional<int> ChildProcess::Wait()
{
    if (m_process < 0)
        return m_code;
    const auto process = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(m_process));
    DWORD code = 0;
    // If the wait or the exit-code query fails, the code stays nullopt; the handle is closed
    // either way.
    if (::WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(process, &code))
        m_code = static_cast<int>(code);
    ::CloseHandle(process);
    m_process = -1;
    return m_code;
}

std::optional<std::string> ProgramArgument(const std::string& name)
{
    const std::string prefix = "--" + name + "=";
    const std::vector<std::string> arguments = CommandLineArguments();
    // Index 0 is skipped as the program itself.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i].starts_with(prefix))
            return arguments[i].substr(prefix.size());
    }
    return std::nullopt;
}

void EndThisProcessAbruptly(int code)
{
    // Ends every thread at once, as a kill from outside would.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    // Reached only if TerminateProcess returns, so the function still never returns and runs no
    // exit handlers.
    std::_Exit(code);
}
