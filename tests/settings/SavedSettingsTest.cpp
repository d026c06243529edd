/*
 * Tests that saved settings survive a round trip through the registry inside the fixture's private
 * hive. The save calls write values under the settings key, and LoadSavedSettings reads them all
 * back into one SavedSettings. Some tests then delete or rewrite single values with the A
 * functions, to check how the loader treats data that is missing, mistyped or too long.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"
#include "settings/SavedSettings.h"
#include "tests/registry/PrivateHive.h"

namespace {
class SavedSettingsTest : public ::testing::Test {
protected:
    // An ASSERT in SetUp keeps the test body from running when the hive is not ready, and the
    // streamed place() shows where the hive was meant to be.
    void SetUp() override { ASSERT_TRUE(m_hive.ready()) << m_hive.place(); }
    PrivateHive m_hive;
};

TEST_F(SavedSettingsTest, NothingStoredGivesTheDefaults)
{
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.unit, 0u);
    EXPECT_EQ(saved.media, 0u);
    // The target and the folder are optionals, so a value that was never stored is told apart from
    // one stored empty.
    EXPECT_FALSE(saved.target);
    EXPECT_EQ(saved.operation, 0u);
    EXPECT_FALSE(saved.sourceFolder);
}

TEST_F(SavedSettingsTest, WhatIsSavedComesBack)
{
    // Outside Windows the list also holds raw non-UTF-8 bytes, so the folder must come back byte
    // for byte rather than as converted text.
    const char* const folders[] = {
        "/data/videos",
        "C:\\表示\\ソフト",
        // Characters code page 932 has not: kept as they are.
        "D:\\𠮷野家 ♫",
#ifndef _WIN32
        // A Linux folder name may be any bytes, these those of 表 in code page 932.
        "/data/\x95\x5C videos",
#endif
    };
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        const CString typed = "4.3";
        // Each pass saves every value again, so each folder is checked against a freshly written
        // set.
        SaveMeterChoices(2, 4, &typed);
        SaveOperation(3);
        SaveSourceFolder(folder);
        const SavedSettings saved = LoadSavedSettings();
        EXPECT_EQ(saved.unit, 2u);
        EXPECT_EQ(saved.media, 4u);
        ASSERT_TRUE(saved.target);
        EXPECT_EQ(saved.target->str(), "4.3");
        EXPECT_EQ(saved.operation, 3u);
        ASSERT_TRUE(saved.sourceFolder);
        EXPECT_EQ(saved.sourceFolder->str(), folder);
    }
}

TEST_F(SavedSettingsTest, TheTypedTargetIsReadOnlyForTheTypedDiscKind)
{
    const CString typed = "700";
    SaveMeterChoices(1, 4, &typed);
    // With nullptr the typed text stays as it is on disk, but media 2 makes the loader report no
    // target. Going back to media 4 with nullptr brings back "700", so the text is kept and only
    // read for kind 4.
    SaveMeterChoices(1, 2, nullptr);
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.media, 2u);
    EXPECT_FALSE(saved.target);
    SaveMeterChoices(1, 4, nullptr);
    EXPECT_EQ(LoadSavedSettings().target->str(), "700");
}

// The meter's save creates the key and stores its values as the separate calls
// would: DWORDs of four bytes, the text with its NUL.
TEST_F(SavedSettingsTest, TheMeterSaveCreatesTheKeyAndStoresTypedValues)
{
    const CString typed = "4.7";
    SaveMeterChoices(1, 4, &typed);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    struct Expected {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const Expected expected[] = {
        { kValueUnit, REG_DWORD, { 1, 0, 0, 0 } },
        { kValueMedia, REG_DWORD, { 4, 0, 0, 0 } },
        { kValueTarget, REG_SZ, { '4', '.', '7', 0 } },
    };
    for (const Expected& value : expected) {
        SCOPED_TRACE(value.name);
        // size goes in as the buffer length, and RegQueryValueExA sets it to the bytes stored. The
        // comparison therefore checks the exact length: four for each DWORD, and "4.7" plus its
        // NUL for the text.
        BYTE data[16] = {};
        DWORD type = 0;
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExA(key, value.name, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, value.type);
        EXPECT_EQ(std::vector<BYTE>(data, data + size), value.bytes);
    }
    RegCloseKey(key);
}

TEST_F(SavedSettingsTest, TheOperationAloneDoesNotCreateTheKey)
{
    // No key exists yet, so this save stores nothing and the load gives 0. Once SaveSourceFolder
    // has made the key, the same call is kept.
    SaveOperation(2);
    EXPECT_EQ(LoadSavedSettings().operation, 0u);
    SaveSourceFolder("/x");
    SaveOperation(2);
    EXPECT_EQ(LoadSavedSettings().operation, 2u);
}

TEST_F(SavedSettingsTest, AFolderTooLongForItsBufferIsNotRead)
{
    // That is "/" plus kSourceFolderBufferSize letters, one byte more than the buffer size before
    // the NUL. The loader then gives no folder rather than a cut one.
    const std::string longFolder = "/" + std::string(kSourceFolderBufferSize, 'a');
    SaveSourceFolder(CString(longFolder));
    EXPECT_FALSE(LoadSavedSettings().sourceFolder);
}
// Each value missing alone, or stored with a type it does not have. A missing
// value, or one longer than its buffer, leaves its default; a number of another
// type is its first bytes, low byte first, and text of another type its bytes,
// as the earlier program read them, on every system.
TEST_F(SavedSettingsTest, AMissingOrWrongValueIsReadAsItsBytes)
{
    struct Case {
        const char* what;
        const char* name;
        bool replace;
        DWORD type;
        std::string bytes;
        SavedSettings expected;
    };
    const std::optional<CString> target = CString("4.3");
    const std::optional<CString> folder = CString("C:\\表示");
    // "unit as text" gives 0x32 because the bytes '2' then NUL are read low byte first. The
    // eight-byte QWORD is longer than the media buffer, so media stays 0, and with no media 4 the
    // target is not read either.
    const Case cases[] = {
        {"unit missing", kValueUnit, false, REG_NONE, "", {0, 4, target, 3, folder}},
        {"media missing", kValueMedia, false, REG_NONE, "", {1, 0, std::nullopt, 3, folder}},
        {"target missing", kValueTarget, false, REG_NONE, "", {1, 4, std::nullopt, 3, folder}},
        {"operation missing", kValueOperation, false, REG_NONE, "", {1, 4, target, 0, folder}},
        {"folder missing", kValueSourceFolder, false, REG_NONE, "", {1, 4, target, 3, std::nullopt}},
        {"unit as text", kValueUnit, true, REG_SZ, std::string("2\0", 2), {0x32, 4, target, 3, folder}},
        {"unit of two bytes", kValueUnit, true, REG_BINARY, std::string("\x02\x00", 2), {2, 4, target, 3, folder}},
        {"media as a wider number",
         kValueMedia,
         true,
         REG_QWORD,
         std::string("\x04\0\0\0\0\0\0\0", 8),
         {1, 0, std::nullopt, 3, folder}},
        {"operation as binary",
         kValueOperation,
         true,
         REG_BINARY,
         std::string("\x03\0\0\0", 4),
         {1, 4, target, 3, folder}},
        {"target as a number",
         kValueTarget,
         true,
         REG_DWORD,
         std::string("\x37\0\0\0", 4),
         {1, 4, CString("7"), 3, folder}},
        {"folder as a number",
         kValueSourceFolder,
         true,
         REG_DWORD,
         std::string("C:\\x", 4),
         {1, 4, target, 3, CString("C:\\x")}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        SaveMeterChoices(1, 4, &*target);
        SaveOperation(3);
        SaveSourceFolder(*folder);
        HKEY key = nullptr;
        // Each case starts from a full save and changes only its one value, so the other fields
        // keep the saved 1, 4, "4.3", 3 and folder.
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key), LONG(ERROR_SUCCESS));
        ASSERT_EQ(RegDeleteValueA(key, each.name), LONG(ERROR_SUCCESS));
        if (each.replace) {
            ASSERT_EQ(RegSetValueExA(key, each.name, 0, each.type, reinterpret_cast<const BYTE*>(each.bytes.data()),
                                     static_cast<DWORD>(each.bytes.size())),
                      LONG(ERROR_SUCCESS));
        }
        RegCloseKey(key);
        const SavedSettings saved = LoadSavedSettings();
        EXPECT_EQ(saved.unit, each.expected.unit);
        EXPECT_EQ(saved.media, each.expected.media);
        // Comparing the optionals checks both that a value is there and what it holds.
        EXPECT_EQ(saved.target, each.expected.target);
        EXPECT_EQ(saved.operation, each.expected.operation);
        EXPECT_EQ(saved.sourceFolder, each.expected.sourceFolder);
    }
}
} // namespace
