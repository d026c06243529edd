#include "tests/registry/PrivateHive.h"

#include "platform/win32/Win32.h"

#include <random>

#include "platform/win32/WideText.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr wchar_t kTestsKey[] = L"Software\\LumoraTests";
}

PrivateHive::PrivateHive()
{
    // A name of its own, so that test programs run side by side never share one.
    std::random_device seed;
    const std::wstring path =
        std::wstring(kTestsKey) + L"\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(seed());
    m_place = Utf8FromWide(path);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) != ERROR_SUCCESS)
        return;
    m_ready = ::RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
    ::RegCloseKey(key);
}

PrivateHive::~PrivateHive()
{
    if (m_ready)
        ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    const std::optional<std::wstring> path = WideFromUtf8(m_place);
    if (path)
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path->c_str());
    // Left when another test program still has its key there.
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kTestsKey);
}
