// The meter saves the same choices on every check change. Over the system's
// registry, whatever changed them in between (this program, an earlier one
// through the system's A functions, a deleted key) is put back by the next
// save.
#include "platform/win32/Win32.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings/RegistryKey.h"
#include "settings/SavedSettings.h"
#include "tests/registry/AnsiRegistry.h"
#include "tests/registry/PrivateHive.h"

namespace {

void SetUnit(DWORD unit)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_ALL_ACCESS, &key), LONG(ERROR_SUCCESS));
    ASSERT_EQ(RegSetValueExA(key, kValueUnit, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&unit), sizeof unit),
              LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

void SetUnitAsAnsiProgram(DWORD unit)
{
    HKEY key = nullptr;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Dravik\\Zelvano", 0, KEY_ALL_ACCESS, &key),
              LONG(ERROR_SUCCESS));
    const std::string bytes(reinterpret_cast<const char*>(&unit), sizeof unit);
    EXPECT_EQ(SystemAnsiSetValue(key, kValueUnit, REG_DWORD, bytes), LONG(ERROR_SUCCESS));
    ::RegCloseKey(key);
}

TEST(SavedSettingsRepeat, ARepeatedMeterSaveRestoresWhateverChangedInBetween)
{
    const PrivateHive hive;
    ASSERT_TRUE(hive.ready()) << hive.place();
    struct Case {
        const char* what;
        std::function<void()> disturb;
    };
    const Case cases[] = {
        {"this program writes another unit", [] { SetUnit(0); }},
        {"an ANSI program writes another unit", [] { SetUnitAsAnsiProgram(2); }},
        {"the key is deleted", [] { ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kSettingsKey), LONG(ERROR_SUCCESS)); }},
    };
    const CString typed = "4.3";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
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

    // Whether an unchanged save is left out cannot be seen here: Wine reports
    // no change for a value set to what it was. What must hold is that a
    // change of choices is always written.
    for (int i = 0; i < 100; ++i)
        SaveMeterChoices(1, 4, &typed);
    SaveMeterChoices(2, 4, &typed);
    EXPECT_EQ(LoadSavedSettings().unit, 2u);
    SaveMeterChoices(2, 4, nullptr);
    SaveMeterChoices(2, 3, nullptr);
    EXPECT_EQ(LoadSavedSettings().media, 3u);
}

} // namespace
