#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"
#include "settings/SavedSettings.h"
#include "tests/support/TempFolder.h"

namespace {
class SavedSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { RegistrySetStorePath((m_config.path() / "registry.db").string()); }
    void TearDown() override { RegistrySetStorePath(""); }
    TempFolder m_config;
};

TEST_F(SavedSettingsTest, NothingStoredGivesTheDefaults)
{
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.unit, 0u);
    EXPECT_EQ(saved.media, 0u);
    EXPECT_FALSE(saved.target);
    EXPECT_EQ(saved.operation, 0u);
    EXPECT_FALSE(saved.sourceFolder);
}

TEST_F(SavedSettingsTest, WhatIsSavedComesBack)
{
    const CString typed = "4.3";
    SaveMeterChoices(2, 4, &typed);
    SaveOperation(3);
    SaveSourceFolder("/data/\x95\x5C videos");
    const SavedSettings saved = LoadSavedSettings();
    EXPECT_EQ(saved.unit, 2u);
    EXPECT_EQ(saved.media, 4u);
    ASSERT_TRUE(saved.target);
    EXPECT_EQ(saved.target->str(), "4.3");
    EXPECT_EQ(saved.operation, 3u);
    ASSERT_TRUE(saved.sourceFolder);
    EXPECT_EQ(saved.sourceFolder->str(), "/data/\x95\x5C videos");
}

TEST_F(SavedSettingsTest, TheTypedTargetIsReadOnlyForTheTypedDiscKind)
{
    const CString typed = "700";
    SaveMeterChoices(1, 4, &typed);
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
        BYTE data[16] = {};
        DWORD type = 0;
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExA(key, value.name, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, value.type);
        EXPECT_EQ(std::vector<BYTE>(data, data + size), value.bytes);
    }
    RegCloseKey(key);
}

// The meter saves the same choices on every check change. Whatever changed the
// stored values in between (this process, another one, a deleted key, another
// store file), the next save puts them back; with nothing changed it commits
// nothing.
TEST_F(SavedSettingsTest, ARepeatedMeterSaveRestoresWhateverChangedInBetween)
{
    auto setUnit = [](DWORD unit) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, kValueUnit, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&unit), sizeof unit),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    };
    struct Case {
        const char* what;
        std::function<void()> disturb;
    };
    const Case cases[] = {
        { "this process writes another unit", [&] { setUnit(0); } },
        { "another process writes another unit",
          [&] {
              const pid_t child = fork();
              if (child == 0) {
                  DWORD unit = 2;
                  HKEY key = nullptr;
                  const bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS &&
                                  RegSetValueExA(key, kValueUnit, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&unit),
                                                 sizeof unit) == ERROR_SUCCESS;
                  _exit(ok ? 0 : 1);
              }
              int status = -1;
              ASSERT_EQ(waitpid(child, &status, 0), child);
              ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
          } },
        { "the key is deleted", [&] { ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS); } },
        { "another store file is used",
          [&] { RegistrySetStorePath((m_config.path() / "other.db").string()); } },
    };
    const CString typed = "4.3";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        RegistrySetStorePath((m_config.path() / "registry.db").string());
        SaveMeterChoices(1, 4, &typed);
        SaveMeterChoices(1, 4, &typed);
        each.disturb();
        SaveMeterChoices(1, 4, &typed);
        const SavedSettings saved = LoadSavedSettings();
        EXPECT_EQ(saved.unit, 1u);
        EXPECT_EQ(saved.media, 4u);
        ASSERT_TRUE(saved.target);
        EXPECT_EQ(saved.target->str(), "4.3");
    }

    const std::uint64_t before = RegistryGetStats().writeTransactions;
    for (int i = 0; i < 100; ++i)
        SaveMeterChoices(1, 4, &typed);
    EXPECT_EQ(RegistryGetStats().writeTransactions, before);
    SaveMeterChoices(2, 4, &typed);
    EXPECT_EQ(LoadSavedSettings().unit, 2u);
    SaveMeterChoices(2, 4, nullptr);
    SaveMeterChoices(2, 3, nullptr);
    EXPECT_EQ(LoadSavedSettings().media, 3u);
}

TEST_F(SavedSettingsTest, TheOperationAloneDoesNotCreateTheKey)
{
    SaveOperation(2);
    EXPECT_EQ(LoadSavedSettings().operation, 0u);
    SaveSourceFolder("/x");
    SaveOperation(2);
    EXPECT_EQ(LoadSavedSettings().operation, 2u);
}

TEST_F(SavedSettingsTest, AFolderTooLongForItsBufferIsNotRead)
{
    const std::string longFolder = "/" + std::string(kSourceFolderBufferSize, 'a');
    SaveSourceFolder(CString(longFolder));
    EXPECT_FALSE(LoadSavedSettings().sourceFolder);
}
} // namespace
