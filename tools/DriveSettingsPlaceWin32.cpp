#include "tools/DriveSettingsPlace.h"

#include "platform/win32/Win32.h"

#include <optional>
#include <string_view>

#include "platform/win32/WideText.h"

namespace {
constexpr std::string_view kHivePrefixes[] = {"HKEY_CURRENT_USER\\", "HKCU\\"};
constexpr char kWhy[] = "store takes a key under HKEY_CURRENT_USER here, such as Software\\LumoraDrive\\Run1";
} // namespace

std::string UseSettingsPlace(const std::string& place)
{
    std::string_view key = place;
    for (const std::string_view prefix : kHivePrefixes) {
        if (key.size() > prefix.size() && _strnicmp(key.data(), prefix.data(), prefix.size()) == 0)
            key.remove_prefix(prefix.size());
    }
    // A file's path, as a script written for Linux names it, is no key name:
    // refused rather than made into a key nobody would look for.
    if (key.empty() || key.front() == '\\' || key.find_first_of("/:") != std::string_view::npos)
        return kWhy;
    const std::optional<std::wstring> wide = WideFromUtf8(key);
    if (!wide)
        return kWhy;
    HKEY stand = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, wide->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                          nullptr, &stand, nullptr) != ERROR_SUCCESS)
        return "cannot create the key";
    const bool overridden = ::RegOverridePredefKey(HKEY_CURRENT_USER, stand) == ERROR_SUCCESS;
    ::RegCloseKey(stand);
    return overridden ? std::string() : "cannot put the key in place of HKEY_CURRENT_USER";
}
