#include "platform/win32/WideText.h"

#include "platform/win32/Win32.h"

// The shell's header in the way of the bridge: the system's records under
// the names Win32.h gives them.
#define POINT Win32POINT
#define RECT Win32RECT
#define HICON Win32HICON
#include <shellapi.h>
#undef POINT
#undef RECT
#undef HICON

#include "platform/text/Utf16.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the W functions take UTF-16");

namespace {
// A folder's path must leave room for a file name of 8.3 within MAX_PATH
// (CreateDirectoryW's own limit), so the long form begins a little before it.
constexpr std::size_t kLongPathFrom = MAX_PATH - 12;
constexpr std::wstring_view kLongPrefix = LR"(\\?\)";
constexpr std::wstring_view kLongUncPrefix = LR"(\\?\UNC\)";
} // namespace

std::optional<std::wstring> WideFromUtf8(std::string_view text)
{
    const std::optional<std::u16string> units = Utf16FromUtf8(text);
    if (!units)
        return std::nullopt;
    return std::wstring(units->begin(), units->end());
}

std::string Utf8FromWide(std::wstring_view text)
{
    const std::u16string units(text.begin(), text.end());
    return Utf8FromUtf16(units);
}

std::optional<std::wstring> FullWidePath(const std::wstring& path)
{
    DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    // The working folder may change between the calls: a few tries.
    for (int attempt = 0; needed != 0 && attempt < 3; ++attempt) {
        std::wstring full(needed, L'\0');
        const DWORD written = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
        if (written == 0)
            break;
        if (written < needed) {
            full.resize(written);
            return full;
        }
        needed = written;
    }
    return std::nullopt;
}

std::optional<std::wstring> SystemWidePath(const std::wstring& path)
{
    if (path.size() < kLongPathFrom || path.starts_with(kLongPrefix))
        return path;
    std::optional<std::wstring> full = FullWidePath(path);
    if (!full || full->starts_with(kLongPrefix))
        return full;
    if (full->starts_with(LR"(\\)"))
        return std::wstring(kLongUncPrefix) + full->substr(2);
    return std::wstring(kLongPrefix) + *full;
}

std::vector<std::string> CommandLineArguments()
{
    int count = 0;
    LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide && i < count; ++i)
        arguments.push_back(Utf8FromWide(wide[i]));
    if (wide)
        ::LocalFree(wide);
    return arguments;
}
