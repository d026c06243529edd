#include "settings/SavedSettings.h"

#include <mutex>
#include <optional>
#include <string>

#include "platform/registry/Registry.h"
#include "settings/RegistryKey.h"

namespace {
constexpr DWORD kMediaCustom = 4;

// The meter saves on every recomputation, that is on every check change, and
// nearly always the same choices. A save equal to the last one, with the store
// unchanged since by anyone, would write nothing new, so it is left out.
struct MeterSave {
    int unit = 0;
    int media = 0;
    bool hasTarget = false;
    std::string target;
    RegistryChangeStamp after;
};
std::mutex g_meterSaveLock;
std::optional<MeterSave> g_lastMeterSave;

bool SameMeterChoices(const MeterSave& saved, int unit, int media, const CString* customTarget)
{
    return saved.unit == unit && saved.media == media && saved.hasTarget == (customTarget != nullptr) &&
           (!customTarget || saved.target == customTarget->view());
}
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
    std::lock_guard guard(g_meterSaveLock);
    RegistryChangeStamp now;
    if (g_lastMeterSave && SameMeterChoices(*g_lastMeterSave, unit, media, customTarget) &&
        RegistryGetChangeStamp(now) && now == g_lastMeterSave->after)
        return;
    g_lastMeterSave.reset();
    CRegistryKey settings(kSettingsKey);
    const RegistryValueToWrite unitValue { kValueUnit, static_cast<DWORD>(unit) };
    const RegistryValueToWrite mediaValue { kValueMedia, static_cast<DWORD>(media) };
    const int written =
        customTarget
            ? settings.CreateKeyAndWrite(kHiveCurrentUser, { unitValue, mediaValue, { kValueTarget, 0, *customTarget } })
            : settings.CreateKeyAndWrite(kHiveCurrentUser, { unitValue, mediaValue });
    MeterSave save { unit, media, customTarget != nullptr, customTarget ? customTarget->str() : std::string(), {} };
    if (written && RegistryGetChangeStamp(save.after))
        g_lastMeterSave = std::move(save);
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
