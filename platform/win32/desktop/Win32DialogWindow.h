#pragma once
// One framework dialog shown as a dialog box of the system. The controls show
// the models' state; what the user does reaches the models as the user's
// calls, and the dialog's handlers run from there. Model changes are gathered
// and drawn once per command.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/controls/ListViewModel.h"
#include "platform/framework/Dialog.h"
#include "platform/win32/desktop/Win32Controls.h"

class Win32DialogWindow final : public ControlObserver {
public:
    // programIcon: what an icon control shows when the dialog has set no icon.
    Win32DialogWindow(CDialog& dialog, HICON programIcon);
    ~Win32DialogWindow() override;
    Win32DialogWindow(const Win32DialogWindow&) = delete;
    Win32DialogWindow& operator=(const Win32DialogWindow&) = delete;

    // DialogBoxIndirectParamW over the dialog's template; the dialog's result,
    // or -1 when the window could not be made.
    int RunModal(HWND owner);
    HWND hwnd() const { return m_hwnd; }

    void ModelChanged(ControlModel& model, ModelChange change, int row) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void InitControls();
    void Command(int id, UINT code, HWND control);
    LRESULT Notify(const Win32NMHDR& header);
    LRESULT ListNotify(ListViewModel& list, const Win32NMHDR& header);
    void ListSelectionFromControl(ListViewModel& list, HWND control);
    // The control reported every row highlighted, or none.
    void ListSelectionOfAll(ListViewModel& list, bool selected);
    // Draws what changed since the last time; ends the box once the dialog has ended.
    void Flush();
    void ShowControl(ControlModel& model, bool full);
    void ShowList(ListViewModel& list, HWND control, bool columns);
    void ShowColumns(const ListViewModel& list, HWND control);
    // The control has the model's columns, whatever their widths.
    bool ColumnsMatch(const ListViewModel& list, HWND control) const;
    static LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR self);
    template <typename Work>
    LRESULT WithoutRedraw(HWND list, Work work);
    // LVM_SETITEMSTATE asked for a check image on row (-1: every row).
    void CheckFromMessage(int id, int row, UINT state);
    // The user resized a column by its header.
    void HeaderNotify(ListViewModel& list, const Win32NMHDR& header);
    // A column width of the model in the control's pixels, and back.
    int ShownWidth(int width) const;
    int ModelWidth(int shown) const;
    // What the control shows of a column: scaled, and room for its title.
    int ColumnWidthShown(HWND control, const ListColumn& column) const;
    void SetControlText(HWND control, const CString& text);
    HWND Item(int id) const { return ::GetDlgItem(m_hwnd, id); }
    void ShowIcons();
    // Gives each text that overflows its box a smaller font of its own.
    void FitTexts();
    // The system's icon of one of the program's, made once per dialog.
    Win32HICON SystemIcon(HICON icon);

    CDialog& m_dialog;
    HICON m_programIcon;
    HWND m_hwnd = nullptr;
    std::map<HICON, Win32HICON> m_icons;
    std::vector<HFONT> m_fonts;
    // Per list, the rows highlighted in the control as last set or read.
    std::map<int, std::vector<int>> m_shownHighlight;
    // Control ids whose model changed, with whether the list's columns did.
    std::map<int, bool> m_dirty;
    bool m_flushPosted = false;
    // While we set a control ourselves, what it reports is ours, not the user's.
    int m_applying = 0;
    std::wstring m_cellText;
    // The program's column widths are pixels of its font at 96 DPI; the
    // dialog's font is larger or smaller than that by this much.
    double m_columnScale = 1.0;
    // Nested changes of many rows: the list redraws once, after the outermost.
    int m_redrawHeld = 0;
};
