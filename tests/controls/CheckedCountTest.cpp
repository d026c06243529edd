/*
 * Checks that `ListViewModel` keeps its checked count and selected count equal to a full walk over
 * all rows. A random run of insertions, text edits, check and state changes, highlights, sorts and
 * deletions is checked after every step. The same counts are checked inside every
 * `LVN_ITEMCHANGED` the model sends to its sink, where the row must also already hold the reported
 * state. A second test pins which state image indices count as checked and what a user toggle
 * turns each into.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/controls/RecordingSink.h"

namespace {

// The counts that visiting every row finds, used as the expected values.
struct Walk {
    int checked = 0;
    int selected = 0;
};

// What a recomputation that visits every row would find.
Walk FullWalk(const ListViewModel& list)
{
    Walk walk;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (list.GetCheck(row))
            ++walk.checked;
        if (list.GetItemState(row, LVIS_SELECTED))
            ++walk.selected;
    }
    return walk;
}

// Texts go into random columns. Several look numeric, padded or signed so the sort step sees
// varied orders.
const char* const kCellTexts[] = {
    "1", "2", "1023", "1048576", "3221225472", "0", "-5", " 12x", "abc", "", "7 KB", "+9", "2147483648",
};

// The parameter seeds the generator, so each seed replays the same 4000 steps.
class CheckedCount : public ::testing::TestWithParam<unsigned> {};

TEST_P(CheckedCount, EqualsAFullWalkAfterEveryChange)
{
    std::mt19937 random(GetParam());
    // Returns a value from 0 to n-1. n must be positive, which is why a row is only picked when
    // count is nonzero.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    RecordingSink sink;
    ListViewModel list { 1003 };
    list.set_parent(&sink);
    SetUpFileList(list);
    // The dialog reads the counts inside each item change: it must be current then.
    int staleInside = 0;
    int notified = 0;
    // Runs inside each notification, before the model call returns. Any mismatch is counted rather
    // than asserted so the whole run finishes.
    sink.whileNotified = [&](const NMLISTVIEW& n) {
        if (n.hdr.code != LVN_ITEMCHANGED)
            return;
        ++notified;
        // The row already carries the state that is reported.
        const UINT image = n.uNewState & LVIS_STATEIMAGEMASK;
        // An image is only checked when the new state carries one. Highlight changes report no
        // image.
        if (image && list.GetItemState(n.iItem, LVIS_STATEIMAGEMASK) != image)
            ++staleInside;
        if ((n.uNewState ^ n.uOldState) & LVIS_SELECTED &&
            list.GetItemState(n.iItem, LVIS_SELECTED) != (n.uNewState & LVIS_SELECTED))
            ++staleInside;
        Walk walk = FullWalk(list);
        if (list.checked_count() != walk.checked ||
            list.GetSelectedCount() != walk.selected)
            ++staleInside;
    };

    std::vector<std::string> log;
    for (int step = 0; step < 4000; ++step) {
        const int count = list.GetItemCount();
        const int row = count ? pick(count) : 0;
        const char* text = kCellTexts[pick(static_cast<int>(std::size(kCellTexts)))];
        // With fewer than three rows the step always inserts, so the list grows. Otherwise one of
        // 13 cases is picked, giving insertion and text edits 2/13 each and check-and-retext 3/13.
        switch (count < 3 ? 0 : pick(13)) {
        case 0:
        case 1:
            list.InsertItem(pick(count + 1), text);
            log.push_back("insert " + std::string(text));
            break;
        case 2:
        case 3: {
            int column = pick(6);
            list.SetItemText(row, column, text);
            log.push_back("text " + std::to_string(row) + "," + std::to_string(column) + " " + text);
            break;
        }
        case 4:
            list.SetCheck(row, pick(2));
            log.push_back("check " + std::to_string(row));
            break;
        case 5:
            list.UserToggleCheck(row);
            log.push_back("toggle " + std::to_string(row));
            break;
        case 6: {
            const UINT masks[] = { LVIS_STATEIMAGEMASK, LVIS_SELECTED, LVIS_STATEIMAGEMASK | LVIS_SELECTED };
            // Image index 1 or 2, the unchecked or checked box, optionally with the selection bit.
            UINT state = INDEXTOSTATEIMAGEMASK(1 + static_cast<UINT>(pick(2))) | (pick(2) ? LVIS_SELECTED : 0);
            // About one call in twenty targets row -1, which applies the state to every row.
            int target = pick(20) == 0 ? -1 : row;
            // The mask decides whether only the image, only the selection or both are applied.
            list.SetItemState(target, state, masks[pick(3)]);
            log.push_back("state " + std::to_string(target));
            break;
        }
        case 7: {
            std::vector<int> rows;
            for (int i = 0; i < count; ++i) {
                if (pick(3) == 0)
                    rows.push_back(i);
            }
            list.UserSetHighlight(rows);
            log.push_back("highlight");
            break;
        }
        case 8: {
            // Item data is set to the current row index so the comparator's LPARAMs identify rows.
            // The comparator answers only 1 or 0.
            for (int i = 0; i < count; ++i)
                list.SetItemData(i, i);
            const int column = pick(6);
            list.SortItems([&](LPARAM a, LPARAM b) {
                return list.ItemText(static_cast<int>(a), column).str().compare(
                           list.ItemText(static_cast<int>(b), column).str()) > 0
                           ? 1
                           : 0;
            });
            log.push_back("sort " + std::to_string(column));
            break;
        }
        case 9:
            // Clearing is rare, one in 15 of this case's picks, so the list rarely empties.
            if (pick(15) == 0) {
                list.DeleteAllItems();
                log.push_back("delete all");
            }
            break;
        case 10:
        case 11:
        case 12:
            // Checking and then retexting the same row is the most frequent step.
            list.SetCheck(row, TRUE);
            list.SetItemText(row, pick(6), text);
            log.push_back("check and retext " + std::to_string(row) + " " + text);
            break;
        }
        Walk walk = FullWalk(list);
        // `log.back()` names the step that broke the count.
        ASSERT_EQ(list.checked_count(), walk.checked) << "after step " << step << ": " << log.back();
        ASSERT_EQ(list.GetSelectedCount(), walk.selected) << "after step " << step << ": " << log.back();
    }
    // Requires enough notifications that the inside checks carried real weight.
    EXPECT_GT(notified, 1000);
    EXPECT_EQ(staleInside, 0);
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, CheckedCount, ::testing::Values(1u, 2u, 20041225u, 4596100u));

TEST(CheckedCount, EveryStateImageButTheUncheckedBoxCountsAsChecked)
{
    // `GetCheck` gives the image index minus one, so image 0 gives -1. Only index 1, the unchecked
    // box, is not counted, and toggling any counted image yields 0.
    const struct {
        UINT image;
        BOOL check;
        bool counted;
    } cases[] = {
        { 0, -1, true },
        { 1, 0, false },
        { 2, 1, true },
        { 3, 2, true },
        { 15, 14, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        RecordingSink sink;
        ListViewModel list { 1003 };
        list.set_parent(&sink);
        SetUpFileList(list);
        list.InsertItem(0, "a");
        list.SetItemState(0, INDEXTOSTATEIMAGEMASK(c.image), LVIS_STATEIMAGEMASK);
        EXPECT_EQ(list.GetCheck(0), c.check);
        EXPECT_EQ(list.checked_count(), c.counted ? 1 : 0);
        list.UserToggleCheck(0);
        // A toggle of anything that counts as checked gives the unchecked box.
        EXPECT_EQ(list.GetCheck(0), c.counted ? 0 : 1);
    }
}

} // namespace
