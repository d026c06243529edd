// The Windows program: the same application object as on Linux, on the
// system's own dialog boxes.
#include "platform/win32/desktop/Win32Controls.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/PackingApp.h"
#include "app/ProgramHelp.h"
#include "platform/framework/Resources.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32Desktop.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

// The one application object; AfxWinMain below starts it, and InitInstance runs the dialog.
CPackingApp theApp;

namespace {
constexpr std::string_view kOptions = R"(Options:
  -h, --help    show this help and exit
  --version     show the version and exit
)";

// A GUI program has no console of its own: an answer goes to where its output
// was sent, to the console it was started from, or else into a box.
void Answer(std::wstring_view text)
{
    // A handle the process already has, such as a pipe or a file, comes first; only when there is
    // none does it attach to the console it was started from.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        if (::AttachConsole(ATTACH_PARENT_PROCESS))
            out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    }
    if (out != nullptr && out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // A console takes the UTF-16 text as it is. A pipe or file gets UTF-8 bytes instead. The
        // box appears only when there is no handle or both writes fail.
        if (::GetFileType(out) == FILE_TYPE_CHAR &&
            ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
            return;
        const std::string bytes = Utf8FromWide(text);
        if (::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return;
    }
    ::MessageBoxW(nullptr, std::wstring(text).c_str(), L"lumora", MB_OK | MB_ICONINFORMATION);
}

bool AnswerInformationOption(const std::vector<std::string>& arguments)
{
    // Index 0 is the program path. The first option recognised wins, so "--version --help" prints
    // the version. "/?" works here as well as -h and --help.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "-h" || argument == "--help" || argument == "/?") {
            // If the text cannot be converted, an empty answer is shown.
            Answer(WideFromUtf8(std::string(kProgramSummary) + std::string(kOptions)).value_or(L""));
            return true;
        }
        if (argument == "--version") {
            Answer(L"lumora " + WideFromUtf8(LUMORA_VERSION).value_or(L"") + L"\n");
            return true;
        }
    }
    return false;
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    std::vector<std::string> arguments = CommandLineArguments();
    if (AnswerInformationOption(arguments))
        return 0;
    // Each argv entry points into a string of arguments, so arguments must live until AfxWinMain
    // returns. The final null keeps argv[argc] null, as C expects.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Win32Desktop desktop(IDR_MAINFRAME);
    // The desktop is current only while AfxWinMain runs. It is cleared before the local object
    // goes away.
    Desktop::SetCurrent(&desktop);
    AfxSetResources(&ProgramResources());
    const int status = AfxWinMain(static_cast<int>(arguments.size()), argv.data());
    Desktop::SetCurrent(nullptr);
    return status;
}
