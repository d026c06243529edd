#include "settings/SavedSettings.h"

#include "settings/RegistryKey.h"

namespace {
constexpr DWORD kMediaCustom = 4;
} // namespace

SavedSettings LoadSavedSettings()
{
    SavedSettings saved;
    CRegistryKey settings(kSettingsKey);
    settings.ReadDword(kHiveCurrentUser, kValueUnit, &saved.unit);
    settings.ReadDword(kHiveCurrentUser, kValueMedia, &saved.media);
    if (saved.media == kMediaCustom) {
        char target[kTargetTextBufferSize];
        if (settings.ReadString(kHiveCurrentUser, kValueTarget, target, sizeof target))
            saved.target = CString(target);
    }
    settings.ReadDword(kHiveCurrentUser, kValueOperation, &saved.operation);
    char folder[kSourceFolderBufferSize];
    if (settings.ReadString(kHiveCurrentUser, kValueSourceFolder, folder, sizeof folder))
        saved.sourceFolder = CString(folder);
    return saved;
}

void SaveMeterChoices(int unit, int media, const CString* customTarget)
{
    // The meter saves on every recomputation (each check change): one opening.
    CRegistryKey settings(kSettingsKey);
    const RegistryValueToWrite unitValue { kValueUnit, static_cast<DWORD>(unit) };
    const RegistryValueToWrite mediaValue { kValueMedia, static_cast<DWORD>(media) };
    if (customTarget)
        settings.CreateKeyAndWrite(kHiveCurrentUser, { unitValue, mediaValue, { kValueTarget, 0, *customTarget } });
    else
        settings.CreateKeyAndWrite(kHiveCurrentUser, { unitValue, mediaValue });
}

void SaveOperation(int operation)
{
    // The key is not created here: it exists once the meter has been shown.
    CRegistryKey settings(kSettingsKey);
    settings.WriteDword(kHiveCurrentUser, kValueOperation, static_cast<DWORD>(operation));
}

void SaveSourceFolder(const CString& folder)
{
    CRegistryKey settings(kSettingsKey);
    settings.CreateKey(kHiveCurrentUser);
    settings.WriteString(kHiveCurrentUser, kValueSourceFolder, folder);
}
