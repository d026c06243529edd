#pragma once
// Dialog templates, strings and icons: the program's resources, handed to the
// framework once at start-up.
#include <vector>

#include "platform/controls/ControlModel.h"
#include "platform/text/CString.h"

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int id = -1;
    CString text;
    std::vector<CString> items;  // initialisation data of a drop-down list
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    bool multiline = false;      // a static text of several lines
};

inline ControlTemplate MakeControl(ControlKind kind, int id, const char* text, int x, int y, int cx, int cy)
{
    ControlTemplate control;
    control.kind = kind;
    control.id = id;
    control.text = text;
    control.x = x;
    control.y = y;
    control.cx = cx;
    control.cy = cy;
    return control;
}

struct DialogTemplate {
    int id = 0;
    CString caption;
    CString fontName;
    int fontPoints = 9;
    int cx = 0, cy = 0;  // dialog units
    bool systemMenu = true;
    bool minimizeBox = false;
    // The edit that a folder dropped on the window goes into; 0 for none.
    int folderDropEdit = 0;
    std::vector<ControlTemplate> controls;
};

// An icon: 32 x 32 pixels, rows of 0xAARRGGBB.
struct IconResource {
    int id = 0;
    int width = 32;
    int height = 32;
    std::vector<std::uint32_t> pixels;
};
using HICON = const IconResource*;

class ResourceProvider {
public:
    virtual ~ResourceProvider() = default;
    virtual const DialogTemplate* FindDialog(int id) const = 0;
    virtual CString LoadString(int id) const = 0;
    virtual HICON LoadIcon(int id) const = 0;
};

void AfxSetResources(const ResourceProvider* resources);
const ResourceProvider* AfxGetResources();
