#pragma once
// The Windows registry calls the program makes, kept in one SQLite file per
// user. Every function returns a Windows error code and never throws.
#include "platform/types/WinTypes.h"

#include <cstdint>
#include <string>

struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;
using PHKEY = HKEY*;
using LSTATUS = LONG;

// Same values as on 64-bit Windows, so a stray dereference faults at once.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(INT32_C(-2147483647) - 1)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(INT32_C(-2147483647))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(INT32_C(-2147483646))))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_OPTION_OPEN_LINK = 8;

inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Registry error codes that WinTypes.h does not carry.
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                     const void* security, HKEY* result, DWORD* disposition) noexcept;
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM sam, HKEY* result) noexcept;
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) noexcept;
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) noexcept;
LONG RegCloseKey(HKEY key) noexcept;
LONG RegDeleteValueA(HKEY key, LPCSTR name) noexcept;
// Deletes a key that has no subkeys; an empty subKey deletes the key behind a non-root handle.
LONG RegDeleteKeyA(HKEY root, LPCSTR subKey) noexcept;

// "$XDG_CONFIG_HOME/lumora/registry.db", else "$HOME/.config/...", else the
// password-database home, else a private folder under /tmp. An override wins.
std::string RegistryStorePath();
// Switches to another store file (empty = default). Open handles stop working
// (ERROR_KEY_DELETED) but can still be closed.
void RegistrySetStorePath(std::string path);

// The store's state as this process sees it. Two equal stamps mean that nothing
// in the store changed in between, whoever might have changed it (this
// process, another one, a replaced or switched file), as far as the store can
// tell a change at all: so a value written and unchanged since need not be
// written again.
struct RegistryChangeStamp {
    std::uint64_t epoch = 0;
    std::uint64_t opens = 0;
    std::uint64_t refills = 0;
    std::uint64_t commits = 0;
    std::uint64_t othersCommits = 0;
    std::int64_t dataVersion = 0;
    bool operator==(const RegistryChangeStamp&) const = default;
};
// False when the store cannot be read now; then nothing may be assumed.
bool RegistryGetChangeStamp(RegistryChangeStamp& stamp) noexcept;

// Counters for tests and benchmarks.
struct RegistryStats {
    std::uint64_t writeTransactions = 0;  // committed SQLite write transactions
    std::uint64_t cacheRefills = 0;       // times the in-memory copy was dropped
    std::uint64_t storeOpens = 0;
    std::uint64_t damagedStoresMovedAside = 0;
};
RegistryStats RegistryGetStats();
