// The settings over the Linux store: what another process or another store
// file does to them, and what the store is spared.
#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"
#include "settings/SavedSettings.h"
#include "tests/support/TempFolder.h"

namespace {
class SavedSettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { RegistrySetStorePath((m_config.path() / "registry.db").string()); }
    void TearDown() override { RegistrySetStorePath(""); }
    TempFolder m_config;
};

// The meter saves the same choices on every check change. Whatever changed the
// stored values in between (this process, another one, a deleted key, another
// store file), the next save puts them back; with nothing changed it commits
// nothing.
TEST_F(SavedSettingsStoreTest, ARepeatedMeterSaveRestoresWhateverChangedInBetween)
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
        {"this process writes another unit", [&] { setUnit(0); }},
        {"another process writes another unit",
         [&] {
             const pid_t child = fork();
             if (child == 0) {
                 DWORD unit = 2;
                 HKEY key = nullptr;
                 const bool ok =
                     RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS &&
                     RegSetValueExA(key, kValueUnit, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&unit), sizeof unit) ==
                         ERROR_SUCCESS;
                 _exit(ok ? 0 : 1);
             }
             int status = -1;
             ASSERT_EQ(waitpid(child, &status, 0), child);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
         }},
        {"the key is deleted", [&] { ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey), ERROR_SUCCESS); }},
        {"another store file is used", [&] { RegistrySetStorePath((m_config.path() / "other.db").string()); }},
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
} // namespace
