#pragma once
// Where a script keeps the settings, so that it never touches the user's own:
// a store file on Linux; on Windows a key of the user's registry that stands
// in for HKEY_CURRENT_USER for the rest of the run.
#include <string>

// Empty when the place is in use; else why it cannot be.
std::string UseSettingsPlace(const std::string& place);
