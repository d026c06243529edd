#pragma once
// The Windows registry calls the program makes, with names and values in
// UTF-8. On Linux they are kept in one SQLite file per user (Registry.cpp
// and the store beside it); on Windows they are the system's registry,
// reached through the W functions (platform/win32/RegistryWin32.cpp). Every
// function returns a Windows error code and never throws.
//
// On Windows the types are the system's own and the constants that
// <windows.h> defines are left to it (the values are the same), so that a
// Win32 file can include this header and platform/win32/Win32.h in either
// order.
#include "platform/types/WinTypes.h"

#include <cstdint>
#include <string>

#ifdef _WIN32
struct HKEY__;
using HKEY = HKEY__*;
#ifdef _WIN64
using ULONG_PTR = unsigned long long;
#else
using ULONG_PTR = unsigned long;
#endif
// Token for token as <windows.h> has them, so that either definition may come second.
#ifndef HKEY_CLASSES_ROOT
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#endif
#ifndef HKEY_CURRENT_USER
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#endif
#ifndef HKEY_LOCAL_MACHINE
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#endif
#else
struct RegistryKeyHandle;
using HKEY = RegistryKeyHandle*;
// Same values as on 64-bit Windows, so a stray dereference faults at once.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(INT32_C(-2147483647) - 1)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(INT32_C(-2147483647))))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(INT32_C(-2147483646))))
#endif
using PHKEY = HKEY*;
using LSTATUS = LONG;

#ifndef REG_NONE
inline constexpr DWORD REG_NONE = 0;
#endif
#ifndef REG_SZ
inline constexpr DWORD REG_SZ = 1;
#endif
#ifndef REG_EXPAND_SZ
inline constexpr DWORD REG_EXPAND_SZ = 2;
#endif
#ifndef REG_BINARY
inline constexpr DWORD REG_BINARY = 3;
#endif
#ifndef REG_DWORD
inline constexpr DWORD REG_DWORD = 4;
#endif
#ifndef REG_DWORD_LITTLE_ENDIAN
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
#endif
#ifndef REG_DWORD_BIG_ENDIAN
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
#endif
#ifndef REG_MULTI_SZ
inline constexpr DWORD REG_MULTI_SZ = 7;
#endif
#ifndef REG_QWORD
inline constexpr DWORD REG_QWORD = 11;
#endif

#ifndef REG_OPTION_NON_VOLATILE
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
#endif
#ifndef REG_OPTION_VOLATILE
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
#endif
#ifndef REG_OPTION_OPEN_LINK
inline constexpr DWORD REG_OPTION_OPEN_LINK = 8;
#endif

#ifndef REG_CREATED_NEW_KEY
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
#endif
#ifndef REG_OPENED_EXISTING_KEY
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
#endif

#ifndef KEY_QUERY_VALUE
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
#endif
#ifndef KEY_SET_VALUE
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
#endif
#ifndef KEY_CREATE_SUB_KEY
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
#endif
#ifndef KEY_ENUMERATE_SUB_KEYS
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
#endif
#ifndef KEY_NOTIFY
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
#endif
#ifndef KEY_CREATE_LINK
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
#endif
#ifndef KEY_WOW64_64KEY
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
#endif
#ifndef KEY_WOW64_32KEY
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
#endif
#ifndef KEY_READ
inline constexpr REGSAM KEY_READ = 0x20019;
#endif
#ifndef KEY_WRITE
inline constexpr REGSAM KEY_WRITE = 0x20006;
#endif
#ifndef KEY_EXECUTE
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
#endif
#ifndef KEY_ALL_ACCESS
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
#endif

// Registry error codes that WinTypes.h does not carry.
#ifndef ERROR_BAD_PATHNAME
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
#endif
#ifndef ERROR_NOACCESS
inline constexpr DWORD ERROR_NOACCESS = 998;
#endif
#ifndef ERROR_REGISTRY_IO_FAILED
inline constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
#endif
#ifndef ERROR_KEY_DELETED
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
#endif
// A name or a text that is not UTF-8 has no form in the Windows registry.
#ifndef ERROR_NO_UNICODE_TRANSLATION
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
#endif

// Texts (names, and the data of REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ) are
// UTF-8; sizes of text data count its UTF-8 bytes.
LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                     const void* security, HKEY* result, DWORD* disposition) noexcept;
LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD options, REGSAM sam, HKEY* result) noexcept;
LONG RegQueryValueExA(HKEY key, LPCSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData) noexcept;
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) noexcept;
LONG RegDeleteValueA(HKEY key, LPCSTR name) noexcept;
// Deletes a key that has no subkeys; an empty subKey deletes the key behind a non-root handle.
LONG RegDeleteKeyA(HKEY root, LPCSTR subKey) noexcept;
#ifdef _WIN32
// It takes no text, so on Windows it is the system's own, declared as <windows.h> declares it.
extern "C" __declspec(dllimport) LONG __stdcall RegCloseKey(HKEY key);
#else
LONG RegCloseKey(HKEY key) noexcept;
#endif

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
// False when the store cannot be read now; then nothing may be assumed. On
// Windows the stamp moves whenever the system reports a change anywhere under
// HKEY_CURRENT_USER, by anyone; false when it cannot watch for changes.
bool RegistryGetChangeStamp(RegistryChangeStamp& stamp) noexcept;

#ifndef _WIN32
// The SQLite file, which Windows has no counterpart of.

// "$XDG_CONFIG_HOME/lumora/registry.db", else "$HOME/.config/...", else the
// password-database home, else a private folder under /tmp. An override wins.
std::string RegistryStorePath();
// Switches to another store file (empty = default). Open handles stop working
// (ERROR_KEY_DELETED) but can still be closed.
void RegistrySetStorePath(std::string path);

// Counters for tests and benchmarks.
struct RegistryStats {
    std::uint64_t writeTransactions = 0;  // committed SQLite write transactions
    std::uint64_t cacheRefills = 0;       // times the in-memory copy was dropped
    std::uint64_t storeOpens = 0;
    std::uint64_t damagedStoresMovedAside = 0;
};
RegistryStats RegistryGetStats();
#endif
