// The change stamp leaves the system alone in a run of quick asks (one per row
// of a long command); what must still hold is that the program's own changes
// move it at once and another writer's change is seen soon after.
#include "platform/win32/Win32.h"

#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "tests/registry/PrivateHive.h"

namespace {
constexpr char kKey[] = "SOFTWARE\\LumoraStamp";
constexpr wchar_t kWideKey[] = L"SOFTWARE\\LumoraStamp";

RegistryChangeStamp Stamp()
{
    RegistryChangeStamp stamp;
    EXPECT_TRUE(RegistryGetChangeStamp(stamp));
    return stamp;
}

// Enough asks in a row for the stamp to stop asking the system.
RegistryChangeStamp StampAfterARun()
{
    RegistryChangeStamp last = Stamp();
    for (int i = 0; i < 20; ++i)
        last = Stamp();
    return last;
}

void SetNumber(const char* name, DWORD number)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              LONG(ERROR_SUCCESS));
    RegCloseKey(key);
}

void SetNumberAsOtherWriter(DWORD number)
{
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kWideKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              LONG(ERROR_SUCCESS));
    EXPECT_EQ(::RegSetValueExW(key, L"other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
              LONG(ERROR_SUCCESS));
    ::RegCloseKey(key);
}

TEST(RegistryChangeStamp, TheProgramsOwnChangesMoveItAtOnceInARunOfAsks)
{
    const PrivateHive hive;
    ASSERT_TRUE(hive.ready()) << hive.place();
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a value set", [] { SetNumber("unit", 2); }},
        {"the same value set again", [] { SetNumber("unit", 2); }},
        {"a value deleted",
         [] {
             HKEY key = nullptr;
             ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key), LONG(ERROR_SUCCESS));
             EXPECT_EQ(RegDeleteValueA(key, "unit"), LONG(ERROR_SUCCESS));
             RegCloseKey(key);
         }},
        {"the key deleted", [] { EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, kKey), LONG(ERROR_SUCCESS)); }},
        {"the key created",
         [] {
             HKEY key = nullptr;
             EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                       LONG(ERROR_SUCCESS));
             RegCloseKey(key);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        const RegistryChangeStamp before = StampAfterARun();
        each.change();
        EXPECT_NE(Stamp(), before);
    }
    // A failed call changed nothing, and the run goes on without the system.
    const RegistryChangeStamp before = StampAfterARun();
    EXPECT_NE(RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\LumoraStampMissing"), LONG(ERROR_SUCCESS));
    EXPECT_EQ(Stamp(), before);
}

TEST(RegistryChangeStamp, AnotherWritersChangeIsSeen)
{
    const PrivateHive hive;
    ASSERT_TRUE(hive.ready()) << hive.place();

    // After a pause the first ask looks at the system.
    StampAfterARun();
    ::Sleep(200);
    RegistryChangeStamp before = Stamp();
    SetNumberAsOtherWriter(1);
    EXPECT_NE(Stamp(), before);

    // In a run, within a bound far above the stamp's own, whatever the machine's load.
    before = StampAfterARun();
    SetNumberAsOtherWriter(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline)
        seen = Stamp() != before;
    EXPECT_TRUE(seen);
}

} // namespace
