// What a user's command changes reaches the widgets once the command has
// returned: each control once with its last value, the list as one range of
// rows or one reset. The dialog still hears every change as it happens.
#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtDialogWindow.h"
#include "platform/qt/QtEventFilter.h"
#include "platform/qt/QtStaticText.h"
#include "tests/qt/QtTestDialog.h"

namespace {

// With 300 rows, checking every third row touches rows 0, 3, …, 297, which is kRows / 3 = 100
// rows.
constexpr int kRows = 300;

// Each test gets a created TestDialog wrapped in a shown QtDialogWindow, with the test resources
// installed for the whole test.
class QtCommandRedrawTest : public ::testing::Test {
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
        // The window is destroyed before the resources are removed, since it was built from the
        // dialog while they were installed.
        window.reset();
        AfxSetResources(nullptr);
    }

    template <class W>
    W* Widget(int id) const
    {
        // Gives nullptr when the widget for id is missing or is not a W.
        return qobject_cast<W*>(window->widget_for(id));
    }
    QTableView* View() const { return Widget<QTableView>(kListId); }

    // Rows are inserted at the front from the last index down, so row r ends up with text 行r and
    // item data r. For count 3 the inserts are 2, then 1 before it, then 0. The change records
    // from filling are cleared so the tests count only their own.
    void AddRows(int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            int row = dialog.list()->InsertItem(0, CString("行" + std::to_string(i)));
            dialog.list()->SetItemData(row, i);
        }
        dialog.itemChanges.clear();
    }
    // The user's click on the button, whose handler runs command.
    void RunCommand(const std::function<void()>& command)
    {
        dialog.onButton = command;
        QTest::mouseClick(Widget<QPushButton>(kButtonId), Qt::LeftButton);
        dialog.onButton = nullptr;
    }

    TestResources m_resources;
    TestDialog dialog;
    std::unique_ptr<QtDialogWindow> window;
};

TEST_F(QtCommandRedrawTest, ACommandOverManyRowsReachesTheViewAsFewSignals)
{
    struct Case {
        const char* name;
        std::function<void(ListViewModel&)> command;
        int dataChanges;  // signals of the adapter, not rows
        int resets;
        int checkNotifications;  // what the dialog hears
    };
    const Case cases[] = {
        { "check every third row",
          [](ListViewModel& l) {
              for (int row = 0; row < kRows; row += 3)
                  l.SetCheck(row, TRUE);
          },
          1, 0, kRows / 3 },
        { "check every row", [](ListViewModel& l) { for (int row = 0; row < kRows; ++row) l.SetCheck(row, TRUE); },
          1, 0, kRows },
        { "check the last rows twice over",
          [](ListViewModel& l) {
              for (int pass = 0; pass < 2; ++pass) {
                  for (int row = kRows - 10; row < kRows; ++row)
                      l.SetCheck(row, pass == 0 ? TRUE : FALSE);
              }
          },
          1, 0, 20 },
        { "check then sort",
          [](ListViewModel& l) {
              for (int row = 0; row < kRows; row += 2)
                  l.SetCheck(row, TRUE);
              // The comparator b - a sorts by item data in descending order, which reverses the
              // rows. The view must get one reset for it, with no layoutChanged or rowsMoved.
              l.SortItems([](LPARAM a, LPARAM b) { return static_cast<int>(b - a); });
          },
          0, 1, kRows / 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh set of 300 rows.
        dialog.list()->DeleteAllItems();
        AddRows(kRows);
        QAbstractItemModel* model = View()->model();
        // The tester checks the adapter's model rules on every signal. In Warning mode it reports
        // breaks as warnings instead of aborting.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Warning);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);

        RunCommand([&] { c.command(*dialog.list()); });
        // Lets any signal still queued after the command arrive before the counts are taken.
        QCoreApplication::processEvents();

        EXPECT_EQ(changed.count(), c.dataChanges);
        EXPECT_EQ(reset.count(), c.resets);
        EXPECT_EQ(layout.count(), 0);
        EXPECT_EQ(inserted.count(), 0);
        EXPECT_EQ(moved.count(), 0);
        EXPECT_EQ(static_cast<int>(dialog.CheckChanges().size()), c.checkNotifications);
        ASSERT_EQ(model->rowCount(), kRows);
        // The view's model must agree with ListViewModel on every row's check state and name after
        // each case.
        for (int row = 0; row < kRows; ++row) {
            QModelIndex name = model->index(row, 0);
            ASSERT_EQ(name.data(Qt::CheckStateRole).toInt(), dialog.list()->GetCheck(row) ? Qt::Checked : Qt::Unchecked)
                << row;
            ASSERT_EQ(name.data().toString().toStdString(), dialog.list()->ItemText(row, 0).str()) << row;
        }
    }
}

TEST_F(QtCommandRedrawTest, TheChangedRowsCoverEveryRowTheCommandChanged)
{
    AddRows(kRows);
    QAbstractItemModel* model = View()->model();
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // Changes the check of rows 40 and 250 and column 2 of row 7, all in one command.
    RunCommand([&] {
        dialog.list()->SetCheck(40, TRUE);
        dialog.list()->SetItemText(7, 2, "2024/01/01");
        dialog.list()->SetCheck(250, TRUE);
    });
    ASSERT_EQ(changed.count(), 1);
    // One range must span from row 7 or earlier through row 250 or later, up to the last column,
    // even though only three cells changed.
    EXPECT_LE(changed.at(0).at(0).toModelIndex().row(), 7);
    EXPECT_GE(changed.at(0).at(1).toModelIndex().row(), 250);
    EXPECT_EQ(changed.at(0).at(1).toModelIndex().column(), model->columnCount() - 1);
    EXPECT_EQ(model->index(7, 2).data().toString(), QStringLiteral("2024/01/01"));
}

TEST_F(QtCommandRedrawTest, AHighlightKeptThroughACommandStaysOnScreen)
{
    AddRows(kRows);
    // Rows 10, 17, …, 297 are highlighted. Row 11 is not among them, since 11 - 10 is not a
    // multiple of 7.
    std::vector<int> highlighted;
    for (int row = 10; row < kRows; row += 7)
        highlighted.push_back(row);
    dialog.list()->UserSetHighlight(highlighted);
    RunCommand([&] {
        for (int row = 0; row < kRows; ++row)
            dialog.list()->SetCheck(row, TRUE);
        // Row 10 leaves the highlight and row 11 joins it, inside the same command that checks
        // every row.
        dialog.list()->SetItemState(10, 0, LVIS_SELECTED);
        dialog.list()->SetItemState(11, LVIS_SELECTED, LVIS_SELECTED);
    });
    QItemSelectionModel* selection = View()->selectionModel();
    for (int row = 0; row < kRows; ++row) {
        // The view's selection must match the list's LVIS_SELECTED state on every row, not just on
        // the two rows changed.
        ASSERT_EQ(selection->isRowSelected(row, QModelIndex()), dialog.list()->GetItemState(row, LVIS_SELECTED) != 0)
            << row;
    }
    EXPECT_TRUE(selection->isRowSelected(11, QModelIndex()));
    EXPECT_FALSE(selection->isRowSelected(10, QModelIndex()));
}

TEST_F(QtCommandRedrawTest, AValuePushedManyTimesInOneCommandIsSetOnItsWidgetOnceWithTheLast)
{
    auto* edit = Widget<QLineEdit>(kEditId);
    auto* rich = Widget<QLineEdit>(kRichEditId);
    auto* bar = Widget<QProgressBar>(kProgressId);
    auto* combo = Widget<QComboBox>(kComboId);
    auto* label = Widget<QtStaticText>(kStaticId);
    struct Case {
        const char* name;
        std::function<void(int step)> push;  // one of many pushes in the command
        std::function<QSignalSpy*()> spy;    // a signal the widget raises per change; none for a static
        std::function<QString()> shown;
        QString last;
    };
    // The combo gets step % 3, so its last push, step 99, leaves index 0. The other cases end on
    // their step-99 value.
    const Case cases[] = {
        { "edit", [&](int step) { dialog.edit()->set_text(CString("値" + std::to_string(step))); },
          [&] { return new QSignalSpy(edit, &QLineEdit::textChanged); }, [&] { return edit->text(); },
          QStringLiteral("値99") },
        { "rich edit",
          [&](int step) { dialog.Control<RichEditModel>(kRichEditId)->set_text(CString(std::to_string(-step))); },
          [&] { return new QSignalSpy(rich, &QLineEdit::textChanged); }, [&] { return rich->text(); },
          QStringLiteral("-99") },
        { "progress", [&](int step) { dialog.Control<ProgressModel>(kProgressId)->SetPos(step); },
          [&] { return new QSignalSpy(bar, &QProgressBar::valueChanged); },
          [&] { return QString::number(bar->value()); }, QStringLiteral("99") },
        { "combo", [&](int step) { dialog.Control<ComboBoxModel>(kComboId)->SetCurSel(step % 3); },
          [&] { return new QSignalSpy(combo, &QComboBox::currentIndexChanged); },
          [&] { return QString::number(combo->currentIndex()); }, QStringLiteral("0") },
        { "static", [&](int step) { dialog.GetDlgItem(kStaticId)->set_text(CString("合計 " + std::to_string(step))); },
          [] { return nullptr; }, [&] { return label->text(); }, QStringLiteral("合計 99") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value shown before the command; the widget must still show it while the command
        // runs.
        const QString before = c.shown();
        std::unique_ptr<QSignalSpy> spy(c.spy());
        QString shownDuring;
        const int editChanges = dialog.editChanges;
        RunCommand([&] {
            for (int step = 0; step < 100; ++step)
                c.push(step);
            shownDuring = c.shown();
        });
        // Nothing reaches the widget until the command has returned.
        EXPECT_EQ(shownDuring, before);
        if (spy) {
            // A hundred pushes reach the widget as one change, so its change signal fires once.
            // The static case has no spy and skips this check.
            EXPECT_EQ(spy->count(), 1);
        }
        EXPECT_EQ(c.shown(), c.last);
        // The dialog heard every push of the edit, as before.
        if (std::string(c.name) == "edit") {
            EXPECT_EQ(dialog.editChanges - editChanges, 100);
        }
    }
}

// The desktop of the window, for the tests of long commands.
class QtLongCommandTest : public QtCommandRedrawTest {
protected:
    // The window's desktop becomes current before the base SetUp makes the window, and stops being
    // current only after the window is gone.
    void SetUp() override
    {
        Desktop::SetCurrent(&desktop);
        QtCommandRedrawTest::SetUp();
    }
    void TearDown() override
    {
        QtCommandRedrawTest::TearDown();
        Desktop::SetCurrent(nullptr);
    }
    // Calls StillBusy, as a long loop does, for at least ms milliseconds or
    // until done says so; returns whether done did.
    static bool BusyFor(int ms, const std::function<bool()>& done)
    {
        QElapsedTimer clock;
        clock.start();
        // done is tested after each StillBusy. It returns false only when ms passes without done
        // becoming true.
        while (clock.elapsed() < ms) {
            Desktop::StillBusy();
            if (done())
                return true;
        }
        return false;
    }

    QtDesktop desktop;
};

TEST_F(QtLongCommandTest, ALongCommandUnderTheWaitCursorIsPaintedOnItsWay)
{
    auto* edit = Widget<QLineEdit>(kEditId);
    int paints = 0;
    QtEventFilter countPaints(QEvent::Paint, [&](QEvent*) {
        ++paints;
        return false;
    });
    edit->installEventFilter(&countPaints);
    struct Case {
        const char* name;
        bool waitCursor;
        bool shownOnItsWay;
    };
    const Case cases[] = {
        { "under the wait cursor", true, true },
        { "without the wait cursor", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case pushes its own text, so the second case cannot pass on text left in the edit
        // by the first.
        const CString text = c.waitCursor ? "途中A" : "途中B";
        bool shown = false;
        int paintsOnItsWay = 0;
        RunCommand([&] {
            if (c.waitCursor)
                desktop.SetWaitCursor(true);
            dialog.edit()->set_text(text);
            // The count is reset after the push, so only paints made during the busy loop are
            // counted.
            paints = 0;
            // Well past the half second after which the window is painted.
            shown = BusyFor(3000, [&] { return edit->text() == QString::fromUtf8(text.c_str()) && paints > 0; });
            paintsOnItsWay = paints;
            if (c.waitCursor)
                desktop.SetWaitCursor(false);
        });
        // Without the wait cursor, the text reaches the edit only after the command returns. done
        // never holds, so BusyFor runs the full 3 s and returns false.
        EXPECT_EQ(shown, c.shownOnItsWay);
        EXPECT_EQ(paintsOnItsWay > 0, c.shownOnItsWay);
        // Either way, the last text is on the edit once the command has returned.
        EXPECT_EQ(edit->text(), QString::fromUtf8(text.c_str()));
    }
}

} // namespace
