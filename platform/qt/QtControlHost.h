#pragma once
// What a control binding needs of the window its widget sits in. The window
// implements it, so the bindings never depend on the window itself.
#include <QFont>
#include <QRect>

#include "platform/framework/Resources.h"

class QWidget;

class QtControlHost {
public:
    // The parent of the control widgets.
    virtual QWidget* ControlParent() = 0;
    // The dialog font; texts shrink from it until they fit their boxes.
    virtual QFont ControlFont() const = 0;
    // A rectangle in dialog units, in pixels.
    virtual QRect ToPixels(int x, int y, int cx, int cy) const = 0;
    // Screen pixels per pixel of a list's column widths, which the models
    // hold as the platform's list does, for a font of one size.
    virtual double ColumnScale() const { return 1.0; }
    // What an icon control shows: the dialog's icon, else the program's.
    virtual HICON ControlIcon() const = 0;
    // To be called after each input handed to the dialog: the window closes
    // once the dialog has ended.
    virtual void AfterInput() = 0;

protected:
    ~QtControlHost() = default;
};
