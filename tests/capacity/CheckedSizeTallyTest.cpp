/*
 * Tests a tally of the KB of checked rows that is fed the list's LVN_ITEMCHANGED notifications
 * through a recording parent. The tally must equal a fresh sum of the checked rows through random
 * inserts, checks, state writes, sorts, renames and rescans. Fixed cases pin down sums past 32 and
 * 64 bits, how the tally clamps at the long long limit, and which state images count as checked.
 * The MeterRuns tests check that runs asked for while a hold is open are put off and reported
 * once, by the outermost Release.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "capacity/CheckedSizeTally.h"
#include "tests/controls/RecordingSink.h"

namespace {
constexpr int kKbColumn = 1;

// The reference the tally is held to: it re-reads every checked row's KB cell from the list as it
// stands now.
long long WalkedTotal(const ListViewModel& list)
{
    long long total = 0;
    for (int row = 0; row < list.GetItemCount(); ++row) {
        if (list.GetCheck(row))
            total += ParseLeadingInteger(list.ItemText(row, kKbColumn).view());
    }
    return total;
}

// A list whose item changes reach a tally as they reach the dialog.
struct TalliedList {
    TalliedList()
    {
        list.set_parent(&sink);
        SetUpFileList(list);
        // The KB cell is read when the notification arrives, so the tally sees the row's text at
        // the moment its state changes.
        sink.whileNotified = [this](const NMLISTVIEW& change) {
            if (change.hdr.code == LVN_ITEMCHANGED)
                tally.ItemChanged(change, list.ItemText(change.iItem, kKbColumn));
        };
    }
    // As the scan adds a row: inserted at the top, unchecked, then its cells written.
    void AddRow(const char* name, const char* kb)
    {
        // InsertItem at 0 moves every existing row down by one, so the tally cannot rely on row
        // numbers staying the same.
        const int row = list.InsertItem(0, name);
        list.SetItemText(row, kKbColumn, kb);
    }
    RecordingSink sink;
    ListViewModel list { 1003 };
    CheckedSizeTally tally;
};

// Includes values past 32 bits, zero, trailing junk, an empty cell and a leading plus, all of
// which the walk and the tally must read alike.
const char* const kKbTexts[] = { "1", "2", "1023", "1048576", "3221225472", "6442450944", "0", "12x", "", "+9" };

class TallyAgainstWalk : public ::testing::TestWithParam<unsigned> {};

// Each seed replays the same 3000 steps, and the log names the step that broke agreement.
TEST_P(TallyAgainstWalk, EqualsAWalkAfterEveryChangeTheProgramMakes)
{
    std::mt19937 random(GetParam());
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    TalliedList t;
    std::vector<std::string> log { "start" };
    for (int step = 0; step < 3000; ++step) {
        const int count = t.list.GetItemCount();
        // With an empty list only adds happen, so row 0 is never used there.
        const int row = count ? pick(count) : 0;
        // Below three rows only adds happen; otherwise cases 0 and 1 both add, so an add is twice
        // as likely as any other step.
        switch (count < 3 ? 0 : pick(9)) {
        case 0:
        case 1:
            t.AddRow("f", kKbTexts[pick(static_cast<int>(std::size(kKbTexts)))]);
            log.push_back("add");
            break;
        case 2:
            // May set the state the row already has, which must change nothing.
            t.list.SetCheck(row, pick(2));
            log.push_back("check " + std::to_string(row));
            break;
        case 3:
            t.list.UserToggleCheck(row);
            log.push_back("toggle " + std::to_string(row));
            break;
        case 4: {
            // Any state image, none included: only the unchecked box counts as unchecked.
            const UINT masks[] = { LVIS_STATEIMAGEMASK, LVIS_SELECTED, LVIS_STATEIMAGEMASK | LVIS_SELECTED };
            // State image indices 0 to 3 cover none, unchecked, checked and one beyond. A mask
            // without LVIS_STATEIMAGEMASK changes only the selection. Target -1, picked about one
            // time in 20, is the list-view index for every item.
            const UINT state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(pick(4))) | (pick(2) ? LVIS_SELECTED : 0);
            const int target = pick(20) == 0 ? -1 : row;
            t.list.SetItemState(target, state, masks[pick(3)]);
            log.push_back("state " + std::to_string(target) + " " + std::to_string(state));
            break;
        }
        case 5: {
            std::vector<int> rows;
            for (int i = 0; i < count; ++i) {
                // Each row is highlighted with a chance of one in three.
                if (pick(3) == 0)
                    rows.push_back(i);
            }
            t.list.UserSetHighlight(rows);
            log.push_back("highlight");
            break;
        }
        case 6: {
            // Each row's data is set to its current index so the comparator can read that row's KB
            // text. The comparator orders the rows by string and never returns a negative value.
            for (int i = 0; i < count; ++i)
                t.list.SetItemData(i, i);
            t.list.SortItems([&](LPARAM a, LPARAM b) {
                return t.list.ItemText(static_cast<int>(a), kKbColumn).str() >
                               t.list.ItemText(static_cast<int>(b), kKbColumn).str()
                           ? 1
                           : 0;
            });
            log.push_back("sort");
            break;
        }
        case 7:
            // Other cells of a checked row may change; they are no size.
            t.list.SetItemText(row, pick(2) ? 0 : 4, "renamed");
            log.push_back("retext " + std::to_string(row));
            break;
        case 8:
            // A rescan happens one time in 15 of these steps: the list is emptied and the tally
            // reset with it, as a rescan would do.
            if (pick(15) == 0) {
                t.list.DeleteAllItems();
                t.tally.Reset();
                log.push_back("rescan");
            }
            break;
        }
        ASSERT_EQ(t.tally.total_kb(), WalkedTotal(t.list)) << "after step " << step << ": " << log.back();
    }
}

// Fixed seeds make any failure reproducible.
INSTANTIATE_TEST_SUITE_P(FixedSeeds, TallyAgainstWalk, ::testing::Values(1u, 2u, 20041225u, 4596100u));

TEST(CheckedSizeTally, CountsTrueSixtyFourBitSizesAndIgnoresNonStateChanges)
{
    TalliedList t;
    // Two rows of 3221225472 KB sum to 6442450944, which needs more than 32 bits.
    t.AddRow("a", "3221225472");
    t.AddRow("b", "3221225472");
    t.list.SetCheck(0, TRUE);
    t.list.SetCheck(1, TRUE);
    EXPECT_EQ(t.tally.total_kb(), 6442450944LL);

    // A change of text only (no state in it) is no check change.
    NMLISTVIEW textOnly;
    textOnly.hdr.code = LVN_ITEMCHANGED;
    // Only LVIF_TEXT is set, so the move from image 1 to image 2 must be ignored; otherwise the
    // 100 would be added.
    textOnly.uChanged = LVIF_TEXT;
    textOnly.uOldState = INDEXTOSTATEIMAGEMASK(1);
    textOnly.uNewState = INDEXTOSTATEIMAGEMASK(2);
    t.tally.ItemChanged(textOnly, "100");
    EXPECT_EQ(t.tally.total_kb(), 6442450944LL);

    t.list.SetCheck(0, FALSE);
    EXPECT_EQ(t.tally.total_kb(), 3221225472LL);
    // Reset empties the total even though row 1 is still checked.
    t.tally.Reset();
    EXPECT_EQ(t.tally.total_kb(), 0);
}

// Rows of the largest files a system reports (8 EiB less a byte) sum past
// what 64 bits hold; the total stops at the limit and says so, and comes back
// exactly when rows are unchecked again.
TEST(CheckedSizeTally, SumsPastSixtyFourBitsStopAtTheLimit)
{
    constexpr long long kMax = std::numeric_limits<long long>::max();
    // kMax is 1024 * perRow + 1023, so 1024 rows fit exactly and a 1025th passes the limit.
    const long long perRow = kMax / 1024;
    const std::string largestKB = std::to_string(perRow);
    const struct {
        int rows;
        int unchecked;  // afterwards, from the top
    } cases[] = { { 1024, 0 }, { 1025, 0 }, { 1025, 1 }, { 4096, 3073 }, { 4096, 4096 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.unchecked) + " unchecked");
        TalliedList t;
        for (int i = 0; i < c.rows; ++i)
            t.AddRow("huge", largestKB.c_str());
        for (int i = 0; i < c.rows; ++i)
            t.list.SetCheck(i, TRUE);
        for (int i = 0; i < c.unchecked; ++i)
            t.list.SetCheck(i, FALSE);
        const int checked = c.rows - c.unchecked;
        const bool fits = checked <= kMax / perRow;
        EXPECT_EQ(t.tally.total_clamped(), !fits);
        EXPECT_EQ(t.tally.total_kb(), fits ? checked * perRow : kMax);
    }
}

TEST(CheckedSizeTally, CellsPastSixtyFourBitsCountAsTheLimit)
{
    const struct {
        const char* cell;
        long long kb;
    } cases[] = {
        { "9223372036854775807", std::numeric_limits<long long>::max() },
        { "9223372036854775808", std::numeric_limits<long long>::max() },
        { "99999999999999999999999", std::numeric_limits<long long>::max() },
        { "-9223372036854775808", -std::numeric_limits<long long>::max() },
        { "18446744073709551617", std::numeric_limits<long long>::max() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        TalliedList t;
        t.AddRow("odd", c.cell);
        t.list.SetCheck(0, TRUE);
        EXPECT_EQ(t.tally.total_kb(), c.kb);
        t.list.SetCheck(0, FALSE);
        EXPECT_EQ(t.tally.total_kb(), 0);
        EXPECT_FALSE(t.tally.total_clamped());
    }
}

TEST(CheckedSizeTally, StateImageRule)
{
    const struct {
        UINT state;
        bool checked;
    } cases[] = {
        { 0, true },
        { INDEXTOSTATEIMAGEMASK(1), false },
        { INDEXTOSTATEIMAGEMASK(1) | LVIS_SELECTED, false },
        { INDEXTOSTATEIMAGEMASK(2), true },
        { INDEXTOSTATEIMAGEMASK(3), true },
        { INDEXTOSTATEIMAGEMASK(15), true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StateImageCountsAsChecked(c.state), c.checked) << c.state;
}
} // namespace

// What each step of a command sees: whether a run asked for is put off, and
// whether the end of a hold says that one is due.
TEST(MeterRuns, PutsOffRunsWhileHeldAndAsksForOneAtTheOutermostEnd)
{
    struct Case {
        const char* what;
        int requests;     // runs asked for inside the holds
        bool nested;      // a second hold inside the first
        bool expectedDue; // what the outermost Release answers
    };
    const Case cases[] = {
        {"nothing asked", 0, false, false},        {"one change", 1, false, true},
        {"many changes", 1000, false, true},       {"nested, nothing asked", 0, true, false},
        {"nested, changes inside", 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterRuns runs;
        // With no hold open, Defer answers false, so the run happens at once.
        EXPECT_FALSE(runs.Defer()) << "no hold: runs at once";
        MeterRuns::Hold outer(runs);
        std::optional<MeterRuns::Hold> inner;
        if (c.nested)
            inner.emplace(runs);
        for (int i = 0; i < c.requests; ++i)
            EXPECT_TRUE(runs.Defer());
        if (inner) {
            // The inner Release answers false even after requests, because only the outermost end
            // reports the run.
            EXPECT_FALSE(inner->Release()) << "an inner hold leaves the run to the outer one";
        }
        EXPECT_TRUE(runs.held());
        EXPECT_EQ(outer.Release(), c.expectedDue);
        // A second Release of the same hold answers false.
        EXPECT_FALSE(outer.Release()) << "a hold ends once";
        EXPECT_FALSE(runs.held());
        EXPECT_FALSE(runs.Defer()) << "after the hold: runs at once";
    }
}

TEST(MeterRuns, AHoldLeftWithoutReleaseLeavesNothingDueForTheNext)
{
    MeterRuns runs;
    {
        // The hold is destroyed without Release after one deferred request.
        MeterRuns::Hold hold(runs);
        EXPECT_TRUE(runs.Defer());
    }
    EXPECT_FALSE(runs.held());
    MeterRuns::Hold next(runs);
    // The request made under the destroyed hold must not reappear as due under a new hold.
    EXPECT_FALSE(next.Release());
}
