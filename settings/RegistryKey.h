#pragma once
// One registry key, named once; each access opens (or creates) the key, makes
// its one access and closes it again, so no handle outlives a call.
#include <initializer_list>

#include "platform/types/WinTypes.h"

using RegistryHive = std::int32_t;

// A value to write: a DWORD, or text when text is set.
struct RegistryValueToWrite {
    const char* name;
    DWORD dword;
    const char* text = nullptr;
};
inline constexpr RegistryHive kHiveCurrentUser = 1;
inline constexpr RegistryHive kHiveLocalMachine = 2;
inline constexpr RegistryHive kHiveClassesRoot = 3;

class CRegistryKey {
public:
    explicit CRegistryKey(const char* keyPath);
    virtual ~CRegistryKey() = default;

    // The disposition (1 created, 2 opened) or 0.
    DWORD CreateKey(RegistryHive hive);
    int ReadDword(RegistryHive hive, const char* name, DWORD* value);
    int ReadString(RegistryHive hive, const char* name, char* buffer, DWORD size);
    int WriteDword(RegistryHive hive, const char* name, DWORD value);
    int WriteString(RegistryHive hive, const char* name, const char* text);
    // CreateKey and then each write, through one opening of the key: for a
    // caller that saves on every change. 1 when every write succeeded.
    int CreateKeyAndWrite(RegistryHive hive, std::initializer_list<RegistryValueToWrite> values);

private:
    char m_szKeyPath[260];
};

// The settings the program keeps between runs.
inline constexpr const char* kSettingsKey = "SOFTWARE\\Dravik\\Zelvano";
inline constexpr const char* kValueUnit = "deftani";
inline constexpr const char* kValueMedia = "defmedia";
inline constexpr const char* kValueTarget = "defmokuhyou";
inline constexpr const char* kValueOperation = "defhowtouse";
inline constexpr const char* kValueSourceFolder = "defpath";
inline constexpr DWORD kTargetTextBufferSize = 100;
inline constexpr DWORD kSourceFolderBufferSize = 260;
