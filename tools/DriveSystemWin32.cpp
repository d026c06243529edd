#include "tools/DriveSystem.h"

#include "platform/win32/Win32.h"

#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/win32/WideText.h"

// The narrow arguments and the C library's path calls are in the ANSI code
// page, which cannot name every file: the wide forms can.
std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide)
        return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

std::unique_ptr<std::istream> OpenScript(const std::string& path)
{
    const std::optional<std::wstring> wide = WideFromUtf8(path);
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
    return wide && ::SetCurrentDirectoryW(wide->c_str()) != FALSE;
}
