/*
 * Provides the dialogs that the window tests open, built in memory rather than loaded from files.
 * TestResources holds a main dialog with one control of each kind, a small nested dialog and a
 * 32×32 program icon, and hands them out by id; strings always come back empty. TestDialog routes
 * events through the kEvents table into handlers that only count or record what arrived, in public
 * fields the tests read back. Its OnInitDialog gives the list its six columns, adds an entry to
 * the system menu, sets the program icon and, on request, ends the dialog straight away.
 */
#include "tests/qt/QtTestDialog.h"

namespace {
// Short form of MakeControl, so the control lists below fit one control per line.
ControlTemplate C(ControlKind kind, int id, const char* text, int x, int y, int cx, int cy)
{
    return MakeControl(kind, id, text, x, y, cx, cy);
}
} // namespace

TestResources::TestResources()
{
    using K = ControlKind;
    m_main.id = kTestDialogId;
    m_main.caption = "試験ダイアログ";
    m_main.fontName = "MS UI Gothic";
    m_main.fontPoints = 10;
    m_main.cx = 300;
    m_main.cy = 220;
    m_main.minimizeBox = true;
    // Names the edit control by id as the folder drop target.
    m_main.folderDropEdit = kEditId;
    ControlTemplate combo = C(K::ComboBox, kComboId, "", 120, 20, 60, 60);
    combo.items = { "KB", "MB", "GB" };
    // Controls with no handler and no lookup use -1 as their id.
    m_main.controls = {
        C(K::Static, kStaticId, "フォルダを指定してください。", 5, 5, 200, 9),
        C(K::Edit, kEditId, "", 5, 20, 110, 14),
        combo,
        C(K::ListView, kListId, "", 5, 40, 290, 100),
        C(K::Button, kButtonId, "参照", 185, 20, 40, 14),
        C(K::RichEdit, kRichEditId, "", 5, 145, 60, 13),
        C(K::Progress, kProgressId, "", 5, 162, 290, 6),
        C(K::ListBox, kListBoxId, "", 70, 145, 100, 40),
        C(K::GroupBox, -1, "容量計算", 2, 142, 296, 50),
        C(K::Icon, -1, "", 260, 2, 20, 20),
        C(K::DefaultButton, IDOK, "OK", 180, 200, 50, 14),
        C(K::Button, IDCANCEL, "キャンセル", 240, 200, 55, 14),
    };

    m_nested.id = kNestedDialogId;
    m_nested.caption = "入れ子";
    m_nested.fontPoints = 9;
    m_nested.cx = 150;
    m_nested.cy = 60;
    m_nested.controls = {
        C(K::Static, -1, "入れ子のダイアログです。", 5, 5, 140, 9),
        C(K::DefaultButton, IDOK, "OK", 90, 40, 50, 14),
    };

    m_icon.id = kProgramIcon;
    // Fills all 32×32 pixels with one value, matching the 32×32 size that ToQImage expects.
    m_icon.pixels.assign(32 * 32, 0xFF2F7FD8u);
}

// Only the two dialog ids are known; any other id gives nullptr.
const DialogTemplate* TestResources::FindDialog(int id) const
{
    if (id == kTestDialogId)
        return &m_main;
    if (id == kNestedDialogId)
        return &m_nested;
    return nullptr;
}

// Every id gives an empty CString.
CString TestResources::LoadString(int) const
{
    return CString();
}

HICON TestResources::LoadIcon(int id) const
{
    // Hands out the address of m_icon as the HICON, which stays valid only while this
    // TestResources lives.
    return id == kProgramIcon ? &m_icon : nullptr;
}

// Maps each control id and notification code to its handler: button clicks, edit, combo and list
// box changes, the list's item-change and column-click notifications, system commands and
// painting.
const EventEntry<TestDialog> TestDialog::kEvents[] = {
    OnClicked(kButtonId, &TestDialog::OnButton),
    OnCommandEvent(kEditId, EN_CHANGE, &TestDialog::OnEditChange),
    OnCommandEvent(kComboId, CBN_SELCHANGE, &TestDialog::OnComboChange),
    OnCommandEvent(kListBoxId, LBN_SELCHANGE, &TestDialog::OnListBoxChange),
    OnNotifyEvent(kListId, LVN_ITEMCHANGED, &TestDialog::OnItemChanged),
    OnNotifyEvent(kListId, LVN_COLUMNCLICK, &TestDialog::OnColumnClick),
    OnSysCommandEvent(&TestDialog::OnSysCommand),
    OnPaintEvent(&TestDialog::OnPaint),
};

bool TestDialog::DispatchEvent(Event& event)
{
    return DispatchFromTable<TestDialog>(*this, kEvents, event);
}

BOOL TestDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Column setup is skipped when the dialog has no list control.
    if (ListViewModel* l = list()) {
        l->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        const char* titles[] = { "名前", "サイズ", "日時", "種類", "場所", "鍵" };
        // The zero width of the last column matches the width used in the adapter tests' column
        // helper.
        const int widths[] = { 120, 60, 80, 40, 100, 0 };
        for (int c = 0; c < 6; ++c)
            l->InsertColumn(c, titles[c], c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, widths[c]);
    }
    if (CMenu* menu = GetSystemMenu(FALSE)) {
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, kAboutCommand, "バージョン情報(&A)...");
    }
    if (const ResourceProvider* resources = AfxGetResources())
        SetIcon(resources->LoadIcon(kProgramIcon), TRUE);
    // The dialog closes with IDCANCEL from inside its own initialisation, yet the method still
    // returns TRUE.
    if (endDuringInit)
        EndDialog(IDCANCEL);
    return TRUE;
}

std::vector<NMLISTVIEW> TestDialog::CheckChanges() const
{
    std::vector<NMLISTVIEW> found;
    for (const NMLISTVIEW& change : itemChanges) {
        // XOR marks the bits that changed; only notifications whose state-image bits changed, that
        // is the check image, are kept.
        if ((change.uNewState ^ change.uOldState) & LVIS_STATEIMAGEMASK)
            found.push_back(change);
    }
    return found;
}

std::vector<NMLISTVIEW> TestDialog::SelectionChanges() const
{
    std::vector<NMLISTVIEW> found;
    for (const NMLISTVIEW& change : itemChanges) {
        if ((change.uNewState ^ change.uOldState) & LVIS_SELECTED)
            found.push_back(change);
    }
    return found;
}

void TestDialog::OnButton()
{
    ++clicks;
    if (onButton)
        onButton();
}

void TestDialog::OnEditChange()
{
    ++editChanges;
}

void TestDialog::OnComboChange()
{
    ++comboChanges;
}

void TestDialog::OnListBoxChange()
{
    ++listBoxChanges;
}

void TestDialog::OnItemChanged(NMHDR* header, LRESULT*)
{
    // Copies the whole NMLISTVIEW the header points to, so the record does not depend on that
    // pointer after the call.
    itemChanges.push_back(*reinterpret_cast<NMLISTVIEW*>(header));
}

void TestDialog::OnColumnClick(NMHDR* header, LRESULT*)
{
    columnClicks.push_back(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
}

void TestDialog::OnSysCommand(UINT id, LPARAM lParam)
{
    sysCommands.push_back(id);
    // The low four bits of the command id are masked off before comparing with SC_CLOSE; the about
    // command, and close when swallowClose is set, are recorded but not passed to
    // DefaultSysCommand.
    if (id == kAboutCommand || (swallowClose && (id & 0xFFF0) == SC_CLOSE))
        return;
    DefaultSysCommand(id, lParam);
}

void TestDialog::OnPaint()
{
    ++paints;
}
