/*
 * Static helpers on top of DialogFixture that read and write values under kSettingsKey in
 * HKEY_CURRENT_USER directly. A test can use them to seed settings before Open and to inspect what
 * the dialog saved afterwards. Every write goes through Store, and every read goes through Stored,
 * which StoredDword and StoredNames build on.
 */
#pragma once
// The main dialog with helpers that read and write its settings behind its back.
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"
#include "tests/support/DialogFixture.h"

// One value as read back: its registry type and its raw bytes, including any terminating NUL that
// was stored with it.
struct StoredValue {
    DWORD type = 0;
    std::string bytes;
};

class Settings : public DialogFixture {
protected:
    // Writes a value as raw bytes of any type, creating the key first.
    static void Store(const char* name, DWORD type, const std::string& bytes)
    {
        HKEY key = nullptr;
        // An ASSERT inside a void helper returns from it on failure, so nothing is written when
        // the key cannot be created.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  static_cast<LONG>(ERROR_SUCCESS));
        EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  static_cast<LONG>(ERROR_SUCCESS));
        RegCloseKey(key);
    }
    static void StoreDword(const char* name, DWORD value)
    {
        // Little-endian, low byte first: 0x01020304 is stored as the bytes 04 03 02 01.
        Store(name, REG_DWORD,
              std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 24)});
    }
    // The NUL counts in the stored size; calling Store directly writes REG_SZ without one.
    static void StoreString(const char* name, const std::string& text) { Store(name, REG_SZ, text + '\0'); }

    static bool KeyExists()
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS))
            return false;
        RegCloseKey(key);
        return true;
    }

    static std::optional<StoredValue> Stored(const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != static_cast<LONG>(ERROR_SUCCESS))
            return std::nullopt;
        StoredValue value;
        DWORD size = 0;
        std::optional<StoredValue> result;
        // The first query only asks for the size; the second fills a buffer of that size, which is
        // then trimmed to the size actually returned. A missing key, a missing value or a failed
        // read gives nullopt.
        if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == static_cast<LONG>(ERROR_SUCCESS)) {
            value.bytes.resize(size);
            if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.bytes.data()), &size) ==
                static_cast<LONG>(ERROR_SUCCESS)) {
                value.bytes.resize(size);
                result = value;
            }
        }
        RegCloseKey(key);
        return result;
    }

    static std::optional<DWORD> StoredDword(const char* name)
    {
        std::optional<StoredValue> value = Stored(name);
        // Only a REG_DWORD of exactly four bytes counts. It is rebuilt from byte 3 down, so the
        // bytes 02 00 00 00 give 2.
        if (!value || value->type != REG_DWORD || value->bytes.size() != 4)
            return std::nullopt;
        DWORD number = 0;
        for (int i = 3; i >= 0; --i)
            number = (number << 8) | static_cast<BYTE>(value->bytes[static_cast<std::size_t>(i)]);
        return number;
    }

    static std::vector<std::string> StoredNames()
    {
        std::vector<std::string> names;
        // The five known names are checked in this fixed order, so tests compare against this
        // order, and any other value under the key is ignored.
        for (const char* name : {kValueUnit, kValueMedia, kValueTarget, kValueOperation, kValueSourceFolder}) {
            if (Stored(name))
                names.push_back(name);
        }
        return names;
    }
};
