// Redrawing a model change is never the user's input. A change made by code
// reaches the dialog only as the model itself reports it; the same change
// made by the user reaches it as the user's call reports it.
//
// A dialog ended by code hears nothing more, and its window learns of the end
// only at the next input; so a window that stays open after a redraw shows
// that the redraw handed no input on.
#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include "platform/qt/QtDialogWindow.h"
#include "tests/qt/QtTestDialog.h"

namespace {

// Each test gets a created TestDialog wrapped in a shown QtDialogWindow, with the test resources
// installed until TearDown.
class QtControlBindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AfxSetResources(&m_resources);
        ASSERT_TRUE(dialog.Create());
        window = std::make_unique<QtDialogWindow>(dialog);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window is destroyed before the resources are removed.
        window.reset();
        AfxSetResources(nullptr);
    }

    template <class W>
    W* Widget(int id) const
    {
        return qobject_cast<W*>(window->widget_for(id));
    }
    QTableView* View() const { return Widget<QTableView>(kListId); }
    ComboBoxModel* Combo() const { return dialog.Control<ComboBoxModel>(kComboId); }
    ListBoxModel* ListBox() const { return dialog.Control<ListBoxModel>(kListBoxId); }

    // Inserting at the front from the last index down leaves row r with text 行r. The change
    // records from filling are cleared.
    void AddRows(int count)
    {
        for (int i = count - 1; i >= 0; --i)
            dialog.list()->InsertItem(0, CString("行" + std::to_string(i)));
        dialog.itemChanges.clear();
    }
    // Clicks at the centre of the row's column-2 cell through the viewport, as a user's mouse
    // does.
    void ClickRow(int row)
    {
        QRect cell = View()->visualRect(View()->model()->index(row, 2));
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void ClickListBoxRow(int row)
    {
        QListWidget* list = Widget<QListWidget>(kListBoxId);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    // Rows whose whole row is selected in the view's selection model, in ascending order.
    std::vector<int> HighlightedRows() const
    {
        std::vector<int> rows;
        for (int row = 0; row < View()->model()->rowCount(); ++row) {
            if (View()->selectionModel()->isRowSelected(row, QModelIndex()))
                rows.push_back(row);
        }
        return rows;
    }

    TestResources m_resources;
    TestDialog dialog;
    std::unique_ptr<QtDialogWindow> window;
};

TEST_F(QtControlBindingTest, ATextSetByCodeIsNotTyping)
{
    QLineEdit* edit = Widget<QLineEdit>(kEditId);
    dialog.edit()->set_text("by code");
    EXPECT_EQ(edit->text(), QStringLiteral("by code"));
    // Code's set_text is reported once, by the model itself.
    EXPECT_EQ(dialog.editChanges, 1);  // the model's own, as for WM_SETTEXT

    // Moves the cursor to the end, so the typed "!" is appended to the text.
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("!"));
    EXPECT_EQ(dialog.edit()->text(), "by code!");
    EXPECT_EQ(dialog.editChanges, 2);

    // After EndDialog, code still updates the widget and the window stays open. The first
    // keystroke is the input that closes it.
    dialog.EndDialog(IDOK);
    dialog.edit()->set_text("after the end");
    EXPECT_EQ(edit->text(), QStringLiteral("after the end"));
    EXPECT_TRUE(window->isVisible());
    QTest::keyClicks(edit, QStringLiteral("x"));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtControlBindingTest, AComboPickByCodeIsNotTheUsersButTheUsersRepickIs)
{
    QComboBox* combo = Widget<QComboBox>(kComboId);
    Combo()->SetCurSel(1);
    EXPECT_EQ(combo->currentIndex(), 1);
    // The combo counts four items after the add, and the current index stays on item 1.
    Combo()->AddString("TB");
    EXPECT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->currentIndex(), 1);
    // Neither the pick nor the add by code is reported as the user's.
    EXPECT_EQ(dialog.comboChanges, 0);

    // Choosing the item already shown from the open list reports it again.
    combo->showPopup();
    // Return in the open list picks item 1 again, and the pick is reported even though nothing
    // changed.
    QTest::keyClick(combo->view(), Qt::Key_Return);
    EXPECT_EQ(dialog.comboChanges, 1);
    EXPECT_EQ(Combo()->GetCurSel(), 1);
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(dialog.comboChanges, 2);
    EXPECT_EQ(Combo()->GetCurSel(), 2);

    dialog.EndDialog(IDOK);
    Combo()->SetCurSel(0);
    Combo()->AddString("PB");
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_TRUE(window->isVisible());
    // A key press is the first input after the end, and it closes the window.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtControlBindingTest, AListBoxSelectionOrResetByCodeIsNotTheUsers)
{
    QListWidget* list = Widget<QListWidget>(kListBoxId);
    for (const char* memo : { "メモ1", "メモ2", "メモ3" })
        ListBox()->InsertString(-1, memo);
    ListBox()->SetCurSel(1);
    EXPECT_EQ(list->currentRow(), 1);
    // The items were メモ1, メモ2 and メモ3, with row 1 (メモ2) selected. Inserting at the front moves
    // メモ2, and the selection with it, to row 2.
    ListBox()->InsertString(0, "メモ0");  // the selection moves down with its item
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("メモ2"));
    ListBox()->ResetContent();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->currentRow(), -1);
    ListBox()->InsertString(-1, "メモA");
    ListBox()->InsertString(-1, "メモB");
    ListBox()->SetCurSel(0);
    // SetCurSel(-1) clears the selection altogether.
    ListBox()->SetCurSel(-1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_EQ(dialog.listBoxChanges, 0);

    ClickListBoxRow(1);
    EXPECT_EQ(dialog.listBoxChanges, 1);
    EXPECT_EQ(ListBox()->GetCurSel(), 1);
    ClickListBoxRow(1);  // the selected row again: reported all the same, as the platform's list box does
    EXPECT_EQ(dialog.listBoxChanges, 2);

    dialog.EndDialog(IDOK);
    ListBox()->SetCurSel(0);
    ListBox()->ResetContent();
    ListBox()->InsertString(-1, "メモC");
    ListBox()->InsertString(-1, "メモD");
    EXPECT_TRUE(window->isVisible());
    // The click is the first input since the end, so the window closes.
    ClickListBoxRow(1);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtControlBindingTest, AHighlightSetOrKeptByCodeIsNotTheUsers)
{
    AddRows(4);
    ListViewModel* list = dialog.list();
    // Rows 2 and 3 are highlighted and then row 3 is cleared: three calls, three notifications.
    list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    list->SetItemState(3, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(HighlightedRows(), (std::vector<int> { 2, 3 }));
    list->SetItemState(3, 0, LVIS_SELECTED);
    EXPECT_EQ(HighlightedRows(), (std::vector<int> { 2 }));
    EXPECT_EQ(dialog.SelectionChanges().size(), 3u);  // the model's own, one per call

    // Rows reordered or added keep the highlight with its row.
    for (int row = 0; row < 4; ++row)
        list->SetItemData(row, 3 - row);
    list->SortItems([](LPARAM a, LPARAM b) { return static_cast<int>(a - b); });
    EXPECT_EQ(HighlightedRows(), (std::vector<int> { 1 }));
    // An insert at the front pushes the highlight from row 1 to row 2. Inserting again while
    // updates are locked moves it on to row 3 once they are unlocked.
    list->InsertItem(0, "先頭");
    EXPECT_EQ(HighlightedRows(), (std::vector<int> { 2 }));
    list->LockUpdates();
    list->InsertItem(0, "固定中");
    list->UnlockUpdates();
    EXPECT_EQ(HighlightedRows(), (std::vector<int> { 3 }));
    // None of these moves are reported to the dialog.
    EXPECT_EQ(dialog.SelectionChanges().size(), 3u);

    ClickRow(0);
    EXPECT_EQ(HighlightedRows(), (std::vector<int> { 0 }));
    EXPECT_EQ(list->GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(list->GetSelectedCount(), 1);
    // The click takes the highlight off row 3 and puts it on row 0, which makes two more
    // notifications.
    EXPECT_EQ(dialog.SelectionChanges().size(), 5u);  // row 3 off, row 0 on

    dialog.EndDialog(IDOK);
    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    list->SortItems([](LPARAM a, LPARAM b) { return static_cast<int>(b - a); });
    // Index -1 takes the highlight off every row.
    list->SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_TRUE(HighlightedRows().empty());
    EXPECT_TRUE(window->isVisible());
    ClickRow(2);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtControlBindingTest, AColumnWidthSetByCodeIsNotTheUsers)
{
    QHeaderView* header = View()->horizontalHeader();
    ListViewModel* list = dialog.list();
    // The list keeps widths in its own units, and the header shows them multiplied by ColumnScale
    // and rounded. With a scale of 1.5, 33 would show as 50, and a dragged 99 would be kept as 66.
    const double scale = window->ColumnScale();
    const auto shown = [scale](int width) { return static_cast<int>(std::lround(width * scale)); };
    const auto held = [scale](int width) { return static_cast<int>(std::lround(width / scale)); };
    list->SetColumnWidth(2, 33);
    EXPECT_EQ(header->sectionSize(2), shown(33));
    // Resizing a header section is what the user's drag does, so the list takes the new width.
    header->resizeSection(1, 99);  // what the user's drag does
    EXPECT_EQ(list->GetColumnWidth(1), held(99));

    dialog.EndDialog(IDOK);
    list->SetColumnWidth(2, 44);
    list->SetColumnWidth(5, 0);
    EXPECT_EQ(header->sectionSize(2), shown(44));
    EXPECT_TRUE(window->isVisible());
    // Even after the end, the user's resize is still written back to the list, and it closes the
    // window as input.
    header->resizeSection(3, 70);
    EXPECT_EQ(list->GetColumnWidth(3), held(70));
    EXPECT_FALSE(window->isVisible());
}

} // namespace
