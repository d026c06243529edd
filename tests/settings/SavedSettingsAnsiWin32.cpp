// The program's settings in the system's registry, as an earlier program of
// code page 932 wrote and reads them with the system's A functions.
#include "platform/win32/Win32.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/WideText.h"
#include "settings/RegistryKey.h"
#include "settings/SavedSettings.h"
#include "tests/registry/AnsiRegistry.h"
#include "tests/registry/PrivateHive.h"

namespace {

template <std::size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

std::string InCodePage932(const std::string& utf8)
{
    const std::wstring text = WideFromUtf8(utf8).value_or(L"");
    const int size =
        ::WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(932, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

class SavedSettingsAnsi : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_hive.ready()) << m_hive.place();
        ASSERT_EQ(::GetACP(), 932u);
    }
    void TearDown() override
    {
        if (m_key)
            ::RegCloseKey(m_key);
    }
    // The settings key as the system's W functions open it, or create it.
    HKEY SettingsKey()
    {
        if (!m_key) {
            EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Dravik\\Zelvano", 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                      LONG(ERROR_SUCCESS));
        }
        return m_key;
    }

    PrivateHive m_hive;
    HKEY m_key = nullptr;
};

// The program saves in UTF-16; an ANSI reader in code page 932 gets the
// folder and the typed size as the system gives them, the same text where
// code page 932 has its characters.
TEST_F(SavedSettingsAnsi, AnAnsiReaderGetsTheSavedTextInCodePage932)
{
    struct Case {
        const char* folder;
        std::string expectedAnsi; // what code page 932 makes of it, NUL included
    };
    const Case cases[] = {
        {"C:\\表示\\ソフト", Bytes("\x43\x3A\x5C\x95\x5C\x8E\xA6\x5C\x83\x5C\x83\x74\x83\x67\0")},
        {"D:\\写真\\ﾊﾝｶｸ", Bytes("\x44\x3A\x5C\x8E\xCA\x90\x5E\x5C\xCA\xDD\xB6\xB8\0")},
        // No code page 932 form for these: the ANSI reader gets the system's stand-ins.
        {"E:\\𠮷野家 ♫", InCodePage932(Bytes("E:\\𠮷野家 ♫\0"))},
    };
    const CString typed = "4.7";
    SaveMeterChoices(1, 4, &typed);
    for (const Case& each : cases) {
        SCOPED_TRACE(each.folder);
        SaveSourceFolder(each.folder);
        DWORD type = REG_NONE;
        std::string ansi;
        ASSERT_EQ(SystemAnsiQueryValue(SettingsKey(), kValueSourceFolder, type, ansi), LONG(ERROR_SUCCESS));
        EXPECT_EQ(type, DWORD(REG_SZ));
        EXPECT_EQ(ansi, each.expectedAnsi);
        // The program itself gets every character back.
        const SavedSettings saved = LoadSavedSettings();
        ASSERT_TRUE(saved.sourceFolder);
        EXPECT_EQ(saved.sourceFolder->str(), each.folder);
    }
    DWORD type = REG_NONE;
    std::string ansi;
    ASSERT_EQ(SystemAnsiQueryValue(SettingsKey(), kValueTarget, type, ansi), LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(ansi, Bytes("4.7\0"));
    ASSERT_EQ(SystemAnsiQueryValue(SettingsKey(), kValueMedia, type, ansi), LONG(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_DWORD));
    EXPECT_EQ(ansi, Bytes("\x04\0\0\0"));
}

// Settings an earlier program wrote with the system's A functions in code
// page 932 are read by this one as the same text.
TEST_F(SavedSettingsAnsi, WhatAnAnsiWriterSavedIsRead)
{
    struct Case {
        std::string folderAnsi;
        const char* folder;
    };
    const Case cases[] = {
        {Bytes("\x43\x3A\x5C\x95\x5C\x8E\xA6\x5C\x83\x5C\x83\x74\x83\x67\0"), "C:\\表示\\ソフト"},
        {Bytes("\x44\x3A\x5C\x94\x5C\x97\xCD\x87\x40\0"), "D:\\能力①"},
        // Stored without its NUL, as some programs do.
        {Bytes("\x46\x3A\x5C\xCA\xDD\xB6\xB8"), "F:\\ﾊﾝｶｸ"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.folder);
        ASSERT_EQ(SystemAnsiSetValue(SettingsKey(), kValueUnit, REG_DWORD, Bytes("\x02\0\0\0")), LONG(ERROR_SUCCESS));
        ASSERT_EQ(SystemAnsiSetValue(SettingsKey(), kValueMedia, REG_DWORD, Bytes("\x04\0\0\0")), LONG(ERROR_SUCCESS));
        ASSERT_EQ(SystemAnsiSetValue(SettingsKey(), kValueTarget, REG_SZ, Bytes("700\0")), LONG(ERROR_SUCCESS));
        ASSERT_EQ(SystemAnsiSetValue(SettingsKey(), kValueOperation, REG_DWORD, Bytes("\x01\0\0\0")),
                  LONG(ERROR_SUCCESS));
        ASSERT_EQ(SystemAnsiSetValue(SettingsKey(), kValueSourceFolder, REG_SZ, each.folderAnsi), LONG(ERROR_SUCCESS));
        const SavedSettings saved = LoadSavedSettings();
        EXPECT_EQ(saved.unit, 2u);
        EXPECT_EQ(saved.media, 4u);
        ASSERT_TRUE(saved.target);
        EXPECT_EQ(saved.target->str(), "700");
        EXPECT_EQ(saved.operation, 1u);
        ASSERT_TRUE(saved.sourceFolder);
        EXPECT_EQ(saved.sourceFolder->str(), each.folder);
    }
}

} // namespace
