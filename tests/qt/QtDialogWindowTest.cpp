/*
 * Drives a QtDialogWindow built over a TestDialog with real Qt input events and checks that
 * widgets and the dialog's model stay in step in both directions. Before each test the fixture
 * installs TestResources, creates the dialog, wraps it in a window and waits until the window is
 * exposed. TearDown destroys the window before it clears the resources. Tests reach widgets by
 * control id through widget_for and count notifications with the dialog's counters, such as
 * clicks, editChanges, itemChanges and CheckChanges. The last two tests set up resources
 * themselves, because they need a dialog configured before Create or a window built with other
 * constructor arguments.
 */
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QToolTip>
#include <QHelpEvent>

#include <gtest/gtest.h>

#include <cmath>

#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtListAdapter.h"
#include "platform/qt/QtListHeader.h"
#include "platform/qt/QtStaticText.h"
#include "tests/qt/QtTestDialog.h"

namespace {

// QTest::keyClicks takes ASCII only; Japanese arrives as text with no key.
void Type(QWidget* widget, const QString& text)
{
    // Each character goes out as its own key event carrying text but no key code, so QLineEdit
    // inserts it as typed input; "a写真" is therefore three keystrokes and three edits.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Shared setup for every TEST_F below: one dialog, one window and one set of resources, rebuilt
// for each test.
class QtDialogWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources are installed before Create and before the window is built, and they stay
        // installed until TearDown has destroyed the window.
        AfxSetResources(&m_resources);
        ASSERT_TRUE(dialog.Create());
        window = std::make_unique<QtDialogWindow>(dialog);
        window->show();
        // A fatal failure in SetUp skips the test body, so no test runs against a window that
        // never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window goes first, so it never outlives the resources that are still installed while
        // it exists.
        window.reset();
        AfxSetResources(nullptr);
    }

    template <class W>
    W* Widget(int id) const
    {
        // qobject_cast yields null when the widget for the id is of another class, which lets the
        // kind checks use EXPECT_NE.
        return qobject_cast<W*>(window->widget_for(id));
    }
    QTableView* View() const { return Widget<QTableView>(kListId); }

    void AddRows(int count)
    {
        // Inserting at row 0 in descending order leaves the rows in ascending order; for count 3
        // the inserts go 行2, then 行1 on top, then 行0, giving 行0, 行1, 行2.
        for (int i = count - 1; i >= 0; --i)
            dialog.list()->InsertItem(0, CString("行" + std::to_string(i)));
        // Drops the notifications raised by the inserts, so each test counts only those caused by
        // its own actions.
        dialog.itemChanges.clear();
    }

    QPoint CellCentre(int row, int column) const
    {
        return View()->visualRect(View()->model()->index(row, column)).center();
    }

    QPoint CheckBoxCentre(int row) const
    {
        // Builds the style option of a checkable item with display text for column 0 of the row,
        // then asks the view's style where the check indicator sits, so that the click lands on
        // the box itself.
        QTableView* view = View();
        QModelIndex index = view->model()->index(row, 0);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(index);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        option.font = view->font();
        option.fontMetrics = view->fontMetrics();
        return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
    }

    TestResources m_resources;
    TestDialog dialog;
    std::unique_ptr<QtDialogWindow> window;
};

TEST_F(QtDialogWindowTest, BuildsAWidgetOfTheRightKindForEachControl)
{
    EXPECT_NE(Widget<QtStaticText>(kStaticId), nullptr);
    EXPECT_NE(Widget<QLineEdit>(kEditId), nullptr);
    EXPECT_NE(Widget<QComboBox>(kComboId), nullptr);
    EXPECT_NE(Widget<QTableView>(kListId), nullptr);
    EXPECT_NE(Widget<QPushButton>(kButtonId), nullptr);
    EXPECT_NE(Widget<QLineEdit>(kRichEditId), nullptr);
    EXPECT_NE(Widget<QProgressBar>(kProgressId), nullptr);
    EXPECT_NE(Widget<QListWidget>(kListBoxId), nullptr);
    EXPECT_TRUE(Widget<QPushButton>(IDOK)->isDefault());
    EXPECT_FALSE(Widget<QPushButton>(IDCANCEL)->isDefault());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("試験ダイアログ"));
    EXPECT_FALSE(window->windowIcon().isNull());
    // The window's size is the dialog's template size of 300 by 220 units converted by ToPixels;
    // equal minimum and maximum sizes mean it cannot be resized.
    EXPECT_EQ(window->size(), window->ToPixels(0, 0, 300, 220).size());
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // Control geometry goes through the same unit conversion as the window size.
    EXPECT_EQ(Widget<QPushButton>(kButtonId)->geometry(), window->ToPixels(185, 20, 40, 14));
    EXPECT_EQ(Widget<QPushButton>(kButtonId)->text(), QStringLiteral("参照"));
    EXPECT_EQ(Widget<QtStaticText>(kStaticId)->text(), QStringLiteral("フォルダを指定してください。"));
    EXPECT_TRUE(window->font().families().contains(QStringLiteral("Noto Sans CJK JP")));
    EXPECT_EQ(window->font().pointSize(), 10);

    auto* box = window->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("容量計算"));
    bool iconShown = false;
    // The icon label is recognised by its 32 by 32 pixmap, since other labels in the window hold
    // no such pixmap.
    for (QLabel* label : window->findChildren<QLabel*>())
        iconShown = iconShown || label->pixmap().size() == QSize(32, 32);
    EXPECT_TRUE(iconShown);
}

TEST_F(QtDialogWindowTest, TemplateOrderIsTheTabOrder)
{
    std::vector<QWidget*> order;
    QWidget* w = Widget<QLineEdit>(kEditId);
    // Walks seven tab stops from the edit, skipping widgets with NoFocus, so the static text and
    // progress bar drop out of the order being compared.
    for (int i = 0; i < 7; ++i) {
        order.push_back(w);
        w = w->nextInFocusChain();
        while (w && w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
    }
    std::vector<QWidget*> expected = { window->widget_for(kEditId), window->widget_for(kComboId),
                                       window->widget_for(kListId), window->widget_for(kButtonId),
                                       window->widget_for(kRichEditId), window->widget_for(kListBoxId),
                                       window->widget_for(IDOK) };
    EXPECT_EQ(order, expected);
}

TEST_F(QtDialogWindowTest, AClickOnTheButtonReachesTheHandler)
{
    QTest::mouseClick(Widget<QPushButton>(kButtonId), Qt::LeftButton);
    EXPECT_EQ(dialog.clicks, 1);
    // The button's handler only counts the click; it does not end the dialog.
    EXPECT_TRUE(dialog.is_open());
}

TEST_F(QtDialogWindowTest, ADisabledControlIsDisabledOnScreen)
{
    // Disabling goes through the dialog's control object, and the widget follows it; a click on
    // the disabled button reaches no handler.
    dialog.GetDlgItem(kButtonId)->set_enabled(false);
    EXPECT_FALSE(Widget<QPushButton>(kButtonId)->isEnabled());
    QTest::mouseClick(Widget<QPushButton>(kButtonId), Qt::LeftButton);
    EXPECT_EQ(dialog.clicks, 0);
    dialog.GetDlgItem(kButtonId)->set_enabled(true);
    EXPECT_TRUE(Widget<QPushButton>(kButtonId)->isEnabled());
}

TEST_F(QtDialogWindowTest, TypingRaisesEnChangeForEachKeystroke)
{
    Type(Widget<QLineEdit>(kEditId), QStringLiteral("a写真"));
    // One EN_CHANGE per character typed, so three here; the Backspace below makes the fourth.
    EXPECT_EQ(dialog.editChanges, 3);
    EXPECT_EQ(dialog.edit()->text(), "a写真");
    QTest::keyClick(Widget<QLineEdit>(kEditId), Qt::Key_Backspace);
    EXPECT_EQ(dialog.editChanges, 4);
    EXPECT_EQ(dialog.edit()->text(), "a写");
}

TEST_F(QtDialogWindowTest, ATextSetByCodeShowsWithoutASecondNotification)
{
    QLineEdit* edit = Widget<QLineEdit>(kEditId);
    dialog.edit()->set_text("/home/利用者");
    // The model itself reports EN_CHANGE once, as WM_SETTEXT does; the widget adds none.
    EXPECT_EQ(dialog.editChanges, 1);
    EXPECT_EQ(edit->text(), QStringLiteral("/home/利用者"));

    // Setting the same text again must keep the cursor where the user left it, while the model
    // still reports its own single change.
    edit->setCursorPosition(3);
    dialog.edit()->set_text("/home/利用者");
    EXPECT_EQ(edit->cursorPosition(), 3);
    EXPECT_EQ(dialog.editChanges, 2);
}

TEST_F(QtDialogWindowTest, AnEditKeepsDamagedBytesWhenTheUserTypesAfterThem)
{
    QLineEdit* edit = Widget<QLineEdit>(kEditId);
    // Bytes the edit cannot decode are shown in an escaped form. After the user types, the model
    // must still hold the original bytes followed by the typed slash, not the escaped display
    // text.
    dialog.edit()->set_text("/mnt/\x83\x65");
    EXPECT_EQ(edit->text(), QStringLiteral("/mnt/\\x83e"));
    edit->end(false);
    QTest::keyClicks(edit, QStringLiteral("/"));
    EXPECT_EQ(dialog.edit()->text().str(), "/mnt/\x83\x65/");
}

TEST_F(QtDialogWindowTest, AComboShowsTheModelsItemsAndReportsTheUsersChoice)
{
    QComboBox* combo = Widget<QComboBox>(kComboId);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("MB"));
    EXPECT_FALSE(combo->isEditable());
    // The combo starts with no selection and is not editable, which makes it a drop-down list.
    EXPECT_EQ(combo->currentIndex(), -1);

    auto* model = dialog.Control<ComboBoxModel>(kComboId);
    model->SetCurSel(1);
    EXPECT_EQ(combo->currentIndex(), 1);
    // A selection set by code shows in the widget but raises no change notification.
    EXPECT_EQ(dialog.comboChanges, 0);

    // Down moves the selection from 1 to 2, and that user move is reported once.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(dialog.comboChanges, 1);
    EXPECT_EQ(model->GetCurSel(), 2);

    model->AddString("TB");
    EXPECT_EQ(combo->count(), 4);
    // Appending an item leaves the current selection at 2.
    EXPECT_EQ(combo->currentIndex(), 2);
}

TEST_F(QtDialogWindowTest, AListBoxShowsItemsAndReportsAClickedRow)
{
    QListWidget* list = Widget<QListWidget>(kListBoxId);
    auto* model = dialog.Control<ListBoxModel>(kListBoxId);
    // Index -1 appends, so the items keep their insertion order.
    model->InsertString(-1, "メモ1");
    model->InsertString(-1, "メモ2");
    ASSERT_EQ(list->count(), 2);
    model->SetCurSel(0);
    EXPECT_EQ(list->currentRow(), 0);
    // A selection set by code reaches the widget without a change report.
    EXPECT_EQ(dialog.listBoxChanges, 0);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(dialog.listBoxChanges, 1);
    EXPECT_EQ(model->GetCurSel(), 1);
    // Emptying the list changes the widget but adds no report; the count stays at 1.
    model->ResetContent();
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(dialog.listBoxChanges, 1);
}

TEST_F(QtDialogWindowTest, AClickOnTheSelectedRowOfAListBoxIsReportedAgain)
{
    QListWidget* list = Widget<QListWidget>(kListBoxId);
    auto* model = dialog.Control<ListBoxModel>(kListBoxId);
    model->InsertString(-1, "メモ1");
    model->InsertString(-1, "メモ2");
    auto click = [&](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    };
    // Each click is one report, whether it moves the selection or not.
    const int rows[] = { 1, 1, 0, 0, 0, 1 };
    int reports = 0;
    for (int row : rows) {
        click(row);
        ++reports;
        EXPECT_EQ(dialog.listBoxChanges, reports) << row;
        EXPECT_EQ(model->GetCurSel(), row);
    }
    // Up from row 1 goes to row 0 and counts as one more report.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(dialog.listBoxChanges, reports + 1);
    EXPECT_EQ(model->GetCurSel(), 0);
}

TEST_F(QtDialogWindowTest, HomeAndEndGoToTheFirstAndLastRow)
{
    AddRows(6);
    QTableView* view = View();
    // Clicking row 2 makes it the current row from which Home and End move.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, CellCentre(2, 1));
    ASSERT_EQ(view->currentIndex().row(), 2);
    struct Step {
        Qt::Key key;
        int row;
    };
    // Each step expects the current row and exactly one selected row at the same place: End goes
    // to 5, Home to 0, End to 5 again.
    for (const Step& step : { Step{ Qt::Key_End, 5 }, Step{ Qt::Key_Home, 0 }, Step{ Qt::Key_End, 5 } }) {
        QTest::keyClick(view, step.key);
        EXPECT_EQ(view->currentIndex().row(), step.row);
        EXPECT_EQ(dialog.list()->GetSelectedCount(), 1u);
        EXPECT_EQ(dialog.list()->GetNextItem(-1, LVNI_SELECTED), step.row);
    }
    // Space still acts on the row Home or End went to.
    QTest::keyClick(view, Qt::Key_Space);
    EXPECT_TRUE(dialog.list()->GetCheck(5));
}

TEST_F(QtDialogWindowTest, AnOldSystemsNameShowsDecodedAndItsBytesStay)
{
    const CString old("\x8B\x8CWindows\x97R\x97\x88_\x83""e\x83X\x83g.txt");
    dialog.list()->InsertItem(0, old);
    dialog.list()->SetItemText(0, 4, CString("/データ/") + old);
    QAbstractItemModel* model = View()->model();
    // The view shows the stored bytes decoded, both alone and inside the path in column 4, while
    // ItemText returns the original bytes unchanged.
    EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("旧Windows由来_テスト.txt"));
    EXPECT_EQ(model->index(0, 4).data().toString(), QStringLiteral("/データ/旧Windows由来_テスト.txt"));
    EXPECT_EQ(dialog.list()->ItemText(0, 0), old);
}

TEST_F(QtDialogWindowTest, OnlyACutCellShowsItsWholeTextAsATip)
{
    dialog.list()->InsertItem(0, "短い");
    dialog.list()->InsertItem(1, "とても長い名前のファイルで列の幅には収まりきらないもの.mkv");
    QWidget* viewport = View()->viewport();
    auto tipAt = [&](int row) {
        // Hides any tip still showing and waits for it to vanish, so a stale tip from the previous
        // call is never read.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
        QPoint at = CellCentre(row, 0);
        // Sends a ToolTip help event at the cell's centre, as hovering would; an empty result
        // means no tip appeared.
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tipAt(0), QString());
    EXPECT_EQ(tipAt(1), QStringLiteral("とても長い名前のファイルで列の幅には収まりきらないもの.mkv"));
    // Once the column is 2000 pixels wide, the long name fits and no longer earns a tip.
    dialog.list()->SetColumnWidth(0, 2000);
    EXPECT_EQ(tipAt(1), QString());
}

TEST_F(QtDialogWindowTest, ProgressAndBackgroundFollowTheirModels)
{
    auto* bar = Widget<QProgressBar>(kProgressId);
    auto* progress = dialog.Control<ProgressModel>(kProgressId);
    progress->SetRange(0, 200);
    progress->SetPos(50);
    EXPECT_EQ(bar->maximum(), 200);
    EXPECT_EQ(bar->value(), 50);
    // The bar draws no percentage text.
    EXPECT_FALSE(bar->isTextVisible());

    auto* rich = dialog.Control<RichEditModel>(kRichEditId);
    QLineEdit* edit = Widget<QLineEdit>(kRichEditId);
    // Records the platform's base colour so that resetting to the default can be checked against
    // it.
    QColor system = edit->palette().color(QPalette::Base);
    rich->SetBackgroundColor(false, RGB(255, 128, 0));
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(255, 128, 0));
    // A true first argument returns to the system colour and ignores the colour value; false
    // applies the given RGB.
    rich->SetBackgroundColor(true, 0);
    EXPECT_EQ(edit->palette().color(QPalette::Base), system);
    rich->set_text("-42");
    EXPECT_EQ(edit->text(), QStringLiteral("-42"));

    // A static control follows text set through the dialog.
    dialog.GetDlgItem(kStaticId)->set_text("変更後");
    EXPECT_EQ(Widget<QtStaticText>(kStaticId)->text(), QStringLiteral("変更後"));
}

TEST_F(QtDialogWindowTest, ACheckBoxClickTogglesTheRowAndReachesTheHandler)
{
    AddRows(3);
    // Clicks the check box of row 1 only; row 0 must stay unchecked.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, CheckBoxCentre(1));
    EXPECT_EQ(dialog.list()->GetCheck(1), TRUE);
    EXPECT_EQ(dialog.list()->GetCheck(0), FALSE);
    auto checks = dialog.CheckChanges();
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].iItem, 1);
    // State image index 2 means checked and 1 means unchecked, so one notification carries both
    // the old and the new check state.
    EXPECT_EQ(checks[0].uNewState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_EQ(checks[0].uOldState & LVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(1));
    EXPECT_EQ(checks[0].uChanged, LVIF_STATE);
    EXPECT_EQ(View()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // A second click unchecks the row and adds a second notification.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, CheckBoxCentre(1));
    EXPECT_EQ(dialog.list()->GetCheck(1), FALSE);
    EXPECT_EQ(dialog.CheckChanges().size(), 2u);
}

TEST_F(QtDialogWindowTest, SpaceTogglesTheCheckOfTheFocusedRow)
{
    AddRows(3);
    // Clicking column 3 makes row 2 current without touching its check; the changes from that
    // click are cleared before Space is tested.
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, CellCentre(2, 3));
    dialog.itemChanges.clear();
    QTest::keyClick(View(), Qt::Key_Space);
    EXPECT_EQ(dialog.list()->GetCheck(2), TRUE);
    ASSERT_EQ(dialog.CheckChanges().size(), 1u);
    EXPECT_EQ(dialog.CheckChanges()[0].iItem, 2);
    QTest::keyClick(View(), Qt::Key_Space);
    // The second Space unchecks row 2, and row 0 is never affected.
    EXPECT_EQ(dialog.list()->GetCheck(2), FALSE);
    EXPECT_EQ(dialog.list()->GetCheck(0), FALSE);
}

TEST_F(QtDialogWindowTest, SettingTheCheckStateThroughTheItemModelIsTheUsersClick)
{
    AddRows(2);
    QAbstractItemModel* model = View()->model();
    // setData on the item model counts as a user action, so it raises the same notification that a
    // click does.
    EXPECT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(dialog.list()->GetCheck(0), TRUE);
    ASSERT_EQ(dialog.CheckChanges().size(), 1u);
    EXPECT_EQ(dialog.CheckChanges()[0].uNewState, INDEXTOSTATEIMAGEMASK(2));
}

TEST_F(QtDialogWindowTest, ACheckSetByCodeShowsWithoutASecondNotification)
{
    AddRows(2);
    dialog.list()->SetCheck(1, TRUE);
    EXPECT_EQ(View()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // Only the model's own notification is recorded; the view adds no second one.
    EXPECT_EQ(dialog.itemChanges.size(), 1u);
}

TEST_F(QtDialogWindowTest, AHeaderClickReachesColumnClick)
{
    AddRows(2);
    QHeaderView* header = View()->horizontalHeader();
    // Clicks the middle of section 2 and then section 0, measured in header viewport coordinates.
    for (int column : { 2, 0 }) {
        int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }
    EXPECT_EQ(dialog.columnClicks, (std::vector<int> { 2, 0 }));
    // The click reports; the order of the rows is the dialog's business.
    EXPECT_EQ(View()->model()->index(0, 0).data().toString(), QStringLiteral("行0"));
}

// One click with modifiers, followed by the rows expected to be highlighted, in ascending order.
struct SelectionStep {
    int row;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> selected;
};

TEST_F(QtDialogWindowTest, RowClicksSetTheHighlightOfTheRowsThatChanged)
{
    AddRows(5);
    // Trace: a plain click on 1 gives {1}; Ctrl on 3 adds it, giving {1,3}; Ctrl on 1 removes it,
    // giving {3}; Shift on 4 spans from anchor 1, giving {1,2,3,4}; a plain click on 0 gives {0}.
    const SelectionStep steps[] = {
        { 1, Qt::NoModifier, { 1 } },
        { 3, Qt::ControlModifier, { 1, 3 } },
        { 1, Qt::ControlModifier, { 3 } },
        { 4, Qt::ShiftModifier, { 1, 2, 3, 4 } },  // from the anchor, the last row clicked
        { 0, Qt::NoModifier, { 0 } },
    };
    for (const SelectionStep& step : steps) {
        QTest::mouseClick(View()->viewport(), Qt::LeftButton, step.modifiers, CellCentre(step.row, 2));
        std::vector<int> selected;
        // GetNextItem from -1 returns the first selected row, and from each row the next one after
        // it, until it returns a negative value.
        for (int row = dialog.list()->GetNextItem(-1, LVNI_SELECTED); row >= 0;
             row = dialog.list()->GetNextItem(row, LVNI_SELECTED))
            selected.push_back(row);
        EXPECT_EQ(selected, step.selected) << "after clicking row " << step.row;
    }
    // Every highlight notification carries LVIF_STATE, and clicking rows never changes a check.
    EXPECT_FALSE(dialog.SelectionChanges().empty());
    for (const NMLISTVIEW& change : dialog.SelectionChanges())
        EXPECT_EQ(change.uChanged, LVIF_STATE);
    EXPECT_TRUE(dialog.CheckChanges().empty());
}

TEST_F(QtDialogWindowTest, AHighlightSetByCodeShowsInTheView)
{
    AddRows(4);
    // A highlight set by code appears in the view and raises exactly one notification.
    dialog.list()->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_TRUE(View()->selectionModel()->isRowSelected(2, QModelIndex()));
    EXPECT_EQ(dialog.SelectionChanges().size(), 1u);
    // Item -1 applies the state to every row, so a mask with zero state clears every highlight.
    dialog.list()->SetItemState(-1, 0, LVIS_SELECTED);
    EXPECT_FALSE(View()->selectionModel()->hasSelection());

    // A sort (a reset) keeps the highlight with its row.
    dialog.list()->SetItemData(0, 3);
    dialog.list()->SetItemData(1, 2);
    dialog.list()->SetItemData(2, 1);
    dialog.list()->SetItemData(3, 0);
    dialog.list()->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    dialog.list()->SortItems([](LPARAM a, LPARAM b) { return static_cast<int>(a - b); });
    EXPECT_EQ(View()->model()->index(3, 0).data().toString(), QStringLiteral("行0"));
    EXPECT_TRUE(View()->selectionModel()->isRowSelected(3, QModelIndex()));
    EXPECT_FALSE(View()->selectionModel()->isRowSelected(0, QModelIndex()));
}

// The model's widths are for a font of one size; the window shows them
// scaled to its own font, and a drag comes back unscaled.
TEST_F(QtDialogWindowTest, ColumnWidthsFollowTheModelBothWays)
{
    QHeaderView* header = View()->horizontalHeader();
    ListViewModel* list = dialog.list();
    // ColumnScale is the window's horizontal unit divided by kColumnUnitX. shown rounds a model
    // width times the scale and held rounds a pixel width divided by it; with a scale of 1.5, 33
    // shows as 50 and a drag to 99 is stored as 66.
    const double scale = window->ColumnScale();
    EXPECT_DOUBLE_EQ(scale, window->unit_x() / QtDialogWindow::kColumnUnitX);
    const auto shown = [scale](int width) { return static_cast<int>(std::lround(width * scale)); };
    const auto held = [scale](int width) { return static_cast<int>(std::lround(width / scale)); };
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(header->sectionSize(c), shown(list->GetColumnWidth(c))) << c;
    // Column 5 is not hidden, so its section can still be grabbed at its edge.
    EXPECT_FALSE(header->isSectionHidden(5));
    EXPECT_EQ(View()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("サイズ"));

    list->SetColumnWidth(2, 33);
    EXPECT_EQ(header->sectionSize(2), shown(33));
    header->resizeSection(1, 99);  // what the user's drag does
    EXPECT_EQ(list->GetColumnWidth(1), held(99));
    EXPECT_EQ(header->sectionSize(1), 99);

    auto* listHeader = static_cast<QtListHeader*>(header);
    // A press one pixel past the start of section 5 must resolve to section 5 through
    // ZeroSectionAt, not to its left neighbour.
    int divider = header->sectionViewportPosition(5);
    ASSERT_EQ(listHeader->ZeroSectionAt(divider + 1), 5);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 1, 5));
    QTest::mouseMove(header->viewport(), QPoint(divider + 41, 5));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 41, 5));
    // The drag ends 41 pixels past the section's start, so the new width of 41 pixels is stored
    // unscaled; the press and release must not count as a header click.
    EXPECT_EQ(list->GetColumnWidth(5), held(41));
    EXPECT_TRUE(dialog.columnClicks.empty());
}

TEST_F(QtDialogWindowTest, ALockedListIsFrozenUntilItsUnlock)
{
    AddRows(2);
    // While the list is locked, inserts reach the model but not the view; the unlock delivers all
    // 52 rows and turns updates back on.
    dialog.LockWindowUpdate(dialog.list());
    for (int i = 0; i < 50; ++i)
        dialog.list()->InsertItem(0, "新しい行");
    EXPECT_EQ(View()->model()->rowCount(), 2);
    dialog.UnlockWindowUpdate();
    EXPECT_EQ(View()->model()->rowCount(), 52);
    EXPECT_TRUE(View()->viewport()->updatesEnabled());
}

TEST_F(QtDialogWindowTest, ALockedListShowsHowManyRowsItHoldsWhileItFills)
{
    // The fill counter is a label child of the view named listFillCount.
    auto* count = View()->findChild<QLabel*>(QStringLiteral("listFillCount"));
    ASSERT_NE(count, nullptr);
    AddRows(2);
    dialog.LockWindowUpdate(dialog.list());
    for (int i = 0; i < 50; ++i)
        dialog.list()->InsertItem(0, "新しい行");
    // The counter appears only after a delay, so the test polls for up to 5000 ms; 52 is the 2
    // earlier rows plus the 50 inserts.
    EXPECT_TRUE(QTest::qWaitFor([count] { return count->isVisible(); }, 5000));
    EXPECT_TRUE(count->text().contains(QStringLiteral("52"))) << count->text().toStdString();
    dialog.UnlockWindowUpdate();
    EXPECT_FALSE(count->isVisible());
    // A list that is not locked shows its rows themselves.
    dialog.list()->InsertItem(0, "もう一行");
    // Waits 250 ms to give any delayed counter time to appear, then confirms that an unlocked list
    // never shows it.
    QTest::qWait(250);
    EXPECT_FALSE(count->isVisible());
}

TEST_F(QtDialogWindowTest, FocusIsReportedToTheDialogAndEnterActsOnIt)
{
    // The window must be active for setFocus to move keyboard focus, which the dialog then
    // reports.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    Widget<QPushButton>(kButtonId)->setFocus();
    EXPECT_EQ(dialog.focus_id(), kButtonId);
    // Return on the focused push button clicks that button, not the default OK, so the dialog
    // stays open.
    QTest::keyClick(Widget<QPushButton>(kButtonId), Qt::Key_Return);
    EXPECT_EQ(dialog.clicks, 1);
    EXPECT_TRUE(dialog.is_open());

    View()->setFocus();
    EXPECT_EQ(dialog.focus_id(), kListId);
    Widget<QLineEdit>(kEditId)->setFocus();
    EXPECT_EQ(dialog.focus_id(), kEditId);
    QTest::keyClick(Widget<QLineEdit>(kEditId), Qt::Key_Return);
    // Enter in the edit presses the default button: the dialog ends, the window closes.
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.modal_result(), IDOK);
    EXPECT_FALSE(window->isVisible());
    // The window's result matches the dialog's modal result once the dialog ends.
    EXPECT_EQ(window->result(), IDOK);
}

TEST_F(QtDialogWindowTest, EscapeCancels)
{
    // Escape pressed in any control ends the dialog with IDCANCEL and hides the window.
    QTest::keyClick(Widget<QTableView>(kListId), Qt::Key_Escape);
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.modal_result(), IDCANCEL);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(QtDialogWindowTest, TheCloseBoxClosesOnlyWhenTheDialogEnds)
{
    // With swallowClose set, the dialog receives SC_CLOSE but does not end, so close() reports
    // failure and the window stays up.
    dialog.swallowClose = true;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dialog.is_open());
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT> { SC_CLOSE }));

    dialog.swallowClose = false;
    // Once the dialog lets the close through, it ends with IDCANCEL.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(dialog.is_open());
    EXPECT_EQ(dialog.modal_result(), IDCANCEL);
}

TEST_F(QtDialogWindowTest, TheSystemMenuOffersTheStandardAndTheDialogsEntries)
{
    std::vector<SystemMenuEntry> entries = window->SystemMenuEntries();
    std::vector<UINT> ids;
    for (const SystemMenuEntry& entry : entries)
        ids.push_back(entry.id);
    // Zero ids are separators; the dialog's own entry comes after the standard commands.
    EXPECT_EQ(ids, (std::vector<UINT> { SC_RESTORE, SC_MOVE, SC_MINIMIZE, 0, SC_CLOSE, 0, kAboutCommand }));
    EXPECT_EQ(entries.back().text, QStringLiteral("バージョン情報(&A)..."));
    EXPECT_FALSE(entries[0].enabled);  // restore while not minimised
    EXPECT_TRUE(entries[2].enabled);

    // A dialog entry is forwarded to the dialog as a system command and does not end it.
    window->ChooseSystemCommand(kAboutCommand);
    EXPECT_EQ(dialog.sysCommands, (std::vector<UINT> { kAboutCommand }));
    EXPECT_TRUE(dialog.is_open());
}

TEST_F(QtDialogWindowTest, MinimisingIsReportedToTheDialog)
{
    // Minimising through the system command marks the dialog iconic and repaints it at least once;
    // restore is enabled only while minimised.
    window->ChooseSystemCommand(SC_MINIMIZE);
    EXPECT_TRUE(dialog.IsIconic());
    EXPECT_TRUE(window->isMinimized());
    EXPECT_GE(dialog.paints, 1);
    EXPECT_TRUE(window->SystemMenuEntries()[0].enabled);

    int paints = dialog.paints;
    // Restoring repaints again and gives the dialog a client width equal to the window's.
    window->setWindowState(Qt::WindowNoState);
    EXPECT_FALSE(dialog.IsIconic());
    EXPECT_GT(dialog.paints, paints);
    EXPECT_EQ(dialog.GetClientRect().right, window->width());
}

TEST(QtDialogWindowEndTest, ADialogEndedBeforeItsWindowRunsReturnsAtOnce)
{
    TestResources resources;
    AfxSetResources(&resources);
    TestDialog dialog;
    // The flag must be set before Create, which is why this test builds its own dialog outside the
    // fixture.
    dialog.endDuringInit = true;
    ASSERT_TRUE(dialog.Create());
    QtDialogWindow window(dialog);
    // Run returns the result at once without ever showing the window.
    EXPECT_EQ(window.Run(), IDCANCEL);
    EXPECT_FALSE(window.isVisible());
    AfxSetResources(nullptr);
}

TEST(QtDialogWindowIconTest, AnIconControlShowsTheProgramsIconOnlyWhenTheDialogHasNone)
{
    TestResources resources;
    AfxSetResources(&resources);
    IconResource other;
    other.width = other.height = 16;
    other.pixels.assign(16 * 16, 0xFF000000u);
    // Reports the pixmap size of the last label found; the size is empty when the window has no
    // icon label.
    auto iconSize = [](const QtDialogWindow& window) {
        QSize size;
        for (QLabel* label : window.findChildren<QLabel*>())
            size = label->pixmap().size();
        return size;
    };

    CDialog plain(kTestDialogId);  // sets no icon of its own
    ASSERT_TRUE(plain.Create());
    // Neither the dialog nor the window has an icon, so no icon label is shown.
    EXPECT_TRUE(iconSize(QtDialogWindow(plain)).isEmpty());
    // The program's icon, passed in, fills in for the dialog's missing one at 32 by 32.
    EXPECT_EQ(iconSize(QtDialogWindow(plain, nullptr, resources.LoadIcon(kProgramIcon))), QSize(32, 32));
    // Once the dialog has an icon of its own, set here with FALSE, the icon label shows that 16 by
    // 16 icon instead of the program's.
    plain.SetIcon(&other, FALSE);
    EXPECT_EQ(iconSize(QtDialogWindow(plain, nullptr, resources.LoadIcon(kProgramIcon))), QSize(16, 16));
    AfxSetResources(nullptr);
}

} // namespace
