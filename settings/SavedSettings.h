#pragma once
// The five choices kept between runs under the settings key. Reads that fail
// leave the defaults (index 0, no text); writes that fail are silent.
#include <optional>

#include "platform/text/CString.h"
#include "platform/types/WinTypes.h"

struct SavedSettings {
    DWORD unit = 0;
    DWORD media = 0;
    // Read only when the saved disc kind is the typed size.
    std::optional<CString> target;
    DWORD operation = 0;
    std::optional<CString> sourceFolder;
};
SavedSettings LoadSavedSettings();

// The meter's choices; the typed target only when it is the one in use.
void SaveMeterChoices(int unit, int media, const CString* customTarget);
void SaveOperation(int operation);
void SaveSourceFolder(const CString& folder);
