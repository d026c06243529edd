/*
 * Wraps the Win32 registry calls for one key path under a chosen hive. Each method opens or
 * creates the key, does one read or write and closes it again. Results are 1 or 0, and a close
 * that fails counts as a failure too. Hives are numbers mapped to the predefined roots, and each
 * method accepts its own set of them: creation and DWORD reads take only current user and local
 * machine.
 */
#include "settings/RegistryKey.h"

#include <cstring>

#include "platform/registry/Registry.h"

namespace {
// Hive numbers not listed give null.
HKEY Root(RegistryHive hive)
{
    switch (hive) {
    case kHiveCurrentUser:
        return HKEY_CURRENT_USER;
    case kHiveLocalMachine:
        return HKEY_LOCAL_MACHINE;
    case kHiveClassesRoot:
        return HKEY_CLASSES_ROOT;
    default:
        return nullptr;
    }
}
// Creates the key if need be and opens it; null when that fails or the hive
// takes no new keys.
HKEY CreateOrOpen(RegistryHive hive, const char* keyPath, DWORD* disposition)
{
    if (hive != kHiveCurrentUser && hive != kHiveLocalMachine)
        return nullptr;
    HKEY key = nullptr;
    if (RegCreateKeyExA(Root(hive), keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        disposition) != static_cast<LONG>(ERROR_SUCCESS))
        return nullptr;
    return key;
}
} // namespace

CRegistryKey::CRegistryKey(const char* keyPath)
{
    // A null path becomes empty, and a path longer than 259 bytes is cut there. The last byte is
    // set by hand because strncpy writes no NUL when it cuts.
    std::strncpy(m_szKeyPath, keyPath ? keyPath : "", sizeof m_szKeyPath - 1);
    m_szKeyPath[sizeof m_szKeyPath - 1] = '\0';
}

DWORD CRegistryKey::CreateKey(RegistryHive hive)
{
    DWORD disposition = 0;
    HKEY key = CreateOrOpen(hive, m_szKeyPath, &disposition);
    if (!key)
        return 0;
    RegCloseKey(key);
    // Only the disposition is kept; the handle is closed at once.
    return disposition;
}

int CRegistryKey::CreateKeyAndWrite(RegistryHive hive, std::initializer_list<RegistryValueToWrite> values)
{
    DWORD disposition = 0;
    HKEY key = CreateOrOpen(hive, m_szKeyPath, &disposition);
    if (!key)
        return 0;
    bool allWritten = true;
    for (const RegistryValueToWrite& value : values) {
        LONG written = 0;
        if (value.text) {
            // Text is written with its NUL, hence the length plus one.
            written = RegSetValueExA(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text),
                                     static_cast<DWORD>(std::strlen(value.text) + 1));
        } else {
            // The DWORD goes in low byte first, as REG_DWORD stores it: 0x12345678 becomes 78 56
            // 34 12.
            const BYTE bytes[4] = { static_cast<BYTE>(value.dword), static_cast<BYTE>(value.dword >> 8),
                                    static_cast<BYTE>(value.dword >> 16), static_cast<BYTE>(value.dword >> 24) };
            written = RegSetValueExA(key, value.name, 0, REG_DWORD, bytes, sizeof bytes);
        }
        // A failed write does not stop the later ones; it only turns the result to 0.
        allWritten = allWritten && written == static_cast<LONG>(ERROR_SUCCESS);
    }
    const LONG closed = RegCloseKey(key);
    return (allWritten && closed == static_cast<LONG>(ERROR_SUCCESS)) ? 1 : 0;
}

int CRegistryKey::ReadDword(RegistryHive hive, const char* name, DWORD* value)
{
    if (hive != kHiveCurrentUser && hive != kHiveLocalMachine)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(Root(hive), m_szKeyPath, 0, KEY_ALL_ACCESS, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return 0;
    DWORD type = 0;
    // A stored value longer than four bytes makes the query fail, and the stored type is not
    // checked.
    DWORD size = sizeof(DWORD);
    LONG queried = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    LONG closed = RegCloseKey(key);
    return (queried == static_cast<LONG>(ERROR_SUCCESS) && closed == static_cast<LONG>(ERROR_SUCCESS)) ? 1 : 0;
}

int CRegistryKey::ReadString(RegistryHive hive, const char* name, char* buffer, DWORD size)
{
    if (hive != kHiveCurrentUser && hive != kHiveLocalMachine && hive != kHiveClassesRoot)
        return 0;
    if (!buffer || size == 0)
        return 0;
    HKEY key = nullptr;
    // The current-user key is opened with full access, and the other hives read-only.
    REGSAM access = hive == kHiveCurrentUser ? KEY_ALL_ACCESS : KEY_READ;
    if (RegOpenKeyExA(Root(hive), m_szKeyPath, 0, access, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return 0;
    DWORD type = 0;
    DWORD length = size;
    LONG queried = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
    LONG closed = RegCloseKey(key);
    if (queried != static_cast<LONG>(ERROR_SUCCESS) || closed != static_cast<LONG>(ERROR_SUCCESS))
        return 0;
    // Text stored without its NUL gets one, when there is room for it.
    if (std::memchr(buffer, '\0', length))
        return 1;
    // With no NUL in the data and no byte free behind it, the read fails. With size 100 and 100
    // bytes stored nothing is returned, while 5 bytes stored get their NUL at index 5.
    if (length >= size)
        return 0;
    buffer[length] = '\0';
    return 1;
}

int CRegistryKey::WriteDword(RegistryHive hive, const char* name, DWORD value)
{
    // All three hives pass here. The key is opened, not created, so it must already exist.
    if (hive < kHiveCurrentUser || hive > kHiveClassesRoot)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(Root(hive), m_szKeyPath, 0, KEY_ALL_ACCESS, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return 0;
    BYTE bytes[4] = { static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                      static_cast<BYTE>(value >> 24) };
    LONG written = RegSetValueExA(key, name, 0, REG_DWORD, bytes, sizeof bytes);
    LONG closed = RegCloseKey(key);
    return (written == static_cast<LONG>(ERROR_SUCCESS) && closed == static_cast<LONG>(ERROR_SUCCESS)) ? 1 : 0;
}

int CRegistryKey::WriteString(RegistryHive hive, const char* name, const char* text)
{
    // A null text writes nothing and gives 0.
    if (hive < kHiveCurrentUser || hive > kHiveClassesRoot || !text)
        return 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(Root(hive), m_szKeyPath, 0, KEY_ALL_ACCESS, &key) != static_cast<LONG>(ERROR_SUCCESS))
        return 0;
    LONG written = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  static_cast<DWORD>(std::strlen(text) + 1));
    LONG closed = RegCloseKey(key);
    return (written == static_cast<LONG>(ERROR_SUCCESS) && closed == static_cast<LONG>(ERROR_SUCCESS)) ? 1 : 0;
}
