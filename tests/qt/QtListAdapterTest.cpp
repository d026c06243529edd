/*
 * Tests that QtListAdapter mirrors a ListViewModel as a Qt item model, driven through the list's
 * own calls (InsertItem, SetCheck, SortItems, LockUpdates and so on). A plain change should
 * produce its own rowsInserted or dataChanged signal. A LockUpdates/UnlockUpdates pair should hide
 * everything in between and end in a single reset. Check boxes appear through CheckStateRole on
 * column 0, and column formats become alignment. A QTableView over a large list should read only
 * the rows it shows. ModelTestReports gathers warnings from QAbstractItemModelTester so that any
 * model rule broken along the way fails the first test, and the last test drives QtListHeader's
 * zero-width section with the mouse.
 */
#include <QAbstractItemModelTester>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/qt/QtListAdapter.h"
#include "platform/qt/QtListHeader.h"

namespace {

// The model tester reports through the "qt.modeltest" category; every report
// is a failure of the adapter.
QStringList* g_modelTestReports = nullptr;

// Keeps only non-debug messages of the "qt.modeltest" category, and only while a ModelTestReports
// is alive to point g_modelTestReports at its list; every other message is dropped here rather
// than passed on to the earlier handler.
void CollectModelTestReports(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_modelTestReports && context.category && QByteArray(context.category) == "qt.modeltest" &&
        type != QtDebugMsg)
        g_modelTestReports->append(message);
}

class ModelTestReports {
public:
    // The handler is installed first and the earlier one kept in m_previous, so the destructor can
    // put it back.
    ModelTestReports() : m_previous(qInstallMessageHandler(CollectModelTestReports)) { g_modelTestReports = &m_reports; }
    ~ModelTestReports()
    {
        // Cleared before the handler is restored, so a message arriving in between is ignored
        // instead of being appended to m_reports while it is destroyed.
        g_modelTestReports = nullptr;
        qInstallMessageHandler(m_previous);
    }
    const QStringList& reports() const { return m_reports; }

private:
    QStringList m_reports;
    QtMessageHandler m_previous;
};

// Builds six columns: column 1 is right-aligned, column 5 has zero width and the rest are 80 wide;
// leaving check boxes off lets a test add rows before they exist.
void AddColumns(ListViewModel& list, bool checkBoxes = true)
{
    list.SetExtendedStyle(checkBoxes ? (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT) : LVS_EX_FULLROWSELECT);
    const char* titles[] = { "名前", "サイズ", "日時", "種類", "場所", "鍵" };
    for (int c = 0; c < 6; ++c)
        list.InsertColumn(c, titles[c], c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, c == 5 ? 0 : 80);
}

// Column 1 gets the decimal size, and the item data gets the same number, which is what SortItems
// compares; the returned row is the one InsertItem reports.
int AddRow(ListViewModel& list, int at, const std::string& name, int size)
{
    int row = list.InsertItem(at, CString(name));
    list.SetItemText(row, 1, CString(std::to_string(size)));
    list.SetItemData(row, size);
    return row;
}

TEST(QtListAdapterTest, PassesTheModelTesterThroughInsertsResetsAndLocks)
{
    ModelTestReports reports;
    ListViewModel list(1);
    AddColumns(list);
    QtListAdapter adapter(list);
    // Warning mode makes the tester report through qWarning in "qt.modeltest" instead of aborting,
    // so all its findings land in reports.
    QAbstractItemModelTester tester(&adapter, QAbstractItemModelTester::FailureReportingMode::Warning);

    AddRow(list, 0, "b.txt", 20);
    AddRow(list, 0, "a.txt", 10);
    AddRow(list, 2, "d.txt", 40);
    AddRow(list, 2, "c.txt", 30);
    list.SetCheck(1, TRUE);
    list.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    list.SetItemText(3, 2, "2024/01/01");
    // The comparator returns b - a, so rows end up in descending item data: 40, 30, 20, 10.
    list.SortItems([](LPARAM a, LPARAM b) { return static_cast<int>(b - a); });
    // Fifty inserts and a check under one lock must leave the adapter consistent once the unlock
    // resets it.
    list.LockUpdates();
    for (int i = 0; i < 50; ++i)
        AddRow(list, 0, "locked" + std::to_string(i), i);
    list.SetCheck(3, TRUE);
    list.UnlockUpdates();
    list.LockUpdates();
    // Clearing under a lock, clearing without one and adding a column to an empty list are each
    // checked by the tester.
    list.DeleteAllItems();
    list.UnlockUpdates();
    AddRow(list, 0, "after.txt", 1);
    list.DeleteAllItems();
    list.InsertColumn(6, "追加", LVCFMT_LEFT, 30);
    AddRow(list, 0, "again.txt", 1);

    EXPECT_TRUE(reports.reports().isEmpty()) << reports.reports().join(QLatin1Char('\n')).toStdString();
    // Only "again.txt" is left after the last clear, and the column inserted at index 6 takes the
    // count from six to seven.
    EXPECT_EQ(adapter.rowCount(), 1);
    EXPECT_EQ(adapter.columnCount(), 7);
}

TEST(QtListAdapterTest, TellsTheViewNothingWhileLockedAndResetsOnceOnUnlock)
{
    ListViewModel list(1);
    AddColumns(list);
    AddRow(list, 0, "first", 1);
    QtListAdapter adapter(list);
    QSignalSpy aboutToReset(&adapter, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&adapter, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&adapter, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&adapter, &QAbstractItemModel::dataChanged);

    // LockUpdates itself announces the reset; the matching modelReset comes only with
    // UnlockUpdates.
    list.LockUpdates();
    EXPECT_EQ(aboutToReset.count(), 1);
    for (int i = 0; i < 100; ++i)
        AddRow(list, 0, "row" + std::to_string(i), i);
    list.SetCheck(5, TRUE);
    list.SetItemText(7, 0, "renamed");
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    // The list now holds 101 rows, but the adapter still reports the single row it had before the
    // lock.
    EXPECT_EQ(adapter.rowCount(), 1);
    // Mid-reset the view must not read rows that it was not told of.
    EXPECT_FALSE(adapter.data(adapter.index(0, 0)).isValid());

    list.UnlockUpdates();
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(aboutToReset.count(), 1);
    // 100 inserted rows plus "first" make 101, and the rename and check made while locked are
    // visible after the one reset.
    EXPECT_EQ(adapter.rowCount(), 101);
    EXPECT_EQ(adapter.data(adapter.index(7, 0)).toString(), QStringLiteral("renamed"));
    EXPECT_EQ(adapter.data(adapter.index(5, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
}

TEST(QtListAdapterTest, InsertsAndChangesRowsOneByOne)
{
    ListViewModel list(1);
    AddColumns(list);
    QtListAdapter adapter(list);
    QSignalSpy inserted(&adapter, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&adapter, &QAbstractItemModel::dataChanged);

    AddRow(list, 0, "b", 2);
    AddRow(list, 0, "a", 1);
    ASSERT_EQ(inserted.count(), 2);
    // rowsInserted carries (parent, first, last), so at(1).at(1) is the first row of the second
    // insert, which went in at 0.
    EXPECT_EQ(inserted.at(1).at(1).toInt(), 0);
    EXPECT_EQ(adapter.rowCount(), 2);
    EXPECT_EQ(adapter.data(adapter.index(0, 0)).toString(), QStringLiteral("a"));
    EXPECT_EQ(adapter.data(adapter.index(1, 1)).toString(), QStringLiteral("2"));

    changed.clear();
    list.SetCheck(1, TRUE);
    ASSERT_EQ(changed.count(), 1);
    // A check change covers its row from column 0 through the last column, index 5.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().column(), 5);
}

TEST(QtListAdapterTest, ShowsColumnsAlignmentAndCheckBoxes)
{
    ListViewModel list(1);
    AddColumns(list);
    // The name holds a byte that is not valid UTF-8; the cell shows it as a backslash escape while
    // the valid part decodes normally.
    AddRow(list, 0, "名前\xFF.txt", 5);
    QtListAdapter adapter(list);

    EXPECT_EQ(adapter.columnCount(), 6);
    EXPECT_EQ(adapter.headerData(0, Qt::Horizontal).toString(), QStringLiteral("名前"));
    // Column 1's LVCFMT_RIGHT gives right alignment both in the header and in that column's cells,
    // and each is also centred vertically.
    EXPECT_EQ(adapter.headerData(1, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(adapter.data(adapter.index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(adapter.data(adapter.index(0, 0), Qt::TextAlignmentRole).value<Qt::Alignment>(),
              Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(adapter.data(adapter.index(0, 0)).toString(), QStringLiteral("名前\\xFF.txt"));
    // Only column 0 carries the check box.
    EXPECT_TRUE(adapter.flags(adapter.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(adapter.flags(adapter.index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_EQ(adapter.data(adapter.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_FALSE(adapter.data(adapter.index(0, 1), Qt::CheckStateRole).isValid());

    // Check boxes turned off: the adapter starts over without them.
    QSignalSpy reset(&adapter, &QAbstractItemModel::modelReset);
    // Removing LVS_EX_CHECKBOXES resets the model once, after which column 0 is not checkable, has
    // no check state and refuses a check through setData.
    list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_FALSE(adapter.flags(adapter.index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(adapter.data(adapter.index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_FALSE(adapter.setData(adapter.index(0, 0), Qt::Checked, Qt::CheckStateRole));
}

TEST(QtListAdapterTest, ARowWithoutAStateImageShowsNoCheckBox)
{
    ListViewModel list(1);
    AddColumns(list, false);
    // This row gets no state image, so it shows no check box even after check boxes are turned on;
    // the row added later shows Unchecked.
    AddRow(list, 0, "before", 1);  // inserted while the list had no check boxes
    list.SetExtendedStyle(LVS_EX_CHECKBOXES);
    AddRow(list, 1, "after", 2);
    QtListAdapter adapter(list);
    EXPECT_FALSE(adapter.data(adapter.index(0, 0), Qt::CheckStateRole).isValid());
    EXPECT_EQ(adapter.data(adapter.index(1, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // The toggle is the list's: it gives the row its unchecked image first.
    EXPECT_TRUE(adapter.setData(adapter.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(adapter.data(adapter.index(0, 0), Qt::CheckStateRole).toInt(),
              list.GetCheck(0) == TRUE ? Qt::Checked : Qt::Unchecked);
}

TEST(QtListAdapterTest, CheckStateChangeIsTheUsersToggle)
{
    ListViewModel list(1);
    AddColumns(list);
    AddRow(list, 0, "a", 1);
    QtListAdapter adapter(list);
    // userInput fires on every accepted check toggle, including the one that asks for the state
    // the row already has: three calls give three signals, counted before the two refused calls.
    QSignalSpy input(&adapter, &QtListAdapter::userInput);

    EXPECT_TRUE(adapter.setData(adapter.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(list.GetCheck(0), TRUE);
    // Asking for the state it already has leaves it.
    EXPECT_TRUE(adapter.setData(adapter.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(list.GetCheck(0), TRUE);
    EXPECT_TRUE(adapter.setData(adapter.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(list.GetCheck(0), FALSE);
    EXPECT_EQ(input.count(), 3);
    // Roles other than CheckStateRole, and columns other than 0, are refused.
    EXPECT_FALSE(adapter.setData(adapter.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    EXPECT_FALSE(adapter.setData(adapter.index(0, 2), Qt::Checked, Qt::CheckStateRole));
}

TEST(QtListAdapterTest, AListLockedBeforeTheAdapterShowsOnlyAfterItsUnlock)
{
    ListViewModel list(1);
    AddColumns(list);
    list.LockUpdates();
    AddRow(list, 0, "a", 1);
    QtListAdapter adapter(list);
    // An adapter built on a locked list shows no rows until the unlock resets it.
    EXPECT_EQ(adapter.rowCount(), 0);
    list.UnlockUpdates();
    EXPECT_EQ(adapter.rowCount(), 1);
}

// Counts the rows the view asks about.
class CountingAdapter : public QtListAdapter {
public:
    using QtListAdapter::QtListAdapter;
    // Records each row index the view asks data for; the set is mutable because data is const.
    QVariant data(const QModelIndex& index, int role) const override
    {
        rowsRead.insert(index.row());
        return QtListAdapter::data(index, role);
    }
    mutable std::set<int> rowsRead;
};

TEST(QtListAdapterTest, AViewOfManyRowsReadsOnlyTheRowsItShows)
{
    ListViewModel list(1);
    AddColumns(list);
    // A single lock around 100000 inserts gives one reset instead of 100000 insert signals.
    list.LockUpdates();
    for (int i = 0; i < 100000; ++i)
        AddRow(list, 0, "file" + std::to_string(i), i);
    list.UnlockUpdates();
    QTableView view;
    ConfigureListView(&view);
    CountingAdapter adapter(list);
    view.setModel(&adapter);
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.repaint();
    // Rows that fit the viewport, plus two for partly shown rows at the top and bottom; a
    // 270-pixel viewport with 30-pixel rows gives 9 + 2 = 11.
    int visible = view.viewport()->height() / view.verticalHeader()->defaultSectionSize() + 2;
    EXPECT_LE(static_cast<int>(adapter.rowsRead.size()), visible);
    EXPECT_GE(static_cast<int>(adapter.rowsRead.size()), 1);

    adapter.rowsRead.clear();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.repaint();
    EXPECT_LE(static_cast<int>(adapter.rowsRead.size()), visible);
    // Row 99999 is the last row, so after scrolling to the bottom the view must have read it.
    EXPECT_TRUE(adapter.rowsRead.count(99999) == 1);
}

TEST(QtListHeaderTest, ZeroWidthSectionOpensByDraggingItsDivider)
{
    ListViewModel list(1);
    AddColumns(list);
    QTableView view;
    ConfigureListView(&view);
    QtListAdapter adapter(list);
    view.setModel(&adapter);
    auto* header = static_cast<QtListHeader*>(view.horizontalHeader());
    // Section sizes are copied from the list, so section 5 is zero wide but must stay visible, not
    // hidden.
    for (int c = 0; c < 6; ++c)
        header->resizeSection(c, list.GetColumnWidth(c));
    view.resize(600, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_EQ(header->sectionSize(5), 0);
    EXPECT_FALSE(header->isSectionHidden(5));

    int divider = header->sectionViewportPosition(5);
    // ZeroSectionAt finds the zero-width section one pixel right of its divider and returns -1 ten
    // pixels to the left.
    EXPECT_EQ(header->ZeroSectionAt(divider + 1), 5);
    EXPECT_EQ(header->ZeroSectionAt(divider - 10), -1);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 1, header->height() / 2));
    QTest::mouseMove(header->viewport(), QPoint(divider + 61, header->height() / 2));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(divider + 61, header->height() / 2));
    // Pressing at divider + 1 and releasing at divider + 61 gives section 5 a width of 61, the
    // distance from its divider, while section 4 keeps its 80.
    EXPECT_EQ(header->sectionSize(5), 61);
    EXPECT_EQ(header->sectionSize(4), 80);
}

} // namespace
