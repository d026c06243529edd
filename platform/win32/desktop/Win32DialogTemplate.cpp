/*
 * Turns the program's DialogTemplate into a DLGTEMPLATEEX from which the dialog manager can build
 * a window, and measures the dialog's font so that a dialog too big for its monitor can be shrunk.
 * TemplateWriter gathers 16-bit words and packs them into DWORDs, and BuildDialogTemplate writes
 * the header, the font and each control through it. DialogFontUnits measures a font as the dialog
 * manager does; DialogPixelSize turns dialog units into a framed window size with it, and
 * FittingFontPoints lowers the point size until that size fits the work area. The template and the
 * measure share DialogStyle, so both agree on the frame.
 */
#include "platform/win32/desktop/Win32DialogTemplate.h"

#include "platform/win32/desktop/Win32Controls.h"

#include <string>

#include "platform/win32/WideText.h"

namespace {
// Words appended in order; each item starts on a DWORD boundary.
class TemplateWriter {
public:
    void Word(WORD value) { m_words.push_back(value); }
    // Low word first, as the structure lies in little-endian memory.
    void Dword(DWORD value)
    {
        Word(static_cast<WORD>(value & 0xFFFF));
        Word(static_cast<WORD>(value >> 16));
    }
    // Signed values are kept as 16-bit two's complement: -1 becomes 0xFFFF.
    void Short(int value) { Word(static_cast<WORD>(static_cast<short>(value))); }
    // Each wchar_t is one UTF-16 unit; the zero word ends the string.
    void Text(const std::wstring& text)
    {
        for (wchar_t c : text)
            Word(static_cast<WORD>(c));
        Word(0);
    }
    void AlignToDword()
    {
        // Five words gain a sixth, so the next item starts on a DWORD.
        if (m_words.size() % 2 != 0)
            Word(0);
    }
    std::vector<DWORD> Take()
    {
        AlignToDword();
        std::vector<DWORD> dwords(m_words.size() / 2);
        for (std::size_t i = 0; i < dwords.size(); ++i)
            dwords[i] = static_cast<DWORD>(m_words[2 * i]) | (static_cast<DWORD>(m_words[2 * i + 1]) << 16);
        return dwords;
    }

private:
    std::vector<WORD> m_words;
};

// Below this a Japanese text is no longer readable; a screen smaller still
// gets this size and a dialog that overhangs it.
constexpr int kSmallestPoints = 5;

DWORD DialogStyle(const DialogTemplate& dialog)
{
    // DS_SETFONT makes the dialog manager read the font fields written after the caption;
    // DS_CENTER places the dialog, so x and y stay 0.
    DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    if (dialog.systemMenu)
        style |= WS_SYSMENU;
    if (dialog.minimizeBox)
        style |= WS_MINIMIZEBOX;
    return style;
}

DWORD ControlStyle(const ControlTemplate& control)
{
    // Every kind is a visible child; only the kinds that take input get WS_TABSTOP.
    const DWORD common = WS_CHILD | WS_VISIBLE;
    switch (control.kind) {
    case ControlKind::Static:
        // Wrapped, as a template's text always is: a text of one line's height shows its first line.
        return common | SS_LEFT | SS_NOPREFIX;
    case ControlKind::GroupBox:
        return common | BS_GROUPBOX;
    case ControlKind::Edit:
        return common | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    case ControlKind::Button:
        return common | WS_TABSTOP | BS_PUSHBUTTON;
    case ControlKind::DefaultButton:
        return common | WS_TABSTOP | BS_DEFPUSHBUTTON;
    case ControlKind::ComboBox:
        return common | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
    case ControlKind::ListBox:
        return common | WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    case ControlKind::ListView:
        // With LVS_OWNERDATA the list view holds no items and asks for each row it shows.
        return common | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS;
    case ControlKind::RichEdit:
        return common | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
    case ControlKind::Progress:
        return common;
    case ControlKind::Icon:
        return common | SS_ICON;
    }
    // Reached only for a value outside the enumerators, as is the fallback in ControlClassName.
    return common;
}
} // namespace

const wchar_t* ControlClassName(ControlKind kind)
{
    switch (kind) {
    case ControlKind::Static:
    case ControlKind::Icon:
        return WC_STATICW;
    case ControlKind::GroupBox:
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        return WC_BUTTONW;
    case ControlKind::Edit:
        return WC_EDITW;
    case ControlKind::ComboBox:
        return WC_COMBOBOXW;
    case ControlKind::ListBox:
        return WC_LISTBOXW;
    case ControlKind::ListView:
        return WC_LISTVIEWW;
    case ControlKind::RichEdit:
        return MSFTEDIT_CLASS;
    case ControlKind::Progress:
        return PROGRESS_CLASSW;
    }
    return WC_STATICW;
}

namespace {
struct FontUnits {
    int x = 0;
    int y = 0;
};

// Measures at the given DPI, or the screen's when dpi is 0 or less, with the Shift JIS character
// set. x is the rounded average width: a 52-letter extent of 364 pixels gives (364 / 26 + 1) / 2 =
// 7. y is the font's height.
FontUnits DialogFontUnits(const DialogTemplate& dialog, int points, int dpi)
{
    // A name with no UTF-16 form becomes empty, leaving GDI to choose by the other attributes.
    const std::wstring name = WideFromUtf8(dialog.fontName.view()).value_or(L"");
    HDC screen = ::GetDC(nullptr);
    if (dpi <= 0)
        dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    // A negative height asks for a character height: 9 points at 96 DPI is -MulDiv(9, 96, 72) =
    // -12 pixels.
    HFONT font = ::CreateFontW(-::MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name.c_str());
    HGDIOBJ previous = ::SelectObject(screen, font);
    TEXTMETRICW metrics{};
    ::GetTextMetricsW(screen, &metrics);
    // The dialog manager's own measure of a font: the average of the letters.
    static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE extent{};
    ::GetTextExtentPoint32W(screen, letters, 52, &extent);
    ::SelectObject(screen, previous);
    ::DeleteObject(font);
    ::ReleaseDC(nullptr, screen);
    return FontUnits{(extent.cx / 26 + 1) / 2, metrics.tmHeight};
}
} // namespace

PixelSize DialogPixelSize(const DialogTemplate& dialog, int points)
{
    const FontUnits units = DialogFontUnits(dialog, points, 0);
    // A horizontal dialog unit is x/4 pixels, a vertical one y/8: cx 200 with x 7 gives 350
    // pixels.
    Win32RECT frame{0, 0, ::MulDiv(dialog.cx, units.x, 4), ::MulDiv(dialog.cy, units.y, 8)};
    ::AdjustWindowRectEx(&frame, DialogStyle(dialog), FALSE, WS_EX_DLGMODALFRAME);
    return PixelSize{frame.right - frame.left, frame.bottom - frame.top};
}

int DesignedFontHeight(const DialogTemplate& dialog)
{
    // Always at 96 DPI, with 9 points when the template sets no size.
    return DialogFontUnits(dialog, dialog.fontPoints > 0 ? dialog.fontPoints : 9, 96).y;
}

int FittingFontPoints(const DialogTemplate& dialog, void* owner)
{
    // Without an owner, the monitor at (0,0), the primary one, is used.
    HMONITOR monitor = owner ? ::MonitorFromWindow(static_cast<HWND>(owner), MONITOR_DEFAULTTOPRIMARY)
                             : ::MonitorFromPoint(Win32POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // When the monitor can't be read, the template's own size is returned unchanged.
    if (!::GetMonitorInfoW(monitor, &info))
        return dialog.fontPoints;
    const long roomX = info.rcWork.right - info.rcWork.left;
    const long roomY = info.rcWork.bottom - info.rcWork.top;
    int points = dialog.fontPoints > 0 ? dialog.fontPoints : 9;
    // Counts down from the template's size and stops at the first that fits both ways: a 10-point
    // dialog that fits only at 8 gets 8. Reaching kSmallestPoints ends the loop, and that size is
    // returned without being measured.
    for (; points > kSmallestPoints; --points) {
        const PixelSize size = DialogPixelSize(dialog, points);
        if (size.cx <= roomX && size.cy <= roomY)
            break;
    }
    return points;
}

std::optional<std::vector<DWORD>> BuildDialogTemplate(const DialogTemplate& dialog, int fontPoints)
{
    const std::optional<std::wstring> caption = WideFromUtf8(dialog.caption.view());
    const std::optional<std::wstring> font = WideFromUtf8(dialog.fontName.view());
    // Any text without a UTF-16 form gives nullopt: caption and font first, then each control's
    // text as it comes.
    if (!caption || !font)
        return std::nullopt;
    const DWORD style = DialogStyle(dialog);

    TemplateWriter out;
    out.Word(1);      // dlgVer
    out.Word(0xFFFF); // signature of the extended template
    out.Dword(0);     // helpID
    out.Dword(0);     // exStyle
    out.Dword(style);
    // The count is cut to a WORD; x and y are left at 0 for DS_CENTER.
    out.Word(static_cast<WORD>(dialog.controls.size()));
    out.Short(0);
    out.Short(0);
    out.Short(dialog.cx);
    out.Short(dialog.cy);
    out.Word(0); // no menu
    out.Word(0); // the dialog class
    out.Text(*caption);
    // A fontPoints above 0, as FittingFontPoints returns, overrides the template's size.
    out.Word(static_cast<WORD>(fontPoints > 0 ? fontPoints : dialog.fontPoints));
    out.Word(FW_NORMAL);
    out.Word(static_cast<WORD>(SHIFTJIS_CHARSET << 8)); // italic 0, then the character set
    out.Text(*font);

    for (const ControlTemplate& control : dialog.controls) {
        const std::optional<std::wstring> text = WideFromUtf8(control.text.view());
        if (!text)
            return std::nullopt;
        // The font name or the previous control may have left an odd count of words.
        out.AlignToDword();
        out.Dword(0); // helpID
        out.Dword(control.kind == ControlKind::ListView || control.kind == ControlKind::RichEdit ? WS_EX_CLIENTEDGE
                                                                                                 : 0);
        // The border of a list and a rich edit is the sunken client edge.
        DWORD controlStyle = ControlStyle(control);
        // These two take WS_EX_CLIENTEDGE instead, so they show a single edge.
        if (control.kind == ControlKind::ListView || control.kind == ControlKind::RichEdit)
            controlStyle &= ~static_cast<DWORD>(WS_BORDER);
        out.Dword(controlStyle);
        out.Short(control.x);
        out.Short(control.y);
        out.Short(control.cx);
        out.Short(control.cy);
        // Every negative id becomes 0xFFFFFFFF; others are written as they are.
        out.Dword(control.id < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(control.id));
        // The class goes in as its name string, not as an atom.
        out.Text(ControlClassName(control.kind));
        // Lists and combo boxes get their contents from the models.
        const bool titled = control.kind != ControlKind::ListView && control.kind != ControlKind::ComboBox &&
                            control.kind != ControlKind::ListBox && control.kind != ControlKind::Icon;
        // An icon control gets an empty title as well.
        out.Text(titled ? *text : std::wstring());
        out.Word(0); // no creation data
    }
    // Take pads the last control to a DWORD before packing.
    return out.Take();
}
