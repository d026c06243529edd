#pragma once
// A dialog template of the program as the system's in-memory template.
#include <optional>
#include <vector>

#include "platform/framework/Resources.h"

// The DLGTEMPLATEEX of the dialog and its controls, in dialog units with its
// font (at fontPoints when that is above 0); nullopt when a text has no UTF-16
// form. Aligned as the system wants it when the vector's storage is.
std::optional<std::vector<DWORD>> BuildDialogTemplate(const DialogTemplate& dialog, int fontPoints = 0);

// The largest size of the dialog's font, at most its own, with which the
// dialog and its frame fit the work area of the monitor of owner (an HWND, or
// null for the primary one) at that monitor's DPI. Dialog units follow the
// font, so the texts keep the room the template gave them.
int FittingFontPoints(const DialogTemplate& dialog, void* owner);

// The dialog's window size in pixels with its font at points, as the dialog
// manager will make it, frame included.
struct PixelSize {
    long cx = 0;
    long cy = 0;
};
PixelSize DialogPixelSize(const DialogTemplate& dialog, int points);

// The height, in pixels, of the dialog's own font at 96 DPI: what the
// program's pixel sizes (a list's column widths) were chosen for.
int DesignedFontHeight(const DialogTemplate& dialog);

// The window class the control of a kind is made of.
const wchar_t* ControlClassName(ControlKind kind);
