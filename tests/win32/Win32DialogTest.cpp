// The native desktop shows a framework dialog as a dialog box of the system:
// what is set through the system's messages reaches the models as the user's
// doing, and what the code sets in the models is what the controls show.
#include "platform/win32/desktop/Win32Controls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/framework/Dialog.h"
#include "platform/win32/WideText.h"
#include "platform/win32/desktop/Win32Desktop.h"
#include "platform/win32/desktop/Win32DialogTemplate.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

namespace {

// The template id that TestResources answers and TestDialog opens; for any other id FindDialog
// returns null and no template is found.
constexpr int kDialogId = 500;
// Control ids are shared by the template entries below and by every GetDlgItem call on the box, so
// a control is reached only if the two agree.
constexpr int kEdit = 100;
constexpr int kButton = 101;
constexpr int kCombo = 102;
constexpr int kListBox = 103;
constexpr int kList = 104;
constexpr int kRich = 105;
constexpr int kProgress = 106;

// Supplies one in-memory dialog template holding one control of each kind the tests drive; every
// string and icon request comes back empty or null.
class TestResources final : public ResourceProvider {
public:
    TestResources()
    {
        m_dialog.id = kDialogId;
        m_dialog.caption = "テスト";
        m_dialog.fontName = "MS UI Gothic";
        m_dialog.fontPoints = 9;
        m_dialog.cx = 300;
        m_dialog.cy = 220;
        // The order of this list is the tab order and the order of the box's children; index 3
        // below relies on the combo box being fourth, and the label's id of -1 keeps it out of id
        // lookups.
        m_dialog.controls = {
            MakeControl(ControlKind::Static, -1, "フォルダ", 7, 7, 60, 9),
            MakeControl(ControlKind::Edit, kEdit, "", 70, 5, 150, 14),
            MakeControl(ControlKind::Button, kButton, "参照", 225, 5, 60, 14),
            MakeControl(ControlKind::ComboBox, kCombo, "", 7, 24, 100, 60),
            MakeControl(ControlKind::ListBox, kListBox, "", 115, 24, 100, 30),
            MakeControl(ControlKind::ListView, kList, "", 7, 60, 286, 100),
            MakeControl(ControlKind::RichEdit, kRich, "", 7, 165, 100, 13),
            MakeControl(ControlKind::Progress, kProgress, "", 7, 185, 286, 6),
        };
        // Index 3 is the combo box above; these three items are what the drop-down test counts and
        // reads back, item 1 being "MB".
        m_dialog.controls[3].items = {"KB", "MB", "GB"};
    }
    // Only kDialogId yields a template, so only this one dialog can be opened through these
    // resources.
    const DialogTemplate* FindDialog(int id) const override { return id == kDialogId ? &m_dialog : nullptr; }
    // No test needs strings or icons, so each id gives an empty string and a null icon.
    CString LoadString(int) const override { return {}; }
    HICON LoadIcon(int) const override { return nullptr; }

private:
    DialogTemplate m_dialog;
};

// One command or notification the dialog received, as control id and notification code, so whole
// sequences can be compared with == against an expected list.
struct Seen {
    int id;
    UINT code;
    bool operator==(const Seen&) const = default;
};

class TestDialog final : public CDialog {
public:
    TestDialog() : CDialog(kDialogId) {}
    // Filled by DispatchEvent in arrival order; Run clears it once the box is first shown, so only
    // the test's own actions are recorded.
    std::vector<Seen> seen;

protected:
    // Runs the base setup, then fills the file list with two columns and three unchecked rows and
    // the memo list with one line, all through the models, so tests can check that model contents
    // reach the native controls.
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        auto* list = Control<ListViewModel>(kList);
        // Check boxes and full-row selection; the file-list test reads both bits back from the
        // native control.
        list->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        list->InsertColumn(0, "ファイル名", LVCFMT_LEFT, 120);
        list->InsertColumn(1, "KB", LVCFMT_RIGHT, 60);
        const char* names[] = {"譜面.txt", "b.iso", "c.csv"};
        const char* sizes[] = {"12", "4,096", "1"};
        // Each row gets its name, its size in column 1 and an explicit unchecked state; later
        // tests index rows 0 to 2.
        for (int row = 0; row < 3; ++row) {
            list->InsertItem(row, names[row]);
            list->SetItemText(row, 1, sizes[row]);
            list->SetCheck(row, FALSE);
        }
        Control<ListBoxModel>(kListBox)->InsertString(0, "メモ１");
        return TRUE;
    }
    // Records only Command and Notify events and returns false for every event; events of other
    // kinds are not recorded.
    bool DispatchEvent(Event& event) override
    {
        if (event.kind == EventKind::Command || event.kind == EventKind::Notify)
            seen.push_back(Seen{event.id, event.code});
        return false;
    }
};

// Runs the box's messages until none are waiting, as its own loop would.
void Pump(HWND dialog)
{
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // IsDialogMessageW takes the box's keyboard handling, Enter and Esc included; only
        // messages it does not take are translated and dispatched, as in a modal loop.
        if (!::IsDialogMessageW(dialog, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
}

// Reads a window's text into a 256-character buffer; longer text would be cut, which is enough for
// the short texts used here.
std::wstring Text(HWND control)
{
    wchar_t buffer[256] = {};
    ::SendMessageW(control, WM_GETTEXT, std::size(buffer), reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// LVM_GETITEMTEXTW fills the buffer named by pszText and cchTextMax; iSubItem 0 is the row's label
// and 1 the size column.
std::wstring CellText(HWND list, int row, int column)
{
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(std::size(buffer));
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// Shift as the thread's keyboard state has it, which is what the controls ask.
void HoldShift(bool down)
{
    BYTE keys[256] = {};
    ::GetKeyboardState(keys);
    // 0x80 is the high bit that marks a key as down in the state array; writing the whole array
    // back leaves every other key as it was.
    keys[VK_SHIFT] = down ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

// Asks the native list for the bits of one row's state under mask, for example LVIS_STATEIMAGEMASK
// for the check image or LVIS_SELECTED for the highlight.
UINT ItemState(HWND list, int row, UINT mask)
{
    return static_cast<UINT>(::SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask));
}

// Sends LVM_SETITEMSTATE as automation would; only bits in mask change, and a row of -1 applies
// the state to every row, which several tests rely on.
void SetItemState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item{};
    item.state = state;
    item.stateMask = mask;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// UTF-8 to UTF-16; input that does not convert becomes an empty wide string.
std::wstring W(const char* utf8)
{
    return WideFromUtf8(utf8).value_or(L"");
}

// Shows the dialog on the native desktop and runs check inside its modal
// run; the box is closed by its close box afterwards.
class NativeDialog : public ::testing::Test {
protected:
    // Both globals are installed before any dialog runs and removed in TearDown, so none is left
    // pointing at this fixture's members once they are destroyed.
    void SetUp() override
    {
        AfxSetResources(&m_resources);
        Desktop::SetCurrent(&m_desktop);
    }
    void TearDown() override
    {
        Desktop::SetCurrent(nullptr);
        AfxSetResources(nullptr);
    }
    // DoModal blocks until the box closes, so the check runs from the desktop's shown hook inside
    // the modal run, which then posts WM_CLOSE to end that run; the dialog's result is returned.
    int Run(const std::function<void(HWND)>& check)
    {
        bool ran = false;
        m_desktop.SetShownHook([&](CDialog&, void* window) {
            HWND box = static_cast<HWND>(window);
            // Handles what was queued while the box was being made, before the start's events are
            // cleared and the check runs.
            Pump(box);
            // What the dialog's own start sent is not the test's.
            m_dialog.seen.clear();
            check(box);
            ran = true;
            ::PostMessageW(box, WM_CLOSE, 0, 0);
        });
        const int result = m_dialog.DoModal();
        // False means the hook never fired, so the box was never shown and the check never ran.
        EXPECT_TRUE(ran);
        return result;
    }

    TestResources m_resources;
    Win32Desktop m_desktop;
    // Declared last, m_dialog is destroyed first, before the desktop and resources it was shown
    // with.
    TestDialog m_dialog;
};

TEST_F(NativeDialog, TheCloseBoxEndsTheModalRunAsCancel)
{
    EXPECT_EQ(Run([](HWND box) { EXPECT_TRUE(::IsWindowVisible(box)); }), IDCANCEL);
    // The dialog reports itself closed once DoModal has returned.
    EXPECT_FALSE(m_dialog.is_open());
}

// label becomes the generated test's name suffix; result is what DoModal must return after the
// key.
struct KeyCase {
    const char* label;
    WPARAM key;
    int result;
};

class KeysOfTheBox : public NativeDialog, public ::testing::WithParamInterface<KeyCase> {};

// Enter and Esc typed in an edit go through the system's dialog manager to
// the framework: Esc cancels, Enter with no default button is the dialog's OnOK.
TEST_P(KeysOfTheBox, ReachTheFramework)
{
    const KeyCase& c = GetParam();
    EXPECT_EQ(Run([&](HWND box) {
                  // Focus goes to the edit and the key is posted, not sent, so Pump passes it
                  // through IsDialogMessageW, which turns Enter and Esc into the box's commands.
                  HWND edit = ::GetDlgItem(box, kEdit);
                  ::SetFocus(edit);
                  ::PostMessageW(edit, WM_KEYDOWN, c.key, 0);
                  Pump(box);
                  // The dialog is already closed here, before Run posts its own WM_CLOSE, so the
                  // result comes from the key alone.
                  EXPECT_FALSE(m_dialog.is_open());
              }),
              c.result);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeysOfTheBox,
                         ::testing::Values(KeyCase{"escape", VK_ESCAPE, IDCANCEL}, KeyCase{"enter", VK_RETURN, IDOK}),
                         [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.label); });

// typingSends is the exact list of events expected after the text is set through the native
// control.
struct TextCase {
    const char* label;
    int id;
    const char* text;
    std::vector<Seen> typingSends;
};

class TextsBothWays : public NativeDialog, public ::testing::WithParamInterface<TextCase> {};

// What the user types reaches the model with EN_CHANGE; what the code sets
// is shown, and setting it by code starts no handler.
TEST_P(TextsBothWays, ThroughTheControlAndThroughTheModel)
{
    const TextCase& c = GetParam();
    Run([&](HWND box) {
        HWND control = ::GetDlgItem(box, c.id);
        ASSERT_NE(control, nullptr);
        const std::wstring typed = W(c.text);
        ::SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        Pump(box);
        ControlModel* model = m_dialog.GetDlgItem(c.id);
        EXPECT_EQ(model->text(), CString(c.text));
        EXPECT_EQ(m_dialog.seen, c.typingSends);

        m_dialog.seen.clear();
        // The appended "2" makes the new text differ from the old, so a control left unchanged
        // fails; AllowCallback::No means no handler may see the change, which the empty seen list
        // then confirms.
        model->set_text(CString(std::string(c.text) + "2"), AllowCallback::No);
        Pump(box);
        EXPECT_EQ(Text(control), typed + L"2");
        EXPECT_TRUE(m_dialog.seen.empty());
    });
}

// Both cases expect the shown text to become the typed text plus a trailing 2 once the model is
// set.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextsBothWays,
    ::testing::Values(TextCase{"edit", kEdit, "C:\\\xE8\xAD\x9C\\\xE2\x99\xAB", {{kEdit, EN_CHANGE}}},
                      // A rich edit reports changes only when asked to.
                      TextCase{"rich", kRich, "-1,024 KB", {}}),
    [](const ::testing::TestParamInfo<TextCase>& param) { return std::string(param.param.label); });

TEST_F(NativeDialog, AClickOfTheButtonReachesTheDialog)
{
    Run([&](HWND box) {
        ::SendMessageW(::GetDlgItem(box, kButton), BM_CLICK, 0, 0);
        Pump(box);
        EXPECT_EQ(m_dialog.seen, (std::vector<Seen>{{kButton, BN_CLICKED}}));
    });
}

TEST_F(NativeDialog, TheDropDownShowsItsItemsAndTheUsersPick)
{
    Run([&](HWND box) {
        HWND combo = ::GetDlgItem(box, kCombo);
        // The three items come from the template's item list, not from code in OnInitDialog.
        ASSERT_EQ(::SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
        wchar_t item[16] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
        EXPECT_EQ(std::wstring(item), L"MB");
        // A pick: the selection, then the notification the control sends for it.
        ::SendMessageW(combo, CB_SETCURSEL, 2, 0);
        ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(kCombo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        Pump(box);
        // Index 2 is "GB", the last of the template's items.
        EXPECT_EQ(m_dialog.Control<ComboBoxModel>(kCombo)->GetCurSel(), 2);
        EXPECT_EQ(m_dialog.seen, (std::vector<Seen>{{kCombo, CBN_SELCHANGE}}));
        // The code's choice is shown without a notification.
        m_dialog.seen.clear();
        m_dialog.Control<ComboBoxModel>(kCombo)->SetCurSel(0);
        Pump(box);
        EXPECT_EQ(::SendMessageW(combo, CB_GETCURSEL, 0, 0), 0);
        EXPECT_TRUE(m_dialog.seen.empty());
        // The memo list holds the one line OnInitDialog inserted through its model.
        HWND memos = ::GetDlgItem(box, kListBox);
        EXPECT_EQ(::SendMessageW(memos, LB_GETCOUNT, 0, 0), 1);
    });
}

TEST_F(NativeDialog, TheFileListShowsTheModelsRowsAndChecks)
{
    Run([&](HWND box) {
        HWND list = ::GetDlgItem(box, kList);
        auto* model = m_dialog.Control<ListViewModel>(kList);
        ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
        // Each cell shown must equal the model's text converted to UTF-16; the streamed row and
        // column name a failing cell.
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 2; ++column)
                EXPECT_EQ(CellText(list, row, column), W(model->ItemText(row, column).c_str())) << row << column;
        }
        // State image 1 is the unchecked box and 2 the checked one under the check-box style; row
        // 0 was set unchecked in OnInitDialog.
        EXPECT_EQ(ItemState(list, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
        model->SetCheck(2, TRUE);
        Pump(box);
        EXPECT_EQ(ItemState(list, 2, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
        // Only the two bits set in OnInitDialog are compared, since the control may carry other
        // extended styles too.
        const DWORD style = static_cast<DWORD>(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        EXPECT_EQ(style & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT), DWORD{LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT});
    });
}

TEST_F(NativeDialog, TheUsersHighlightAndSpaceReachTheModel)
{
    Run([&](HWND box) {
        HWND list = ::GetDlgItem(box, kList);
        auto* model = m_dialog.Control<ListViewModel>(kList);
        // Row 1 is selected and focused on the native control, as the user would, and the model
        // must show it after the queue is pumped.
        SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        Pump(box);
        EXPECT_EQ(model->GetItemState(1, LVIS_SELECTED), UINT{LVIS_SELECTED});
        // Only row 1 is highlighted, so the model counts exactly one.
        EXPECT_EQ(model->GetSelectedCount(), 1);
        m_dialog.seen.clear();
        ::SetFocus(list);
        ::SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0);
        ::SendMessageW(list, WM_KEYUP, VK_SPACE, 0);
        Pump(box);
        EXPECT_EQ(model->GetCheck(1), TRUE);
        // Space toggles only the focused row, row 1; row 0 stays unchecked.
        EXPECT_EQ(model->GetCheck(0), FALSE);
        EXPECT_EQ(ItemState(list, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
        // At least one LVN_ITEMCHANGED from the list must have reached the dialog; other events
        // may come with it.
        EXPECT_NE(std::find(m_dialog.seen.begin(), m_dialog.seen.end(), Seen{kList, LVN_ITEMCHANGED}),
                  m_dialog.seen.end());
        // The code's highlight is what the control shows.
        model->UserSetHighlight({0, 2});
        Pump(box);
        EXPECT_EQ(ItemState(list, 0, LVIS_SELECTED), UINT{LVIS_SELECTED});
        EXPECT_EQ(ItemState(list, 1, LVIS_SELECTED), 0u);
        EXPECT_EQ(ItemState(list, 2, LVIS_SELECTED), UINT{LVIS_SELECTED});
    });
}

// A check image set by message (automation, a screen reader) is the user's
// check of the row, on one row or on all; a highlight sent with it still holds.
TEST_F(NativeDialog, ACheckImageSetByMessageIsTheUsersCheck)
{
    Run([&](HWND box) {
        HWND list = ::GetDlgItem(box, kList);
        auto* model = m_dialog.Control<ListViewModel>(kList);
        // A row of -1 means every row; checks holds the expected check of rows 0 to 2 after the
        // step.
        struct Step {
            int row;
            UINT state;
            UINT mask;
            std::vector<BOOL> checks;
        };
        // The steps build on each other: the second repeats the first and must change nothing, the
        // fourth unchecks row 1 while highlighting it, and the last targets row 7, beyond the
        // three rows, leaving every row as it was.
        const Step steps[] = {
            {2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, {FALSE, FALSE, TRUE}},
            {2, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, {FALSE, FALSE, TRUE}},
            {-1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, {TRUE, TRUE, TRUE}},
            {1, INDEXTOSTATEIMAGEMASK(1) | LVIS_SELECTED, LVIS_STATEIMAGEMASK | LVIS_SELECTED, {TRUE, FALSE, TRUE}},
            {-1, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK, {FALSE, FALSE, FALSE}},
            {7, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, {FALSE, FALSE, FALSE}},
        };
        for (const Step& step : steps) {
            m_dialog.seen.clear();
            std::vector<BOOL> before;
            for (int row = 0; row < 3; ++row)
                before.push_back(model->GetCheck(row));
            SetItemState(list, step.row, step.state, step.mask);
            Pump(box);
            for (int row = 0; row < 3; ++row) {
                EXPECT_EQ(model->GetCheck(row), step.checks[static_cast<std::size_t>(row)])
                    << "row " << row << " after setting row " << step.row;
                EXPECT_EQ(ItemState(list, row, LVIS_STATEIMAGEMASK),
                          INDEXTOSTATEIMAGEMASK(step.checks[static_cast<std::size_t>(row)] ? 2 : 1));
            }
            // A notification is expected exactly when some check changed; for the repeated second
            // step both lists are {FALSE, FALSE, TRUE}, so none may be sent.
            const bool changed = before != step.checks;
            EXPECT_EQ(std::find(m_dialog.seen.begin(), m_dialog.seen.end(), Seen{kList, LVN_ITEMCHANGED}) !=
                          m_dialog.seen.end(),
                      changed)
                << "row " << step.row;
        }
        // The LVIS_SELECTED sent with the fourth step's uncheck still holds in the model and the
        // control after all later steps.
        EXPECT_EQ(model->GetItemState(1, LVIS_SELECTED), UINT{LVIS_SELECTED});
        EXPECT_EQ(ItemState(list, 1, LVIS_SELECTED), UINT{LVIS_SELECTED});
    });
}

// The program's column widths are for its font at 96 DPI: the control shows
// them scaled by the font the dialog got, and a width the user drags reaches
// the model in the same measure.
TEST_F(NativeDialog, ColumnWidthsFollowTheDialogsFontBothWays)
{
    Run([&](HWND box) {
        HWND list = ::GetDlgItem(box, kList);
        auto* model = m_dialog.Control<ListViewModel>(kList);
        // Eight vertical dialog units are the height of the box's font, so mapping them gives that
        // height in pixels in line.bottom.
        Win32RECT line{0, 0, 0, 8};
        ::MapDialogRect(box, &line);
        const DialogTemplate* t = m_resources.FindDialog(kDialogId);
        ASSERT_NE(t, nullptr);
        // Shown font height over the template's designed one; for example 16 pixels against 13
        // gives a scale near 1.23, so the model's 120 shows as about 148 pixels.
        const double scale = static_cast<double>(line.bottom) / DesignedFontHeight(*t);
        // Within one pixel, since the control holds whole pixels.
        EXPECT_NEAR(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 120 * scale, 1.0);
        model->SetColumnWidth(1, 90);
        Pump(box);
        EXPECT_NEAR(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 90 * scale, 1.0);
        // The user drags the first column's divider 40 pixels to the right.
        HWND header = reinterpret_cast<HWND>(::SendMessageW(list, LVM_GETHEADER, 0, 0));
        Win32RECT first{};
        ::SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
        // The vertical middle of the first header item, so the press at its right edge lands on
        // the divider.
        const int y = (first.top + first.bottom) / 2;
        const int shownBefore = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
        ::SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.right, y));
        ::SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(first.right + 20, y));
        ::SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(first.right + 40, y));
        ::SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(first.right + 40, y));
        Pump(box);
        const int shownAfter = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
        // The shown width grows by exactly the 40 pixels dragged.
        EXPECT_EQ(shownAfter, shownBefore + 40);
        // The model keeps the unscaled width: shown pixels over scale, rounded, so for example 188
        // pixels at scale 1.23 give 153.
        EXPECT_EQ(model->GetColumnWidth(0), static_cast<int>(std::lround(shownAfter / scale)));
        // Dragging the first column leaves the second column's model width at the 90 the code set.
        EXPECT_EQ(model->GetColumnWidth(1), 90);
    });
}

// Every row highlighted or none at once (Ctrl+A, a click on empty space):
// the model follows, and a highlight the code sets afterwards still shows
// although the window no longer asks the control after each command.
TEST_F(NativeDialog, AHighlightOfEveryRowOrNoneReachesTheModel)
{
    Run([&](HWND box) {
        HWND list = ::GetDlgItem(box, kList);
        auto* model = m_dialog.Control<ListViewModel>(kList);
        // model is the rows the model reports as highlighted, in order; control is the expected
        // LVIS_SELECTED bit of rows 0 to 2 in the native list.
        struct Step {
            const char* label;
            std::function<void()> act;
            std::vector<int> model;
            std::vector<UINT> control;
        };
        // Each step starts from the previous one's state: after Shift+End from row 0 the focus is
        // on row 2, so Up leaves only row 1 highlighted, and the Shift-click then extends from row
        // 1 to row 2.
        const Step steps[] = {
            {"all by the control",
             [&] { SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED); },
             {0, 1, 2},
             {LVIS_SELECTED, LVIS_SELECTED, LVIS_SELECTED}},
            {"a command after it",
             [&] { model->SetCheck(0, TRUE); },
             {0, 1, 2},
             {LVIS_SELECTED, LVIS_SELECTED, LVIS_SELECTED}},
            {"none by the control", [&] { SetItemState(list, -1, 0, LVIS_SELECTED); }, {}, {0, 0, 0}},
            {"one by the code", [&] { model->UserSetHighlight({1}); }, {1}, {0, LVIS_SELECTED, 0}},
            {"all again by the control",
             [&] { SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED); },
             {0, 1, 2},
             {LVIS_SELECTED, LVIS_SELECTED, LVIS_SELECTED}},
            {"the same one by the code", [&] { model->UserSetHighlight({1}); }, {1}, {0, LVIS_SELECTED, 0}},
            {"a range by Shift+End",
             [&] {
                 // Focus and selection mark on row 0 make it the anchor that Shift+End extends
                 // from.
                 SetItemState(list, 0, LVIS_FOCUSED, LVIS_FOCUSED);
                 ::SendMessageW(list, LVM_SETSELECTIONMARK, 0, 0);
                 // The list reads Shift from the thread's keyboard state, so it is set around the
                 // key and cleared afterwards so that later steps see it up.
                 HoldShift(true);
                 ::SendMessageW(list, WM_KEYDOWN, VK_END, 0);
                 ::SendMessageW(list, WM_KEYUP, VK_END, 0);
                 HoldShift(false);
             },
             {0, 1, 2},
             {LVIS_SELECTED, LVIS_SELECTED, LVIS_SELECTED}},
            {"one row by a key",
             [&] {
                 ::SendMessageW(list, WM_KEYDOWN, VK_UP, 0);
                 ::SendMessageW(list, WM_KEYUP, VK_UP, 0);
             },
             {1},
             {0, LVIS_SELECTED, 0}},
            {"a range by Shift and a click",
             [&] {
                 Win32RECT last{};
                 // LVM_GETITEMRECT reads on input from left which part of the row to measure;
                 // LVIR_LABEL asks for the label's rectangle.
                 last.left = LVIR_LABEL;
                 ::SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&last));
                 // Four pixels into row 2's label at its vertical middle, so the click lands on
                 // that row.
                 const LPARAM at = MAKELPARAM(last.left + 4, (last.top + last.bottom) / 2);
                 HoldShift(true);
                 ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at);
                 ::PostMessageW(list, WM_LBUTTONUP, MK_SHIFT, at);
                 // The posted click must be handled here while Shift is still down, or the list
                 // would see Shift as up.
                 Pump(box);
                 HoldShift(false);
             },
             {1, 2},
             {0, LVIS_SELECTED, LVIS_SELECTED}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.label);
            step.act();
            Pump(box);
            std::vector<int> highlighted;
            // Walking from -1 with LVNI_SELECTED visits the model's highlighted rows in order
            // until a negative value ends it.
            for (int row = model->GetNextItem(-1, LVNI_SELECTED); row >= 0;
                 row = model->GetNextItem(row, LVNI_SELECTED))
                highlighted.push_back(row);
            EXPECT_EQ(highlighted, step.model);
            for (int row = 0; row < 3; ++row)
                EXPECT_EQ(ItemState(list, row, LVIS_SELECTED), step.control[static_cast<std::size_t>(row)]) << row;
            // Drawing held off for a change of many rows is given back: the
            // list marks a row it is asked to redraw.
            ::ValidateRect(list, nullptr);
            ::SendMessageW(list, LVM_REDRAWITEMS, 0, 0);
            // ValidateRect cleared any pending area first, so a nonzero update rectangle can only
            // come from the LVM_REDRAWITEMS just sent.
            EXPECT_NE(::GetUpdateRect(list, nullptr, FALSE), FALSE);
        }
    });
}

TEST_F(NativeDialog, TheBarAndTheRichEditsColourFollowTheirModels)
{
    Run([&](HWND box) {
        auto* bar = m_dialog.Control<ProgressModel>(kProgress);
        // With range 0 to 200 the bar's position of 150 is three quarters full.
        bar->SetRange(0, 200);
        bar->SetPos(150);
        auto* rich = m_dialog.Control<RichEditModel>(kRich);
        rich->SetBackgroundColor(false, RGB(255, 200, 200));
        Pump(box);
        HWND progress = ::GetDlgItem(box, kProgress);
        EXPECT_EQ(::SendMessageW(progress, PBM_GETPOS, 0, 0), 150);
        // PBM_GETRANGE with FALSE answers the upper limit of the range.
        EXPECT_EQ(::SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 200);
        // Setting a colour answers the one it replaces.
        const LRESULT shown = ::SendMessageW(::GetDlgItem(box, kRich), EM_SETBKGNDCOLOR, FALSE, RGB(255, 200, 200));
        // The colour sent equals the one the model set, so the one it replaces must be that colour
        // too.
        EXPECT_EQ(static_cast<COLORREF>(shown), RGB(255, 200, 200));
    });
}

// label names the generated test; templateId selects one of the program's own dialog templates.
struct TemplateCase {
    const char* label;
    int templateId;
};

class ProgramTemplates : public ::testing::TestWithParam<TemplateCase> {};

// Each of the program's templates makes a box whose controls are the
// template's, in its order (the tab order), of their classes and at the
// places its dialog units give with its font.
TEST_P(ProgramTemplates, MakeBoxesOfTheirControlsInDialogUnits)
{
    const TemplateCase& c = GetParam();
    // Not the fixture: this test installs the program's own resources and a desktop made with
    // IDR_MAINFRAME, and removes both at its end.
    AfxSetResources(&ProgramResources());
    Win32Desktop desktop(IDR_MAINFRAME);
    Desktop::SetCurrent(&desktop);
    CDialog dialog(c.templateId);
    bool ran = false;
    desktop.SetShownHook([&](CDialog& shown, void* window) {
        HWND box = static_cast<HWND>(window);
        const DialogTemplate& t = *shown.dialog_template();
        // The template's whole size in dialog units, mapped to pixels, must equal the client area
        // of the box.
        Win32RECT size{0, 0, t.cx, t.cy};
        ::MapDialogRect(box, &size);
        Win32RECT client{};
        ::GetClientRect(box, &client);
        EXPECT_EQ(client.right, size.right);
        EXPECT_EQ(client.bottom, size.bottom);
        // The box fits the work area of its screen, and its size is the one
        // the font was chosen by.
        Win32RECT frame{};
        ::GetWindowRect(box, &frame);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
        EXPECT_GE(frame.left, monitor.rcWork.left);
        EXPECT_GE(frame.top, monitor.rcWork.top);
        EXPECT_LE(frame.right, monitor.rcWork.right);
        EXPECT_LE(frame.bottom, monitor.rcWork.bottom);
        // The outer size must be the one computed for the font FittingFontPoints picks for this
        // template.
        const PixelSize chosen = DialogPixelSize(t, FittingFontPoints(t, nullptr));
        EXPECT_EQ(frame.right - frame.left, chosen.cx);
        EXPECT_EQ(frame.bottom - frame.top, chosen.cy);
        // Children are walked in z-order alongside the template's controls, so the box must hold
        // them in the template's order and number.
        HWND child = ::GetWindow(box, GW_CHILD);
        for (const ControlTemplate& control : t.controls) {
            ASSERT_NE(child, nullptr) << control.text.c_str();
            wchar_t className[64] = {};
            ::GetClassNameW(child, className, static_cast<int>(std::size(className)));
            // lstrcmpiW, since window class names are compared without regard to case.
            EXPECT_EQ(::lstrcmpiW(className, ControlClassName(control.kind)), 0) << control.text.c_str();
            // The system maps the place and the size each on its own.
            Win32RECT place{control.x, control.y, control.cx, control.cy};
            ::MapDialogRect(box, &place);
            Win32RECT shownPlace{};
            ::GetWindowRect(child, &shownPlace);
            ::MapWindowPoints(nullptr, box, reinterpret_cast<Win32POINT*>(&shownPlace), 2);
            // MapWindowPoints moved the screen rectangle into the box's client coordinates, so
            // left and top compare directly with the mapped place.
            EXPECT_EQ(shownPlace.left, place.left) << control.text.c_str();
            EXPECT_EQ(shownPlace.top, place.top) << control.text.c_str();
            // An icon control takes the size of its icon.
            if (control.kind != ControlKind::Icon) {
                // place.right holds the mapped width, not a right edge, because cx was put in
                // right before mapping.
                EXPECT_EQ(shownPlace.right - shownPlace.left, place.right) << control.text.c_str();
            }
            // Controls with a negative id, such as an unnumbered label, are not checked by id.
            if (control.id >= 0) {
                EXPECT_EQ(::GetDlgCtrlID(child), control.id);
            }
            // The program's icon where the template has an icon.
            if (control.kind == ControlKind::Icon) {
                // STM_GETICON answers the icon handle; zero would mean the control has no icon.
                EXPECT_NE(::SendMessageW(child, STM_GETICON, 0, 0), 0);
            }
            child = ::GetWindow(child, GW_HWNDNEXT);
        }
        // Once the template's controls are used up, no further child may remain.
        EXPECT_EQ(child, nullptr);
        ran = true;
        ::PostMessageW(box, WM_CLOSE, 0, 0);
    });
    // Closed by WM_CLOSE, so the modal run answers IDCANCEL.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(ran);
    Desktop::SetCurrent(nullptr);
    AfxSetResources(nullptr);
}

// A dialog no screen can hold gets the smallest font, not a smaller one; one
// that fits keeps its own.
TEST(FittingFontPoints, ShrinksOnlyWhatDoesNotFit)
{
    struct Case {
        const char* label;
        int cx, cy, points, expected;
    };
    // Both cases too big for any screen expect 5 points, from starting sizes of 10 and 12; the
    // small one keeps its 9.
    const Case cases[] = {
        {"small", 100, 50, 9, 9},
        {"taller than any screen", 300, 5000, 10, 5},
        {"wider than any screen", 8000, 50, 12, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DialogTemplate t;
        t.fontName = "MS UI Gothic";
        t.fontPoints = c.points;
        t.cx = c.cx;
        t.cy = c.cy;
        EXPECT_EQ(FittingFontPoints(t, nullptr), c.expected);
    }
}

// Each label becomes the generated test name; the ids are the program's main and about templates.
INSTANTIATE_TEST_SUITE_P(Program, ProgramTemplates,
                         ::testing::Values(TemplateCase{"main", IDD_PACKING_DIALOG},
                                           TemplateCase{"about", IDD_ABOUTBOX}),
                         [](const ::testing::TestParamInfo<TemplateCase>& param) {
                             return std::string(param.param.label);
                         });

} // namespace
