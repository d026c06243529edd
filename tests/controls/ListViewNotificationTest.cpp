/*
 * Tests the `LVN_ITEMCHANGED` and `LVN_COLUMNCLICK` notifications `ListViewModel` sends its parent
 * once `SetUpFileList` has given it check boxes. An insertion reports the new row's unchecked
 * image. `SetCheck` reports only real changes. A highlight change carries only the selection bit,
 * and `SetItemState` applies and reports only masked bits, with row -1 meaning all rows. The
 * fixture attaches the sink before setup, and `Insert` puts rows at the top and drains their
 * reports so each test starts clean. Also covered are text truncation to a caller's buffer and how
 * locking updates batches observer calls into one reset.
 */
#include <gtest/gtest.h>

#include "tests/controls/RecordingSink.h"

namespace {

// `GetCheck` reads these as 0 and 1, the image index minus one.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);  // 0x1000
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);    // 0x2000

class ListViewNotifications : public ::testing::Test {
protected:
    void SetUp() override
    {
        list.set_parent(&sink);
        SetUpFileList(list);
    }
    // Each name goes in at row 0, so the rows end up reversed: {"c","b","a"} gives rows a, b, c.
    void Insert(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            list.InsertItem(0, name);
        sink.Take(LVN_ITEMCHANGED);
    }

    RecordingSink sink;
    ListViewModel list { 1003 };
};

TEST_F(ListViewNotifications, InsertionReportsTheUncheckedImageOfTheNewRow)
{
    struct Case {
        int index;
        int expectedIndex;
    };
    // Row count before each insertion is 0, 1, 2, 3, 4, 5. Index 99 with four rows clamps to 4,
    // and -5 clamps to 0.
    const Case cases[] = { { 0, 0 }, { 0, 0 }, { 2, 2 }, { 1, 1 }, { 99, 4 }, { -5, 0 } };
    int count = 0;
    for (const auto& c : cases) {
        int index = list.InsertItem(c.index, CString("row") + CString(std::to_string(count)));
        ++count;
        EXPECT_EQ(index, c.expectedIndex);
        auto changes = sink.Take(LVN_ITEMCHANGED);
        ASSERT_EQ(changes.size(), 1u) << "insertion at " << c.index;
        EXPECT_EQ(changes[0].iItem, c.expectedIndex);
        EXPECT_EQ(changes[0].uNewState, kUnchecked);
        EXPECT_EQ(changes[0].uOldState, 0u);
        EXPECT_EQ(changes[0].uChanged, LVIF_STATE);
        EXPECT_EQ(changes[0].hdr.idFrom, 1003u);
        // The sender handle is the model's own address.
        EXPECT_EQ(changes[0].hdr.hwndFrom, static_cast<void*>(&list));
        EXPECT_EQ(list.GetCheck(index), 0);
        EXPECT_EQ(list.GetItemState(index, LVIS_STATEIMAGEMASK), kUnchecked);
        EXPECT_EQ(list.GetItemData(index), 0);
    }
    EXPECT_EQ(list.GetItemCount(), count);
}

TEST_F(ListViewNotifications, TheNewRowIsInPlaceWhenItsInsertionIsReported)
{
    Insert({ "below" });
    int seenCount = -1;
    CString seenText;
    BOOL seenCheck = -2;
    CString seenBelow;
    // Reads the list from inside the insertion's report, so the new row and the row pushed below
    // it must already be in place.
    sink.whileNotified = [&](const NMLISTVIEW& n) {
        seenCount = list.GetItemCount();
        seenText = list.ItemText(n.iItem, 0);
        seenCheck = list.GetCheck(n.iItem);
        seenBelow = list.ItemText(n.iItem + 1, 0);
    };
    list.InsertItem(0, "top");
    EXPECT_EQ(seenCount, 2);
    EXPECT_EQ(seenText, "top");
    EXPECT_EQ(seenCheck, 0);
    EXPECT_EQ(seenBelow, "below");
}

TEST_F(ListViewNotifications, WithoutCheckBoxesAnInsertionReportsNothing)
{
    ListViewModel plain { 7 };
    plain.set_parent(&sink);
    // Passing false leaves the list without check boxes, so rows carry no state image.
    SetUpFileList(plain, false);
    plain.InsertItem(0, "a");
    EXPECT_TRUE(sink.notifications.empty());
    EXPECT_EQ(plain.GetItemState(0, LVIS_STATEIMAGEMASK), 0u);
}

TEST_F(ListViewNotifications, OnlyARealCheckChangeIsReported)
{
    Insert({ "c", "b", "a" });
    struct Step {
        int row;
        BOOL checked;
        bool reported;
        UINT newState;
        UINT oldState;
    };
    // The step with 5 targets an already checked row, so nothing changes and nothing is reported.
    // Rows 7 and -2 do not exist and are silently ignored, unlike row -1 in `SetItemState`.
    const Step steps[] = {
        { 1, TRUE, true, kChecked, kUnchecked },
        { 1, TRUE, false, 0, 0 },
        { 1, 5, false, 0, 0 },  // any nonzero asks for the checked image
        { 1, FALSE, true, kUnchecked, kChecked },
        { 1, FALSE, false, 0, 0 },
        { 0, TRUE, true, kChecked, kUnchecked },
        { 7, TRUE, false, 0, 0 },   // no such row
        { -2, TRUE, false, 0, 0 },
    };
    for (const auto& s : steps) {
        list.SetCheck(s.row, s.checked);
        auto changes = sink.Take(LVN_ITEMCHANGED);
        ASSERT_EQ(changes.size(), s.reported ? 1u : 0u) << "row " << s.row << " checked " << s.checked;
        if (s.reported) {
            EXPECT_EQ(changes[0].iItem, s.row);
            EXPECT_EQ(changes[0].uNewState, s.newState);
            EXPECT_EQ(changes[0].uOldState, s.oldState);
            EXPECT_EQ(changes[0].uChanged, LVIF_STATE);
        }
    }
    EXPECT_EQ(list.GetCheck(0), 1);
    EXPECT_EQ(list.GetCheck(1), 0);
    EXPECT_EQ(list.GetCheck(2), 0);
}

TEST_F(ListViewNotifications, UserToggleReportsEachFlip)
{
    Insert({ "a" });
    list.UserToggleCheck(0);
    list.UserToggleCheck(0);
    // Row 3 does not exist in a one-row list, so only two flips are reported.
    list.UserToggleCheck(3);
    auto changes = sink.Take(LVN_ITEMCHANGED);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].uNewState, kChecked);
    EXPECT_EQ(changes[1].uNewState, kUnchecked);
}

TEST_F(ListViewNotifications, AHighlightChangeCarriesNoStateImage)
{
    Insert({ "d", "c", "b", "a" });
    list.SetCheck(2, TRUE);
    sink.Take(LVN_ITEMCHANGED);

    // Row 2 is checked, yet its report holds only the selection bit.
    list.UserSetHighlight({ 1, 2 });
    auto changes = sink.Take(LVN_ITEMCHANGED);
    ASSERT_EQ(changes.size(), 2u);
    for (const auto& change : changes) {
        EXPECT_EQ(change.uNewState & LVIS_STATEIMAGEMASK, 0u) << "row " << change.iItem;
        EXPECT_EQ(change.uNewState, LVIS_SELECTED);
        EXPECT_EQ(change.uOldState, 0u);
        // A dialog that recomputes on "new state carries an image" must not react.
        EXPECT_LT(change.uNewState, INDEXTOSTATEIMAGEMASK(1));
    }
    EXPECT_EQ(changes[0].iItem, 1);
    EXPECT_EQ(changes[1].iItem, 2);

    // Only rows whose highlight changes are reported.
    list.UserSetHighlight({ 2, 3 });
    changes = sink.Take(LVN_ITEMCHANGED);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].iItem, 1);
    EXPECT_EQ(changes[0].uNewState, 0u);
    EXPECT_EQ(changes[0].uOldState, LVIS_SELECTED);
    EXPECT_EQ(changes[1].iItem, 3);
    EXPECT_EQ(changes[1].uNewState, LVIS_SELECTED);

    EXPECT_EQ(list.GetSelectedCount(), 2);
    // `GetNextItem` searches after the given row, starting from -1, and gives -1 when none is
    // left.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 2);
    EXPECT_EQ(list.GetNextItem(2, LVNI_SELECTED), 3);
    EXPECT_EQ(list.GetNextItem(3, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_ALL), 0);
    // The check box was not touched by the highlight.
    EXPECT_EQ(list.GetCheck(2), 1);
}

TEST_F(ListViewNotifications, SetItemStateReportsOnlyTheMaskedBits)
{
    Insert({ "a" });
    // The old state is only the unchecked image because the row was not selected.
    list.SetItemState(0, kChecked | LVIS_SELECTED, LVIS_STATEIMAGEMASK | LVIS_SELECTED);
    auto changes = sink.Take(LVN_ITEMCHANGED);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].uNewState, kChecked | LVIS_SELECTED);
    EXPECT_EQ(changes[0].uOldState, kUnchecked);

    // A state bit outside the mask is not applied.
    list.SetItemState(0, kUnchecked, LVIS_SELECTED);
    changes = sink.Take(LVN_ITEMCHANGED);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].uNewState, 0u);
    EXPECT_EQ(list.GetCheck(0), 1);

    // Row -1 means every row.
    Insert({ "b", "c" });
    list.SetItemState(-1, kChecked, LVIS_STATEIMAGEMASK);
    changes = sink.Take(LVN_ITEMCHANGED);
    EXPECT_EQ(changes.size(), 2u);  // the first row was checked already
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(list.GetCheck(row), 1) << row;
}

TEST_F(ListViewNotifications, AHeaderClickReportsItsColumn)
{
    for (int column : { 0, 1, 5, 3 }) {
        list.UserClickHeader(column);
        auto clicks = sink.Take(LVN_COLUMNCLICK);
        ASSERT_EQ(clicks.size(), 1u) << column;
        EXPECT_EQ(clicks[0].iSubItem, column);
        EXPECT_EQ(clicks[0].hdr.idFrom, 1003u);
    }
    // Columns run from 0 to 5, so 6 and -1 send nothing.
    list.UserClickHeader(6);
    list.UserClickHeader(-1);
    EXPECT_TRUE(sink.notifications.empty());
}

TEST_F(ListViewNotifications, TextsDataAndDeletionSendNoItemChange)
{
    Insert({ "a" });
    list.SetItemText(0, 1, "12");
    list.SetItemData(0, 77);
    list.SetColumnWidth(1, 80);
    list.DeleteAllItems();
    EXPECT_TRUE(sink.Take(LVN_ITEMCHANGED).empty());
    EXPECT_EQ(list.GetItemCount(), 0);
}

TEST_F(ListViewNotifications, CellTextsAreCutToTheCallersBuffer)
{
    Insert({ "0123456789" });
    struct Case {
        int size;
        const char* expected;
        int length;
    };
    // The size counts the terminator: a size of 10 holds 9 characters, 1 holds only the
    // terminator, and the returned length excludes it.
    const Case cases[] = { { 40, "0123456789", 10 }, { 11, "0123456789", 10 }, { 10, "012345678", 9 },
                           { 2, "0", 1 }, { 1, "", 0 } };
    for (const auto& c : cases) {
        char buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), 'x');
        EXPECT_EQ(list.GetItemText(0, 0, buffer, c.size), c.length) << c.size;
        EXPECT_STREQ(buffer, c.expected) << c.size;
    }
    char untouched = 'x';
    // A size of 0 writes nothing, not even a terminator.
    EXPECT_EQ(list.GetItemText(0, 0, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
    // An unset cell and a missing row both read as empty. Setting column 6 or a missing row fails.
    EXPECT_EQ(list.GetItemText(0, 4), "");
    EXPECT_EQ(list.GetItemText(3, 0), "");
    EXPECT_FALSE(list.SetItemText(0, 6, "x"));
    EXPECT_FALSE(list.SetItemText(1, 0, "x"));
}

class RecordingObserver : public ControlObserver {
public:
    // Records each change with its row, in order.
    void ModelChanged(ControlModel&, ModelChange change, int row) override { changes.push_back({ change, row }); }
    std::vector<std::pair<ModelChange, int>> changes;
};

TEST_F(ListViewNotifications, ALockedListTellsItsViewOnceWhenUnlocked)
{
    RecordingObserver view;
    list.add_observer(&view);
    // Fifty insertions and fifty text changes while locked reach the view as a single reset pair
    // on unlock.
    list.LockUpdates();
    for (int i = 0; i < 50; ++i) {
        list.InsertItem(0, "x");
        list.SetItemText(0, 1, "1");
    }
    list.UnlockUpdates();
    ASSERT_EQ(view.changes.size(), 2u);
    EXPECT_EQ(view.changes[0].first, ModelChange::RowsAboutToReset);
    EXPECT_EQ(view.changes[1].first, ModelChange::RowsReset);
    // The dialog is still told of every insertion while the view is locked.
    EXPECT_EQ(sink.Take(LVN_ITEMCHANGED).size(), 50u);

    view.changes.clear();
    // Once unlocked, each insertion reaches the view as its own about-to-insert and inserted pair
    // with the row index.
    list.InsertItem(1, "y");
    ASSERT_EQ(view.changes.size(), 2u);
    EXPECT_EQ(view.changes[0], std::make_pair(ModelChange::RowAboutToInsert, 1));
    EXPECT_EQ(view.changes[1], std::make_pair(ModelChange::RowInserted, 1));
    list.remove_observer(&view);
}

} // namespace
