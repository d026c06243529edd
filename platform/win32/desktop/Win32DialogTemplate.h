#pragma once
// A dialog template of the program as the system's in-memory template.
#include <optional>
#include <vector>

#include "platform/framework/Resources.h"

// The DLGTEMPLATEEX of the dialog and its controls, in dialog units with its
// font; nullopt when a text has no UTF-16 form. Aligned as the system wants
// it when the vector's storage is.
std::optional<std::vector<DWORD>> BuildDialogTemplate(const DialogTemplate& dialog);

// The window class the control of a kind is made of.
const wchar_t* ControlClassName(ControlKind kind);
