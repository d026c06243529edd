/*
 * Shows a CDialog as a modal system dialog box built from its template, and keeps the controls and
 * the dialog's models in step both ways. DialogProc passes each message to Handle, which sends the
 * user's actions through Command, Notify and the list-view subclass ListProc to the models' User
 * calls. Models report changes through ModelChanged, which records the control ids in m_dirty and
 * posts one flush message; Handle also flushes after each command. Flush redraws the recorded
 * controls and ends the box once the dialog is closed. While this class sets a control itself,
 * m_applying is raised so the control's own notifications are not taken as the user's.
 */
#include "platform/win32/desktop/Win32DialogWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32DialogTemplate.h"

namespace {
// Posted when a model changes outside a command, so that the change is drawn
// with the others of its turn of the message loop.
constexpr UINT kFlushMessage = WM_APP + 1;

// Converts UTF-8 to UTF-16; text that fails to convert becomes an empty string.
std::wstring Wide(std::string_view text)
{
    std::optional<std::wstring> wide = WideFromUtf8(text);
    return wide ? std::move(*wide) : std::wstring();
}

// The buffer has one extra character for the terminator, and is then cut to the count the copy
// returned. For example, "abc" gets a buffer of 4 and ends with size 3.
std::wstring WindowText(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Starting from -1, each LVM_GETNEXTITEM returns the next highlighted row after the one given, and
// a negative value ends the walk, so the rows come in ascending order.
std::vector<int> SelectedRows(HWND list)
{
    std::vector<int> rows;
    int row = -1;
    while ((row = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))) >=
           0)
        rows.push_back(row);
    return rows;
}

// Walks the model the same way as the control, so the two results can be compared directly with
// !=.
std::vector<int> SelectedRows(const ListViewModel& list)
{
    std::vector<int> rows;
    int row = -1;
    while ((row = list.GetNextItem(row, LVNI_SELECTED)) >= 0)
        rows.push_back(row);
    return rows;
}

// The three messages let one routine read either a combo box or a list box. A different count
// decides the result at once; otherwise each item's text is compared in turn. A negative length is
// read as 0.
bool ItemsDiffer(const ItemListModel& model, HWND control, UINT countMessage, UINT lengthMessage, UINT textMessage)
{
    if (static_cast<int>(::SendMessageW(control, countMessage, 0, 0)) != model.GetCount())
        return true;
    for (int i = 0; i < model.GetCount(); ++i) {
        const LRESULT length = ::SendMessageW(control, lengthMessage, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, L'\0');
        ::SendMessageW(control, textMessage, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
        if (text != Wide(model.item(i).view()))
            return true;
    }
    return false;
}
} // namespace

// No window exists yet: m_hwnd stays null until WM_INITDIALOG, and until then ModelChanged and
// Flush do nothing.
Win32DialogWindow::Win32DialogWindow(CDialog& dialog, HICON programIcon) : m_dialog(dialog), m_programIcon(programIcon)
{}

// Stops observing every control, then frees the icons made by SystemIcon and the fonts made by
// FitTexts, all of which this object owns.
Win32DialogWindow::~Win32DialogWindow()
{
    for (const auto& control : m_dialog.controls())
        control->remove_observer(this);
    for (const auto& [icon, made] : m_icons)
        ::DestroyIcon(made);
    for (HFONT font : m_fonts)
        ::DeleteObject(font);
}

// Returns nullptr when there is no icon or when the pixel count is not width times height; a 16 by
// 16 icon needs 256 pixels. Icons are cached by the program's icon pointer. A failure is not
// cached, so it is tried again on the next call.
Win32HICON Win32DialogWindow::SystemIcon(HICON icon)
{
    if (!icon || icon->pixels.size() != static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height))
        return nullptr;
    if (auto found = m_icons.find(icon); found != m_icons.end())
        return found->second;
    // Rows of 0xAARRGGBB are a top-down 32-bit DIB with its alpha as it is.
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = icon->width;
    // A negative height makes the DIB top-down, so the first row of pixels is the top row.
    header.bV5Height = -icon->height;
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour =
        ::CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (!colour)
        return nullptr;
    std::copy(icon->pixels.begin(), icon->pixels.end(), static_cast<std::uint32_t*>(bits));
    // ICONINFO needs a mask bitmap, but the colour bitmap carries the alpha.
    HBITMAP mask = ::CreateBitmap(icon->width, icon->height, 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    // CreateIconIndirect copies both bitmaps into the icon, so they are deleted here whatever the
    // result.
    Win32HICON made = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    if (made)
        m_icons[icon] = made;
    return made;
}

// The title bar gets the big and small icons separately. Icon controls get the big icon, otherwise
// the small one, otherwise the program icon.
void Win32DialogWindow::ShowIcons()
{
    for (bool big : {true, false}) {
        if (Win32HICON icon = SystemIcon(m_dialog.icon(big)))
            ::SendMessageW(m_hwnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    HICON shown =
        m_dialog.icon(true) ? m_dialog.icon(true) : (m_dialog.icon(false) ? m_dialog.icon(false) : m_programIcon);
    Win32HICON icon = SystemIcon(shown);
    if (!icon)
        return;
    // Icon controls have no id of their own: they are found by their style.
    for (HWND child = ::GetWindow(m_hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            ::SendMessageW(child, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
}

// Returns -1 when there is no template or it cannot be built. Otherwise this blocks until
// EndDialog is called from Flush. m_hwnd is cleared afterwards so that later model changes are
// ignored.
int Win32DialogWindow::RunModal(HWND owner)
{
    const DialogTemplate* dialogTemplate = m_dialog.dialog_template();
    if (!dialogTemplate)
        return -1;
    // Shrunk, font and units together, where the screen is too small for it.
    const std::optional<std::vector<DWORD>> words =
        BuildDialogTemplate(*dialogTemplate, FittingFontPoints(*dialogTemplate, owner));
    if (!words)
        return -1;
    // The rich edit's window class comes with its library.
    static const HMODULE richEdit = ::LoadLibraryW(L"Msftedit.dll");
    (void)richEdit;
    const INT_PTR result =
        ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(words->data()), owner,
                                  &Win32DialogWindow::DialogProc, reinterpret_cast<LPARAM>(this));
    m_hwnd = nullptr;
    return static_cast<int>(result);
}

// WM_INITDIALOG brings this object in lParam, and it is kept in DWLP_USER for every later message.
// Messages that arrive before it find no object and return FALSE. Returning TRUE lets the dialog
// manager set the first focus.
INT_PTR CALLBACK Win32DialogWindow::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<Win32DialogWindow*>(lParam);
        ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        window->m_hwnd = hwnd;
        window->InitControls();
        return TRUE;
    }
    auto* window = reinterpret_cast<Win32DialogWindow*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
    return window ? window->Handle(message, wParam, lParam) : FALSE;
}

// Order matters here: m_columnScale must be set before ShowControl builds the list columns,
// because ColumnWidthShown scales by it. FitTexts comes last, after every text has been set.
void Win32DialogWindow::InitControls()
{
    Win32RECT area{};
    ::GetClientRect(m_hwnd, &area);
    m_dialog.set_client_size(area.right, area.bottom);
    if (const CMenu* menu = m_dialog.GetSystemMenu(FALSE)) {
        HMENU system = ::GetSystemMenu(m_hwnd, FALSE);
        for (const MenuItem& item : menu->items())
            ::AppendMenuW(system, item.flags, item.id, Wide(item.text.view()).c_str());
    }
    ShowIcons();
    // Eight dialog units down are the dialog font's height. The columns hold
    // Japanese texts, whose width follows the height, not the Latin letters'
    // average that the horizontal unit measures.
    Win32RECT line{0, 0, 0, 8};
    ::MapDialogRect(m_hwnd, &line);
    if (const DialogTemplate* dialogTemplate = m_dialog.dialog_template()) {
        const int designed = DesignedFontHeight(*dialogTemplate);
        // Guards against dividing by zero; otherwise the scale stays at 1.0.
        if (designed > 0 && line.bottom > 0)
            m_columnScale = static_cast<double>(line.bottom) / designed;
    }
    for (const auto& control : m_dialog.controls()) {
        // Controls with a negative id are neither observed nor shown.
        if (control->id() < 0)
            continue;
        control->add_observer(this);
        if (control->kind() == ControlKind::ListView) {
            HWND list = Item(control->id());
            ::SendMessageW(list, LVM_SETCALLBACKMASK, LVIS_STATEIMAGEMASK, 0);
            ::SetWindowSubclass(list, &Win32DialogWindow::ListProc, 0, reinterpret_cast<DWORD_PTR>(this));
        }
        ShowControl(*control, true);
    }
    FitTexts();
}

// For each left-aligned static or button with text, tries the dialog font at 100% down to 70% in
// steps of 5 and keeps the first size that fits. When no size fits, 70% is kept. MulDiv keeps the
// sign of lfHeight and rounds: -16 at 85% gives -14.
void Win32DialogWindow::FitTexts()
{
    HFONT dialogFont = reinterpret_cast<HFONT>(::SendMessageW(m_hwnd, WM_GETFONT, 0, 0));
    LOGFONTW base{};
    if (!dialogFont || ::GetObjectW(dialogFont, sizeof base, &base) == 0)
        return;
    HDC dc = ::GetDC(m_hwnd);
    // Room a button's and a group's frame take from their text, in pixels.
    Win32RECT margins{0, 0, 4, 4};
    ::MapDialogRect(m_hwnd, &margins);
    for (HWND child = ::GetWindow(m_hwnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        wchar_t className[32] = {};
        ::GetClassNameW(child, className, static_cast<int>(std::size(className)));
        const std::wstring kind(className);
        const LONG style = ::GetWindowLongW(child, GWL_STYLE);
        const bool isStatic = kind == L"Static" && (style & SS_TYPEMASK) == SS_LEFT;
        const bool isButton = kind == L"Button";
        if (!isStatic && !isButton)
            continue;
        const std::wstring text = WindowText(child);
        if (text.empty())
            continue;
        Win32RECT box{};
        ::GetClientRect(child, &box);
        const bool group = isButton && (style & BS_TYPEMASK) == BS_GROUPBOX;
        // A button loses two margins and a group box three. With a 200-pixel box and a 6-pixel
        // margin, that leaves 188 or 182.
        const long roomX = box.right - (isButton ? margins.right * (group ? 3 : 2) : 0);
        const long roomY = box.bottom;
        // The flags the controls draw their texts with.
        const UINT flags = DT_CALCRECT | (isStatic ? DT_NOPREFIX | DT_WORDBREAK | DT_EXPANDTABS : DT_SINGLELINE);
        HFONT chosen = nullptr;
        for (int percent = 100; percent >= 70; percent -= 5) {
            LOGFONTW smaller = base;
            smaller.lfHeight = ::MulDiv(base.lfHeight, percent, 100);
            HFONT font = percent == 100 ? dialogFont : ::CreateFontIndirectW(&smaller);
            HGDIOBJ previous = ::SelectObject(dc, font);
            Win32RECT need{0, 0, roomX, 0};
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, flags);
            ::SelectObject(dc, previous);
            // A group box's height is not checked, only its width.
            const bool fits = need.right <= roomX && (group || need.bottom <= roomY);
            // Each new font replaces the previous candidate, which is deleted, so at most one
            // created font is left. The dialog's own font is never deleted here. When the text
            // fits at 100%, chosen stays null and the control is left as it was.
            if (font != dialogFont) {
                if (chosen)
                    ::DeleteObject(chosen);
                chosen = font;
            }
            if (fits)
                break;
        }
        // m_fonts owns the chosen font until the destructor runs.
        if (chosen) {
            m_fonts.push_back(chosen);
            ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(chosen), FALSE);
        }
    }
    ::ReleaseDC(m_hwnd, dc);
}

// Every path that carries user input ends with Flush, so changes the dialog's handlers made are
// drawn before the message returns.
INT_PTR Win32DialogWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        Command(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        Flush();
        return TRUE;
    case WM_NOTIFY: {
        const LRESULT result = Notify(*reinterpret_cast<const Win32NMHDR*>(lParam));
        Flush();
        ::SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    case WM_CLOSE:
        // The close box only tells the model; the box closes when Flush finds the dialog no longer
        // open.
        m_dialog.PressCloseBox();
        Flush();
        return TRUE;
    case WM_SYSCOMMAND:
        // The items the dialog added to the system menu are its own to handle.
        if (const CMenu* menu = m_dialog.GetSystemMenu(FALSE)) {
            for (const MenuItem& item : menu->items()) {
                // The system uses the low four bits of a system command, so they are masked off.
                // Items with id 0 are never matched.
                if (item.id != 0 && (wParam & 0xFFF0) == item.id) {
                    m_dialog.SystemCommand(static_cast<UINT>(wParam), lParam);
                    Flush();
                    return TRUE;
                }
            }
        }
        return FALSE;
    case WM_SETCURSOR:
        // A positive wait depth shows the wait cursor and claims the message, so the default
        // cursor is not set over it.
        if (m_dialog.wait_cursor_depth() > 0) {
            ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
            ::SetWindowLongPtrW(m_hwnd, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        return FALSE;
    case kFlushMessage:
        // The flag is cleared first, so a change made during this flush posts a new message.
        m_flushPosted = false;
        Flush();
        return TRUE;
    default:
        return FALSE;
    }
}

// While m_applying is raised, the notifications come from this class's own sets and are dropped. A
// command with no control is the dialog manager's Enter or Esc. Focus is passed on before
// PressEnter, so the model knows which control had it.
void Win32DialogWindow::Command(int id, UINT code, HWND control)
{
    if (m_applying > 0)
        return;
    // Enter and Esc with no button of those ids: the dialog manager's own commands.
    if (!control) {
        if (id == IDOK) {
            m_dialog.SetFocusTo(::GetDlgCtrlID(::GetFocus()));
            m_dialog.PressEnter();
        } else if (id == IDCANCEL) {
            m_dialog.PressEscape();
        }
        return;
    }
    ControlModel* model = m_dialog.GetDlgItem(id);
    if (!model)
        return;
    switch (model->kind()) {
    case ControlKind::Button:
    case ControlKind::DefaultButton:
        if (code == BN_CLICKED)
            static_cast<ButtonModel*>(model)->UserClick();
        break;
    case ControlKind::Edit:
    case ControlKind::RichEdit:
        if (code == EN_CHANGE) {
            // Text equal to the model's is skipped, so the model is not told twice of a text it
            // already has.
            const CString text(Utf8FromWide(WindowText(control)));
            if (text == model->text())
                break;
            if (auto* edit = dynamic_cast<EditModel*>(model))
                edit->UserSetText(text);
            else if (auto* rich = dynamic_cast<RichEditModel*>(model))
                rich->UserSetText(text);
        }
        break;
    case ControlKind::ComboBox:
        if (code == CBN_SELCHANGE)
            static_cast<ItemListModel*>(model)->UserSelect(
                static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0)));
        break;
    case ControlKind::ListBox:
        if (code == LBN_SELCHANGE)
            static_cast<ItemListModel*>(model)->UserSelect(
                static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0)));
        break;
    default:
        break;
    }
}

// A header's parent is its list view, not the dialog, so a header is matched through its parent's
// id. Every other sender is matched by idFrom.
LRESULT Win32DialogWindow::Notify(const Win32NMHDR& header)
{
    // A list passes its header's notifications on as they are.
    HWND from = header.hwndFrom;
    HWND parent = from ? ::GetParent(from) : nullptr;
    if (parent && parent != m_hwnd) {
        if (auto* list = dynamic_cast<ListViewModel*>(m_dialog.GetDlgItem(::GetDlgCtrlID(parent))))
            HeaderNotify(*list, header);
        return 0;
    }
    if (auto* list = dynamic_cast<ListViewModel*>(m_dialog.GetDlgItem(static_cast<int>(header.idFrom))))
        return ListNotify(*list, header);
    return 0;
}

LRESULT Win32DialogWindow::ListNotify(ListViewModel& list, const Win32NMHDR& header)
{
    HWND control = header.hwndFrom;
    switch (header.code) {
    // The text is copied into the control's buffer, cut to cchTextMax. A row whose model has no
    // check image is shown with image 1.
    case LVN_GETDISPINFOW: {
        auto& item = const_cast<NMLVDISPINFOW&>(reinterpret_cast<const NMLVDISPINFOW&>(header)).item;
        if ((item.mask & LVIF_TEXT) != 0 && item.pszText && item.cchTextMax > 0) {
            m_cellText = Wide(list.ItemView(item.iItem, item.iSubItem));
            ::lstrcpynW(item.pszText, m_cellText.c_str(), item.cchTextMax);
        }
        if ((item.mask & LVIF_STATE) != 0 && list.has_check_boxes()) {
            UINT image = list.GetItemState(item.iItem, LVIS_STATEIMAGEMASK);
            if (image == 0)
                image = INDEXTOSTATEIMAGEMASK(1);
            item.state = (item.state & ~LVIS_STATEIMAGEMASK) | image;
            item.stateMask |= LVIS_STATEIMAGEMASK;
        }
        return 0;
    }
    case LVN_ITEMCHANGED: {
        const auto& change = reinterpret_cast<const Win32NMLISTVIEW&>(header);
        // Only changes of the highlight bit are handled, and not while this class is applying. An
        // iItem of -1 means the change applies to every row.
        if (m_applying == 0 && (change.uChanged & LVIF_STATE) != 0 &&
            ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) != 0) {
            if (change.iItem < 0)
                ListSelectionOfAll(list, (change.uNewState & LVIS_SELECTED) != 0);
            else
                ListSelectionFromControl(list, control);
        }
        return 0;
    }
    // A range change is handled by reading back the control's whole highlight.
    case LVN_ODSTATECHANGED:
        if (m_applying == 0)
            ListSelectionFromControl(list, control);
        return 0;
    // Only a hit on the check box toggles the model row. The control keeps no check images of its
    // own.
    case NM_CLICK: {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        LVHITTESTINFO hit{};
        hit.pt = click.ptAction;
        ::SendMessageW(control, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEMSTATEICON) != 0)
            list.UserToggleCheck(hit.iItem);
        return 0;
    }
    // Space toggles the check of the focused row; a negative row means no row has focus.
    case LVN_KEYDOWN: {
        const auto& key = reinterpret_cast<const NMLVKEYDOWN&>(header);
        if (key.wVKey == VK_SPACE) {
            const int row =
                static_cast<int>(::SendMessageW(control, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
            if (row >= 0)
                list.UserToggleCheck(row);
        }
        return 0;
    }
    case LVN_COLUMNCLICK:
        list.UserClickHeader(reinterpret_cast<const Win32NMLISTVIEW&>(header).iSubItem);
        return 0;
    default:
        return 0;
    }
}

// The counter lets calls nest: only the outermost turns redrawing off and back on. The work's
// result is passed through unchanged.
template <typename Work>
LRESULT Win32DialogWindow::WithoutRedraw(HWND list, Work work)
{
    // A list asked to change many rows may invalidate each on its own, which
    // can cost a round trip to the window system per row; one redraw of the
    // whole list afterwards costs the rows in sight.
    if (m_redrawHeld++ == 0)
        ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    const LRESULT result = work();
    if (--m_redrawHeld == 0) {
        ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(list, nullptr, FALSE);
    }
    return result;
}

// Subclass procedure for each list view. It takes check images set by message away from the
// control and gives them to the model, and it holds redrawing for messages that may touch many
// rows.
LRESULT CALLBACK Win32DialogWindow::ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR self)
{
    if (message == LVM_SETITEMSTATE && lParam != 0) {
        // A virtual list keeps no check images: one set by a message is the
        // user's check of the model's row, as a click on its box would be.
        auto& window = *reinterpret_cast<Win32DialogWindow*>(self);
        const auto& item = *reinterpret_cast<const LVITEMW*>(lParam);
        if ((item.stateMask & LVIS_STATEIMAGEMASK) != 0) {
            if (window.m_applying == 0)
                window.CheckFromMessage(::GetDlgCtrlID(list), static_cast<int>(wParam), item.state);
            LVITEMW rest = item;
            rest.stateMask &= ~static_cast<UINT>(LVIS_STATEIMAGEMASK);
            // When only the check image was asked for, nothing is left for the control to do, and
            // TRUE is returned without passing the message on.
            if (rest.stateMask == 0)
                return TRUE;
            return ::DefSubclassProc(list, message, wParam, reinterpret_cast<LPARAM>(&rest));
        }
    }
    // Each of these may change the highlight of every row: all of them, a
    // range by Shift, or all but one when many were highlighted.
    const bool manyRows = (message == LVM_SETITEMSTATE && static_cast<int>(wParam) == -1) || message == WM_KEYDOWN ||
                          (message == WM_LBUTTONDOWN && ((wParam & (MK_SHIFT | MK_CONTROL)) != 0 ||
                                                         ::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0) > 1));
    if (manyRows)
        return reinterpret_cast<Win32DialogWindow*>(self)->WithoutRedraw(
            list, [&] { return ::DefSubclassProc(list, message, wParam, lParam); });
    // The subclass is removed while the window is being destroyed, before the message is passed
    // on.
    if (message == WM_NCDESTROY)
        ::RemoveWindowSubclass(list, &Win32DialogWindow::ListProc, 0);
    return ::DefSubclassProc(list, message, wParam, lParam);
}

// Image 1 means unchecked and image 2 checked; any other image is ignored. Row -1 covers every
// row. A row past the end covers nothing: with 5 rows and row 9, first is 9 and last is 4. Only
// rows whose check differs are toggled, and the result is drawn at once.
void Win32DialogWindow::CheckFromMessage(int id, int row, UINT state)
{
    auto* list = dynamic_cast<ListViewModel*>(m_dialog.GetDlgItem(id));
    const UINT image = state & LVIS_STATEIMAGEMASK;
    if (!list || !list->has_check_boxes() || (image != INDEXTOSTATEIMAGEMASK(1) && image != INDEXTOSTATEIMAGEMASK(2)))
        return;
    const BOOL checked = image == INDEXTOSTATEIMAGEMASK(2) ? TRUE : FALSE;
    const int first = row < 0 ? 0 : row;
    const int last = row < 0 ? list->GetItemCount() - 1 : std::min(row, list->GetItemCount() - 1);
    for (int r = first; r <= last; ++r) {
        if (list->GetCheck(r) != checked)
            list->UserToggleCheck(r);
    }
    Flush();
}

// Only width changes are handled. The width is turned into model units and passed on only when it
// differs, so repeated notifications do not repeat the call.
void Win32DialogWindow::HeaderNotify(ListViewModel& list, const Win32NMHDR& header)
{
    // A drag ends in one or the other, as the header draws it whole or not.
    if (m_applying > 0 || (header.code != HDN_ITEMCHANGEDW && header.code != HDN_ITEMCHANGEDA &&
                           header.code != HDN_ENDTRACKW && header.code != HDN_ENDTRACKA))
        return;
    const auto& change = reinterpret_cast<const NMHEADERW&>(header);
    if (!change.pitem || (change.pitem->mask & HDI_WIDTH) == 0 || change.iItem < 0 ||
        change.iItem >= list.GetColumnCount())
        return;
    const int width = ModelWidth(change.pitem->cxy);
    if (width != list.GetColumnWidth(change.iItem))
        list.UserSetColumnWidth(change.iItem, width);
}

// For example, a width of 100 at a scale of 1.25 is shown as 125 pixels.
int Win32DialogWindow::ShownWidth(int width) const
{
    return static_cast<int>(std::lround(width * m_columnScale));
}

// A width of zero or less hides the column. Otherwise the result is the larger of the scaled width
// and the title's extent plus 14 pixels at 96 DPI; at 144 DPI that margin is 21.
int Win32DialogWindow::ColumnWidthShown(HWND control, const ListColumn& column) const
{
    if (column.width <= 0)
        return 0;
    // The header may draw its titles in a font of its own that did not shrink
    // with the dialog's: a shown column keeps room for its whole title.
    HWND header = reinterpret_cast<HWND>(::SendMessageW(control, LVM_GETHEADER, 0, 0));
    HFONT font = header ? reinterpret_cast<HFONT>(::SendMessageW(header, WM_GETFONT, 0, 0)) : nullptr;
    if (!font)
        font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring title = Wide(column.title.view());
    HDC dc = ::GetDC(header ? header : control);
    HGDIOBJ previous = ::SelectObject(dc, font);
    SIZE extent{};
    ::GetTextExtentPoint32W(dc, title.c_str(), static_cast<int>(title.size()), &extent);
    ::SelectObject(dc, previous);
    const int margins = ::MulDiv(14, ::GetDeviceCaps(dc, LOGPIXELSX), 96);
    ::ReleaseDC(header ? header : control, dc);
    return std::max(ShownWidth(column.width), static_cast<int>(extent.cx) + margins);
}

// The inverse of ShownWidth. At a scale of 1.5, a model width of 3 is shown as 5 pixels, which
// reads back as 3.
int Win32DialogWindow::ModelWidth(int shown) const
{
    return static_cast<int>(std::lround(shown / m_columnScale));
}

// Builds rows 0 to n-1, or none. The rows are recorded as shown, and the model is told only when
// they differ from its highlight.
void Win32DialogWindow::ListSelectionOfAll(ListViewModel& list, bool selected)
{
    std::vector<int> rows;
    if (selected) {
        rows.resize(static_cast<std::size_t>(list.GetItemCount()));
        for (std::size_t row = 0; row < rows.size(); ++row)
            rows[row] = static_cast<int>(row);
    }
    m_shownHighlight[list.id()] = rows;
    if (rows != SelectedRows(list))
        list.UserSetHighlight(rows);
}

// The control's rows are recorded as shown, so ShowList will not set them back on the control.
void Win32DialogWindow::ListSelectionFromControl(ListViewModel& list, HWND control)
{
    const std::vector<int> rows = SelectedRows(control);
    m_shownHighlight[list.id()] = rows;
    if (rows != SelectedRows(list))
        list.UserSetHighlight(rows);
}

// Changes are ignored while no window exists and for negative ids. The columns flag is ORed in, so
// once set it stays set until the next flush. One posted message serves every change until it is
// handled.
void Win32DialogWindow::ModelChanged(ControlModel& model, ModelChange change, int)
{
    if (!m_hwnd || model.id() < 0)
        return;
    m_dirty[model.id()] |= change == ModelChange::Columns;
    if (!m_flushPosted) {
        m_flushPosted = true;
        ::PostMessageW(m_hwnd, kFlushMessage, 0, 0);
    }
}

// m_dirty is swapped out first, so changes made while drawing collect for the next flush instead
// of changing the map being walked. After drawing, the box ends with the model's result if the
// dialog has closed.
void Win32DialogWindow::Flush()
{
    if (!m_hwnd)
        return;
    std::map<int, bool> dirty;
    dirty.swap(m_dirty);
    for (const auto& [id, columns] : dirty) {
        if (ControlModel* model = m_dialog.GetDlgItem(id)) {
            if (auto* list = dynamic_cast<ListViewModel*>(model))
                ShowList(*list, Item(id), columns);
            else
                ShowControl(*model, false);
        }
    }
    if (!m_dialog.is_open())
        ::EndDialog(m_hwnd, m_dialog.modal_result());
}

// Equal text is not set again. m_applying covers the EN_CHANGE that setting the text would raise.
void Win32DialogWindow::SetControlText(HWND control, const CString& text)
{
    const std::wstring wide = Wide(text.view());
    if (WindowText(control) == wide)
        return;
    ++m_applying;
    ::SetWindowTextW(control, wide.c_str());
    --m_applying;
}

// The enabled state is synced before m_applying is raised. A full show also rebuilds a list's
// columns.
void Win32DialogWindow::ShowControl(ControlModel& model, bool full)
{
    HWND control = Item(model.id());
    if (!control)
        return;
    if ((::IsWindowEnabled(control) != FALSE) != model.enabled())
        ::EnableWindow(control, model.enabled() ? TRUE : FALSE);
    ++m_applying;
    switch (model.kind()) {
    case ControlKind::ComboBox:
    case ControlKind::ListBox: {
        auto& items = static_cast<ItemListModel&>(model);
        const bool combo = model.kind() == ControlKind::ComboBox;
        // The items are rebuilt only when they differ, so unchanged contents keep their state.
        if (ItemsDiffer(items, control, combo ? CB_GETCOUNT : LB_GETCOUNT, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                        combo ? CB_GETLBTEXT : LB_GETTEXT)) {
            ::SendMessageW(control, combo ? CB_RESETCONTENT : LB_RESETCONTENT, 0, 0);
            for (int i = 0; i < items.GetCount(); ++i)
                ::SendMessageW(control, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(Wide(items.item(i).view()).c_str()));
        }
        // The selection is synced separately, so it is applied after any rebuild.
        if (static_cast<int>(::SendMessageW(control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0)) != items.GetCurSel())
            ::SendMessageW(control, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(items.GetCurSel()), 0);
        break;
    }
    case ControlKind::ListView:
        ShowList(static_cast<ListViewModel&>(model), control, full);
        break;
    case ControlKind::Progress: {
        const auto& progress = static_cast<const ProgressModel&>(model);
        ::SendMessageW(control, PBM_SETRANGE32, static_cast<WPARAM>(progress.lower()), progress.upper());
        ::SendMessageW(control, PBM_SETPOS, static_cast<WPARAM>(progress.position()), 0);
        break;
    }
    case ControlKind::RichEdit: {
        const auto& rich = static_cast<const RichEditModel&>(model);
        ::SendMessageW(control, EM_SETEVENTMASK, 0, ENM_CHANGE);
        ::SendMessageW(control, EM_SETBKGNDCOLOR, rich.uses_system_colour() ? TRUE : FALSE, rich.background());
        SetControlText(control, model.text());
        break;
    }
    case ControlKind::Icon:
        break;
    default:
        SetControlText(control, model.text());
        break;
    }
    --m_applying;
}

// Only the check-box and full-row-select styles come from the model; double buffering is always
// on.
void Win32DialogWindow::ShowList(ListViewModel& list, HWND control, bool columns)
{
    if (!control)
        return;
    ++m_applying;
    if (columns)
        ShowColumns(list, control);
    const DWORD shown = LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT;
    ::SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE, shown | LVS_EX_DOUBLEBUFFER,
                   (list.GetExtendedStyle() & shown) | LVS_EX_DOUBLEBUFFER);
    // A locked list stays as it was drawn until it is unlocked, which resets it.
    if (!list.locked()) {
        // The item count is set only when it differs, and LVSICF_NOSCROLL keeps the scroll
        // position.
        if (static_cast<int>(::SendMessageW(control, LVM_GETITEMCOUNT, 0, 0)) != list.GetItemCount())
            ::SendMessageW(control, LVM_SETITEMCOUNT, static_cast<WPARAM>(list.GetItemCount()), LVSICF_NOSCROLL);
        // The control is asked for its highlight only when it may differ from
        // what was last shown or read: each row it reports costs a notification.
        const std::vector<int> wanted = SelectedRows(list);
        const auto last = m_shownHighlight.find(list.id());
        if (last == m_shownHighlight.end() || last->second != wanted) {
            m_shownHighlight[list.id()] = wanted;
            WithoutRedraw(control, [&] {
                LVITEMW clear{};
                clear.stateMask = LVIS_SELECTED;
                ::SendMessageW(control, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&clear));
                LVITEMW select{};
                select.stateMask = LVIS_SELECTED;
                select.state = LVIS_SELECTED;
                for (int row : wanted)
                    ::SendMessageW(control, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                                   reinterpret_cast<LPARAM>(&select));
                return LRESULT{0};
            });
        }
        ::InvalidateRect(control, nullptr, FALSE);
    }
    --m_applying;
}

// Compares the column count, then each column's alignment and title; widths are not compared.
bool Win32DialogWindow::ColumnsMatch(const ListViewModel& list, HWND control) const
{
    HWND header = reinterpret_cast<HWND>(::SendMessageW(control, LVM_GETHEADER, 0, 0));
    if (!header || static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) != list.GetColumnCount())
        return false;
    for (int i = 0; i < list.GetColumnCount(); ++i) {
        wchar_t title[256] = {};
        LVCOLUMNW lv{};
        lv.mask = LVCF_FMT | LVCF_TEXT;
        lv.pszText = title;
        lv.cchTextMax = static_cast<int>(std::size(title));
        if (::SendMessageW(control, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&lv)) == FALSE)
            return false;
        const ListColumn& column = list.column(i);
        if ((lv.fmt & LVCFMT_JUSTIFYMASK) != (column.format & LVCFMT_JUSTIFYMASK) ||
            std::wstring_view(title) != Wide(column.title.view()))
            return false;
    }
    return true;
}

void Win32DialogWindow::ShowColumns(const ListViewModel& list, HWND control)
{
    // Widths alone are set where only they changed, so that a column the
    // user is dragging is not made anew under the mouse.
    if (ColumnsMatch(list, control)) {
        for (int i = 0; i < list.GetColumnCount(); ++i) {
            const int shown = static_cast<int>(::SendMessageW(control, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
            // Widths are compared in model units, so a shown width that rounds back to the model's
            // is left alone.
            if (ModelWidth(shown) == list.column(i).width)
                continue;
            const int wanted = ColumnWidthShown(control, list.column(i));
            if (shown != wanted)
                ::SendMessageW(control, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), wanted);
        }
        return;
    }
    // Column 0 is deleted until the deletion fails, which leaves no columns.
    while (::SendMessageW(control, LVM_DELETECOLUMN, 0, 0) != FALSE) {
    }
    for (int i = 0; i < list.GetColumnCount(); ++i) {
        const ListColumn& column = list.column(i);
        std::wstring title = Wide(column.title.view());
        LVCOLUMNW lv{};
        lv.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
        lv.fmt = column.format;
        lv.cx = ColumnWidthShown(control, column);
        lv.pszText = title.data();
        // iSubItem is the model's column index, which is what LVN_GETDISPINFOW passes back to
        // ItemView.
        lv.iSubItem = i;
        ::SendMessageW(control, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&lv));
    }
}
