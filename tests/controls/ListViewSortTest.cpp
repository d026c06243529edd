/*
 * Checks the list's sorting: a row moves behind another only when the comparison answers positive,
 * ties keep their order, and checks, highlights, item data and every cell travel with their rows.
 * Fill builds a list whose item data are the starting row positions, so the comparisons in
 * SortContext can treat each key as a row index and read that row's cells. That only works because
 * rows stay where they were while the comparison runs, which one test checks directly.
 * SortItemsByPlace is checked against a stable comparison sort and against keys or places it must
 * refuse.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/controls/RecordingSink.h"

namespace {

// Rows given top to bottom; column 1 holds a number, column 0 a name.
void Fill(ListViewModel& list, const std::vector<std::pair<std::string, std::string>>& rows)
{
    // Inserting each row at the top, from last to first, leaves the rows in the given order top to
    // bottom; column 1 is set on row 0, which is the row just inserted.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        list.InsertItem(0, it->first);
        list.SetItemText(0, 1, it->second);
    }
    // Item data become the starting positions 0 to n-1; the comparisons below use them as row
    // indexes, and SortItemsByPlace uses them to index its places.
    for (int row = 0; row < list.GetItemCount(); ++row)
        list.SetItemData(row, row);
}

// Reads one column top to bottom as std::string, the form the expectations use.
std::vector<std::string> Column(const ListViewModel& list, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.ItemText(row, column).str());
    return texts;
}

// Reaches the comparison as a pointer passed through the sort value, so it must outlive the
// SortItems call.
struct SortContext {
    const ListViewModel* list;
    int column;
    // Read only by CompareNumbers: true puts smaller numbers first, false puts larger ones first.
    bool ascendingNumbers;
    // Each key pair CompareNumbers is asked about, in call order.
    std::vector<std::pair<LPARAM, LPARAM>> calls;
};

// The program's number rule: 1 or 0, never negative.
int CompareNumbers(LPARAM key1, LPARAM key2, LPARAM value)
{
    auto* context = reinterpret_cast<SortContext*>(value);
    context->calls.emplace_back(key1, key2);
    // std::atoll reads the leading number of the cell, so a cell with no number, such as an empty
    // one, counts as 0.
    long long a = std::atoll(context->list->ItemText(static_cast<int>(key1), context->column));
    long long b = std::atoll(context->list->ItemText(static_cast<int>(key2), context->column));
    // With ascending set, 5 against 1 answers 1 and 1 against 5 answers 0. Equal numbers answer 0
    // both ways, so they stay put.
    return context->ascendingNumbers ? (a > b ? 1 : 0) : (a < b ? 1 : 0);
}

int CompareTexts(LPARAM key1, LPARAM key2, LPARAM value)
{
    auto* context = reinterpret_cast<SortContext*>(value);
    // std::string::compare orders by unsigned byte values: upper case comes before lower case,
    // bytes from 0x80 up come after all ASCII, and a prefix comes before the longer text.
    int order = context->list->ItemText(static_cast<int>(key1), context->column).str().compare(
        context->list->ItemText(static_cast<int>(key2), context->column).str());
    // Keeps only the sign of the result, giving -1, 0 or 1.
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

struct SortCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rows;
    PFNLVCOMPARE compare;
    int column;
    bool ascendingNumbers;
    std::vector<std::string> expectedNames;
};

// In the first case the numbers 5,1,5,1,3 sort to 1,1,3,5,5, and each pair of equals keeps its
// order (b before d, a before c). The second case gives 5,5,3,1,1, read as a, c, e, b, d.
const SortCase kSortCases[] = {
    { "ascending numbers, ties keep their order",
      { { "a", "5" }, { "b", "1" }, { "c", "5" }, { "d", "1" }, { "e", "3" } },
      CompareNumbers, 1, true, { "b", "d", "e", "a", "c" } },
    { "descending numbers, ties keep their order",
      { { "a", "5" }, { "b", "1" }, { "c", "5" }, { "d", "1" }, { "e", "3" } },
      CompareNumbers, 1, false, { "a", "c", "e", "b", "d" } },
    { "all equal: unchanged",
      { { "z", "1" }, { "y", "1" }, { "x", "1" } }, CompareNumbers, 1, true, { "z", "y", "x" } },
    { "text ascending by unsigned bytes",
      { { "a.txt", "" }, { "\xE3\x81\x82.txt", "" }, { "B.txt", "" }, { "a", "" } },
      CompareTexts, 0, true, { "B.txt", "a", "a.txt", "\xE3\x81\x82.txt" } },
    { "single row", { { "only", "1" } }, CompareNumbers, 1, true, { "only" } },
    { "empty", {}, CompareNumbers, 1, true, {} },
};

TEST(ListViewSort, PlacesARowBehindAnotherOnlyOnAPositiveAnswer)
{
    // Each case gets a fresh list and context, so no rows or recorded calls carry over from one
    // case to the next.
    for (const auto& c : kSortCases) {
        ListViewModel list { 1 };
        SetUpFileList(list);
        Fill(list, c.rows);
        SortContext context { &list, c.column, c.ascendingNumbers, {} };
        // SortItems must report success even for a single row and for an empty list.
        EXPECT_TRUE(list.SortItems(c.compare, reinterpret_cast<LPARAM>(&context)));
        EXPECT_EQ(Column(list, 0), c.expectedNames) << c.name;
    }
}

TEST(ListViewSort, ManyTiesKeepTheirOrder)
{
    for (bool ascending : { true, false }) {
        ListViewModel list { 1 };
        SetUpFileList(list);
        std::vector<std::pair<std::string, std::string>> rows;
        // Names are the indexes 0 to 499 and values are (i*7)%5, so each value from 0 to 4 appears
        // 100 times; for example i=1 gives 2 and i=2 gives 4.
        for (int i = 0; i < 500; ++i)
            rows.emplace_back(std::to_string(i), std::to_string((i * 7) % 5));
        Fill(list, rows);
        SortContext context { &list, 1, ascending, {} };
        list.SortItems(CompareNumbers, reinterpret_cast<LPARAM>(&context));
        for (int row = 1; row < list.GetItemCount(); ++row) {
            int previous = std::atoi(list.ItemText(row - 1, 1));
            int current = std::atoi(list.ItemText(row, 1));
            ASSERT_TRUE(ascending ? previous <= current : previous >= current) << row;
            // Within a run of equal values the names, which were the starting positions, must
            // still rise; that is the order a stable sort keeps.
            if (previous == current) {
                ASSERT_LT(std::atoi(list.ItemText(row - 1, 0)), std::atoi(list.ItemText(row, 0)))
                    << "tie at row " << row << (ascending ? " ascending" : " descending");
            }
        }
    }
}

// Sorting by places per key orders the rows as the stable sort does with a
// comparison of those places, ties, empty lists and one place for all included.
TEST(ListViewSort, ByPlaceEqualsTheComparisonOfThePlaces)
{
    std::uint32_t seed = 99;
    // A linear congruential generator with a fixed seed, so every run draws the same places; the
    // shift drops the low bits, which repeat soonest.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const int count : {0, 1, 2, 9, 300}) {
        for (const std::uint32_t spread : {1u, 3u, 1000u}) {
            SCOPED_TRACE(std::to_string(count) + " rows, " + std::to_string(spread) + " places");
            std::vector<std::pair<std::string, std::string>> rows;
            std::vector<std::uint32_t> places;
            for (int i = 0; i < count; ++i) {
                rows.emplace_back("r" + std::to_string(i), "");
                // Places stay below the row count, since SortItemsByPlace refuses a place past the
                // keys. A spread of 1 gives every row place 0, and for 9 rows a spread of 1000 is
                // capped at 8.
                places.push_back(std::min<std::uint32_t>(next() % spread, static_cast<std::uint32_t>(count - 1)));
            }
            // Two separate lists with the same rows: one is sorted by places, the other by a
            // comparison of the same places.
            ListViewModel byPlace{1};
            ListViewModel byComparison{2};
            for (ListViewModel* list : {&byPlace, &byComparison}) {
                SetUpFileList(*list);
                Fill(*list, rows);
            }
            EXPECT_TRUE(byPlace.SortItemsByPlace(places));
            // The two-argument comparison indexes places with the key, which Fill set to the row's
            // starting position.
            byComparison.SortItems([&](LPARAM a, LPARAM b) {
                const std::uint32_t pa = places[static_cast<std::size_t>(a)];
                const std::uint32_t pb = places[static_cast<std::size_t>(b)];
                return pa > pb ? 1 : (pa < pb ? -1 : 0);
            });
            EXPECT_EQ(Column(byPlace, 0), Column(byComparison, 0));
        }
    }
}

TEST(ListViewSort, ByPlaceRefusesKeysWithoutAPlaceAndMovesNothing)
{
    const struct {
        const char* name;
        std::vector<LPARAM> keys;
        std::vector<std::uint32_t> places;
    } cases[] = {
        {"a key past the places", {0, 1, 5}, {2, 1, 0}},
        {"a negative key", {0, -1, 2}, {2, 1, 0}},
        {"a place past the keys", {0, 1, 2}, {2, 1, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListViewModel list{1};
        SetUpFileList(list);
        Fill(list, {{"c", ""}, {"a", ""}, {"b", ""}});
        // Overwrites the item data Fill gave, so that one row carries a key with no place.
        for (std::size_t row = 0; row < c.keys.size(); ++row)
            list.SetItemData(static_cast<int>(row), c.keys[row]);
        // In the first case key 5 has no place among three; in the third case place 7 lies past
        // the three keys.
        EXPECT_FALSE(list.SortItemsByPlace(c.places));
        EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"c", "a", "b"}));
    }
}

TEST(ListViewSort, NegativeAnswersMoveNothing)
{
    ListViewModel list { 1 };
    SetUpFileList(list);
    Fill(list, { { "c", "" }, { "a", "" }, { "b", "" } });
    // A negative answer counts like zero: only a positive answer puts the first row behind, so c,
    // a, b stays as it was.
    list.SortItems([](LPARAM, LPARAM) { return -1; });
    EXPECT_EQ(Column(list, 0), (std::vector<std::string> { "c", "a", "b" }));
}

TEST(ListViewSort, TheComparisonReadsTheRowsAsTheyStoodWhenTheSortBegan)
{
    ListViewModel list { 1 };
    SetUpFileList(list);
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < 200; ++i)
        rows.emplace_back("r" + std::to_string(i), std::to_string((i * 37) % 101));
    Fill(list, rows);
    // Snapshot of the values by starting position, to compare against what the comparison reads in
    // the middle of the sort.
    const std::vector<std::string> before = Column(list, 1);
    bool consistent = true;
    // The list is captured by reference and read during the sort, using the keys Fill set as row
    // positions.
    list.SortItems([&](LPARAM key1, LPARAM key2) {
        // Keys are the positions at the start; the rows must still be there.
        consistent = consistent && list.ItemText(static_cast<int>(key1), 1).str() == before[static_cast<std::size_t>(key1)] &&
                     list.ItemText(static_cast<int>(key2), 1).str() == before[static_cast<std::size_t>(key2)];
        return std::atoi(list.ItemText(static_cast<int>(key1), 1)) > std::atoi(list.ItemText(static_cast<int>(key2), 1)) ? 1 : 0;
    });
    EXPECT_TRUE(consistent);
    // Answering 1 only when the first value is greater yields an ascending order, checked here
    // pair by pair.
    std::vector<std::string> after = Column(list, 1);
    for (std::size_t i = 1; i < after.size(); ++i)
        EXPECT_LE(std::atoi(after[i - 1].c_str()), std::atoi(after[i].c_str())) << i;
}

TEST(ListViewSort, TheComparisonIsGivenItemDataAndTheSortValue)
{
    ListViewModel list { 1 };
    SetUpFileList(list);
    Fill(list, { { "a", "2" }, { "b", "1" } });
    // Item data other than the positions show that the comparison receives the item data itself,
    // not a row index.
    list.SetItemData(0, 1000);
    list.SetItemData(1, 2000);
    std::vector<std::pair<LPARAM, LPARAM>> keys;
    LPARAM seenValue = 0;
    // The three-argument comparison captures nothing, so it reaches the test's locals through
    // these function statics, which are set just before the sort.
    static std::vector<std::pair<LPARAM, LPARAM>>* sink = nullptr;
    static LPARAM* value = nullptr;
    sink = &keys;
    value = &seenValue;
    list.SortItems(
        [](LPARAM key1, LPARAM key2, LPARAM sortValue) {
            sink->emplace_back(key1, key2);
            *value = sortValue;
            // 1000 against 2000 answers 0, so the rows stay in place, and the final checks show
            // each row's data stayed with it.
            return key1 > key2 ? 1 : 0;
        },
        42);
    ASSERT_FALSE(keys.empty());
    for (const auto& [key1, key2] : keys) {
        EXPECT_TRUE(key1 == 1000 || key1 == 2000) << key1;
        EXPECT_TRUE(key2 == 1000 || key2 == 2000) << key2;
    }
    // 42 is the sort value given to SortItems, and it must reach the comparison unchanged.
    EXPECT_EQ(seenValue, 42);
    EXPECT_EQ(list.GetItemData(0), 1000);
    EXPECT_EQ(list.GetItemData(1), 2000);
}

TEST(ListViewSort, ChecksHighlightsDataAndCellsTravelWithTheirRows)
{
    RecordingSink sink;
    ListViewModel list { 1003 };
    // The sink receives the list's notifications; the last check reads them.
    list.set_parent(&sink);
    SetUpFileList(list);
    Fill(list, { { "d", "40" }, { "a", "10" }, { "c", "30" }, { "b", "20" } });
    for (int row = 0; row < 4; ++row) {
        // Column 5 repeats each row's name, so the last cell can be traced after the rows move.
        list.SetItemText(row, 5, "/path/" + list.ItemText(row, 0).str());
        list.SetItemData(row, 100 + row);
    }
    list.SetCheck(0, TRUE);  // d
    list.SetCheck(3, TRUE);  // b
    list.UserSetHighlight({ 1, 3 });  // a, b
    // Setting checks and highlights already notified the sink; clearing here leaves only what the
    // sort itself sends.
    sink.notifications.clear();

    SortContext context { &list, 1, true, {} };
    // Item data go back to the row positions because CompareNumbers reads cells by key.
    for (int row = 0; row < 4; ++row)
        list.SetItemData(row, row);
    list.SortItems(CompareNumbers, reinterpret_cast<LPARAM>(&context));

    EXPECT_EQ(Column(list, 0), (std::vector<std::string> { "a", "b", "c", "d" }));
    EXPECT_EQ(Column(list, 5), (std::vector<std::string> { "/path/a", "/path/b", "/path/c", "/path/d" }));
    // Sorting by column 1 gives a10, b20, c30, d40. The checked rows d and b end on rows 3 and 1,
    // and the highlighted rows a and b end on rows 0 and 1. The data follow their rows: a started
    // at row 1, b at 3, c at 2 and d at 0.
    const BOOL checks[] = { 0, 1, 0, 1 };
    const UINT highlights[] = { LVIS_SELECTED, LVIS_SELECTED, 0, 0 };
    const LPARAM data[] = { 1, 3, 2, 0 };
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(list.GetCheck(row), checks[row]) << row;
        EXPECT_EQ(list.GetItemState(row, LVIS_SELECTED), highlights[row]) << row;
        EXPECT_EQ(list.GetItemData(row), data[row]) << row;
    }
    // Both counts must stay at 2 after the rows move.
    EXPECT_EQ(list.checked_count(), 2);
    EXPECT_EQ(list.GetSelectedCount(), 2);
    // Moving rows is no change of their state.
    EXPECT_TRUE(sink.Take(LVN_ITEMCHANGED).empty());
}

} // namespace
