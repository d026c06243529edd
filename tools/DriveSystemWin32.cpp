/*
 * The Windows versions widen each UTF-8 path before the wide file and folder calls, and take the
 * arguments from CommandLineArguments rather than argv.
 */
#include "tools/DriveSystem.h"

#include "platform/win32/Win32.h"

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/win32/WideText.h"

std::vector<std::string> ProgramArguments(int, char**)
{
    return CommandLineArguments();
}

std::unique_ptr<std::istream> OpenScript(const std::string& path)
{
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    // A path that cannot be widened counts as unreadable and gives null, like a failed open.
    if (!wide)
        return nullptr;
    auto file = std::make_unique<std::ifstream>(std::filesystem::path(*wide));
    if (!*file)
        return nullptr;
    return file;
}

bool ChangeFolder(const std::string& path)
{
    const std::optional<std::wstring> wide = WideFromUtf8(path);
    // Text that cannot be widened fails just as a failed folder change does.
    return wide && ::SetCurrentDirectoryW(wide->c_str()) != FALSE;
}
