/*
 * Scans a folder of eight files with chosen names and sizes, clicks the list's column headers, and
 * compares the row order with an independent rule, Compare, run through a stable sort. The dialog
 * keeps one toggle across all columns and flips it on every click. So a first click on a number
 * column sorts descending, and a first click on a text column sorts ascending. Rows that tie keep
 * the order they had before the click. Other tests check that checks, highlights, totals and item
 * data travel with their rows, and that each sort shows the wait cursor once.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/DialogFixture.h"

namespace {

// Its UTF-8 bytes are all above 0x7F, so in a byte comparison it sorts after every ASCII name.
const std::string kHiragana = "\xE3\x81\x82.txt";  // あ.txt

struct FileSpec {
    std::string name;
    std::uint64_t size;
};

// KB / MB / GB cells in the comments.
const FileSpec kFiles[] = {
    { "a.txt", 3000 },           // 2 / 1 / 0.00
    { "B.txt", 10000 },          // 9 / 1 / 0.00
    { "c.txt", 0 },              // 1 / 1 / 0.00
    { kHiragana, 2097152 },      // 2048 / 2 / 0.00
    { "Z", 5000 },               // 4 / 1 / 0.00
    { ".hidden", 2047 },         // 1 / 1 / 0.00
    { "big.iso", 134217728 },    // 131072 / 128 / 0.13
    { "half.iso", 671088640 },   // 655360 / 640 / 0.63
};

// Ascending byte order: '.' (0x2E) first, then upper case, then lower case, with the multi-byte
// name last.
const std::vector<std::string> kNamesAscending = {
    ".hidden", "B.txt", "Z", "a.txt", "big.iso", "c.txt", "half.iso", kHiragana,
};

// One list row as read back through the list model: its six cell texts, its check box and its
// highlight state.
struct Row {
    std::vector<std::string> cells;
    bool checked = false;
    bool highlighted = false;
};

// The rule, written out on its own: 1 or 0 for the number columns, a byte
// comparison for the others; the toggle turns both.
int Compare(const Row& one, const Row& two, int column, int toggle)
{
    const char* a = one.cells[static_cast<std::size_t>(column)].c_str();
    const char* b = two.cells[static_cast<std::size_t>(column)].c_str();
    if (column == 1 || column == 2) {
        long long x = std::atoll(a), y = std::atoll(b);
        // Numbers: toggle 0 answers 1 when the first value is larger, toggle 1 when it is smaller;
        // equal values give 0, so a tie never moves.
        return toggle == 0 ? (x > y ? 1 : 0) : (x < y ? 1 : 0);
    }
    // Column 3 holds decimals such as 0.13, so it is parsed as a double; atoll would cut every GB
    // cell below 1 to 0 and tie them all.
    if (column == 3) {
        double x = std::atof(a), y = std::atof(b);
        return toggle == 0 ? (x > y ? 1 : 0) : (x < y ? 1 : 0);
    }
    // Text columns: toggle 1 uses strcmp(a, b) and toggle 0 the reverse, so "a.txt" against
    // "B.txt" with toggle 1 gives 1, since 'a' is 0x61 and 'B' is 0x42.
    int order = toggle == 1 ? std::strcmp(a, b) : std::strcmp(b, a);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::vector<Row> SortedByRule(std::vector<Row> rows, int column, int toggle)
{
    // x goes before y when Compare(y, x) is positive. With toggle 1 on column 1 that means y < x,
    // so larger KB come first. stable_sort keeps rows that compare 0 in their current order.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& x, const Row& y) { return Compare(y, x, column, toggle) > 0; });
    return rows;
}

class OrderingTest : public DialogFixture {
protected:
    void OpenAndScan()
    {
        for (const auto& file : kFiles)
            m_files.MakeFile(file.name, file.size);
        // A file inside a subfolder; the count check below shows it never becomes a row.
        m_files.MakeFile("folder/inside.txt", 1);
        Open();
        Scan(m_files.str());
        ASSERT_EQ(list().GetItemCount(), static_cast<int>(std::size(kFiles)));
    }
    // Reads every row's six cells, check and LVIS_SELECTED state in the list's current
    // top-to-bottom order.
    std::vector<Row> Rows()
    {
        std::vector<Row> rows;
        for (int row = 0; row < list().GetItemCount(); ++row) {
            Row r;
            for (int column = 0; column < 6; ++column)
                r.cells.push_back(list().ItemText(row, column).str());
            r.checked = list().GetCheck(row) != 0;
            r.highlighted = list().GetItemState(row, LVIS_SELECTED) != 0;
            rows.push_back(std::move(r));
        }
        return rows;
    }
    static std::vector<std::string> NamesOf(const std::vector<Row>& rows)
    {
        std::vector<std::string> names;
        for (const auto& r : rows)
            names.push_back(r.cells[0]);
        return names;
    }
    // Highlights the named rows the way a user would; RowOf finds each name at its current place.
    void Highlight(const std::vector<std::string>& names)
    {
        std::vector<int> rows;
        for (const auto& name : names)
            rows.push_back(RowOf(name));
        list().UserSetHighlight(rows);
    }
    // Names of the rows, top to bottom, that satisfy a test.
    std::vector<std::string> NamesWhere(bool (*test)(const ListViewModel&, int))
    {
        std::vector<std::string> names;
        for (int row = 0; row < list().GetItemCount(); ++row) {
            if (test(list(), row))
                names.push_back(list().ItemText(row, 0).str());
        }
        return names;
    }
};

// Keeps the names of order that are also in keep, in order's sequence, so tied rows can be placed
// without fixing the order the directory gave them.
std::vector<std::string> Subsequence(const std::vector<std::string>& order, const std::set<std::string>& keep)
{
    std::vector<std::string> kept;
    for (const auto& name : order) {
        if (keep.count(name))
            kept.push_back(name);
    }
    return kept;
}

TEST_F(OrderingTest, ScanSortsByKbAscending)
{
    OpenAndScan();
    std::vector<std::string> names = Names();
    // c.txt and .hidden tie at 1 KB; their order comes from the directory.
    std::vector<std::string> ties(names.begin(), names.begin() + 2);
    std::sort(ties.begin(), ties.end());
    EXPECT_EQ(ties, (std::vector<std::string> { ".hidden", "c.txt" }));
    EXPECT_EQ(std::vector<std::string>(names.begin() + 2, names.end()),
              (std::vector<std::string> { "a.txt", "Z", "B.txt", kHiragana, "big.iso", "half.iso" }));
}

TEST_F(OrderingTest, FirstClickOnKbSortsDescendingAndASecondAscending)
{
    OpenAndScan();
    const std::vector<std::string> afterScan = Names();
    const auto tiesInScanOrder = Subsequence(afterScan, { ".hidden", "c.txt" });

    // After a scan the toggle is 0, so this first click flips it to 1, which is descending for a
    // number column; the two 1 KB ties come last, in scan order.
    list().UserClickHeader(1);
    EXPECT_EQ(dialog().sort_toggle(), 1);
    EXPECT_EQ(dialog().sort_column(), 1);
    std::vector<std::string> expected = { "half.iso", "big.iso", kHiragana, "B.txt", "Z", "a.txt" };
    expected.insert(expected.end(), tiesInScanOrder.begin(), tiesInScanOrder.end());
    EXPECT_EQ(Names(), expected);

    // The second click flips the toggle back to 0 (ascending) and restores exactly the scan's
    // order, ties included.
    list().UserClickHeader(1);
    EXPECT_EQ(dialog().sort_toggle(), 0);
    EXPECT_EQ(Names(), afterScan);
}

TEST_F(OrderingTest, FirstClickOnNameSortsAscendingByBytes)
{
    OpenAndScan();
    list().UserClickHeader(0);
    EXPECT_EQ(Names(), kNamesAscending);
    // Upper case before lower case, ASCII before a multi-byte name.
    EXPECT_LT(RowOf("B.txt"), RowOf("a.txt"));
    EXPECT_LT(RowOf("c.txt"), RowOf(kHiragana));

    list().UserClickHeader(0);
    EXPECT_EQ(Names(), std::vector<std::string>(kNamesAscending.rbegin(), kNamesAscending.rend()));
}

// A million rows take a while to rank: the click shows the wait cursor and
// takes it down again, with the rows in their order.
TEST_F(OrderingTest, AHeaderClickShowsTheWaitCursorWhileItSorts)
{
    OpenAndScan();
    const int shows = m_desktop.waitCursorShows;
    list().UserClickHeader(0);
    // Exactly one show per click, and the cursor is down again by the time the click returns.
    EXPECT_EQ(m_desktop.waitCursorShows, shows + 1);
    EXPECT_FALSE(m_desktop.waitCursor);
    EXPECT_EQ(Names(), kNamesAscending);
}

TEST_F(OrderingTest, KbThenNameGivesNamesDescending)
{
    OpenAndScan();
    list().UserClickHeader(1);
    // The toggle is shared: the KB click sets it to 1, the name click flips it to 0, and 0 on a
    // text column means descending.
    list().UserClickHeader(0);
    EXPECT_EQ(dialog().sort_toggle(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>(kNamesAscending.rbegin(), kNamesAscending.rend()));
}

TEST_F(OrderingTest, SmallFilesTieInTheMbAndGbColumns)
{
    OpenAndScan();
    const std::vector<std::string> afterScan = Names();

    list().UserClickHeader(2);  // toggle 1: MB descending
    std::vector<std::string> expected = { "half.iso", "big.iso", kHiragana };
    // Every file under 1 MB shows 1 in the MB column, so these five tie and keep the scan order.
    auto underOneMb = Subsequence(afterScan, { "a.txt", "B.txt", "c.txt", "Z", ".hidden" });
    expected.insert(expected.end(), underOneMb.begin(), underOneMb.end());
    EXPECT_EQ(Names(), expected);

    const std::vector<std::string> afterMb = Names();
    list().UserClickHeader(3);  // toggle 0: GB ascending, 0.00 ties keep the MB order
    expected = Subsequence(afterMb, { "a.txt", "B.txt", "c.txt", "Z", ".hidden", kHiragana });
    expected.push_back("big.iso");
    expected.push_back("half.iso");
    EXPECT_EQ(Names(), expected);
}

struct ClickCase {
    const char* name;
    std::vector<int> columns;
};

// Each case starts from a fresh scan and clicks its columns in turn; the last case moves between
// columns, so the toggle carries from one column to the next.
const ClickCase kClickCases[] = {
    { "KB", { 1 } },
    { "KB KB", { 1, 1 } },
    { "name", { 0 } },
    { "name name", { 0, 0 } },
    { "KB name", { 1, 0 } },
    { "MB", { 2 } },
    { "GB", { 3 } },
    { "GB GB", { 3, 3 } },
    { "date", { 4 } },
    { "path", { 5 } },
    { "path KB GB name MB MB date", { 5, 1, 3, 0, 2, 2, 4 } },
};

TEST_F(OrderingTest, EachClickSortsStablyByTheRuleOfItsColumn)
{
    for (const auto& c : kClickCases) {
        SCOPED_TRACE(c.name);
        // Only the first case opens the dialog and scans; later cases rescan through control 1002.
        if (!m_dialog)
            OpenAndScan();
        else
            Click(1002);  // a fresh scan resets column and toggle
        // Follows the dialog: the toggle is 0 after a scan and flips on every click.
        int toggle = 0;
        for (int column : c.columns) {
            toggle = 1 - toggle;
            // The expected order is built from the rows as they stand before the click, so ties
            // are judged against the current order.
            std::vector<Row> expected = SortedByRule(Rows(), column, toggle);
            list().UserClickHeader(column);
            EXPECT_EQ(dialog().sort_toggle(), toggle);
            EXPECT_EQ(dialog().sort_column(), column);
            EXPECT_EQ(Names(), NamesOf(expected)) << "after column " << column;
        }
    }
}

TEST_F(OrderingTest, ChecksAndHighlightsTravelWithTheirRows)
{
    OpenAndScan();
    Check("a.txt");
    Check("Z");
    Check("half.iso");
    // Z is both checked and highlighted, so the checked names at the end number five, not six.
    Highlight({ "B.txt", "big.iso", "Z" });
    const CString total = Text(1005);
    const CString difference = Text(1016);
    const std::vector<Row> before = Rows();

    for (int column : { 0, 1, 3, 0, 2, 5, 4 }) {
        list().UserClickHeader(column);
        std::vector<Row> after = Rows();
        // Every row is still there, whole: its cells, its check and its highlight.
        auto byName = [](const Row& x, const Row& y) { return x.cells[0] < y.cells[0]; };
        // Sorting both copies by name pairs each row with itself, whatever order the click
        // produced.
        std::vector<Row> a = before, b = after;
        std::sort(a.begin(), a.end(), byName);
        std::sort(b.begin(), b.end(), byName);
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].cells, a[i].cells) << "column " << column;
            EXPECT_EQ(b[i].checked, a[i].checked) << a[i].cells[0] << " column " << column;
            EXPECT_EQ(b[i].highlighted, a[i].highlighted) << a[i].cells[0] << " column " << column;
        }
        // Both totals depend only on which rows are checked, so a reorder leaves their text
        // unchanged.
        EXPECT_EQ(Text(1005), total);
        EXPECT_EQ(Text(1016), difference);
    }
    // The commands that read checks and highlights see them at the new places.
    Click(1022);  // check every highlighted row
    std::vector<std::string> checked =
        NamesWhere([](const ListViewModel& l, int row) { return l.GetCheck(row) != 0; });
    std::sort(checked.begin(), checked.end());
    // The checked a.txt, Z and half.iso plus the highlighted B.txt, big.iso and Z, in byte order.
    EXPECT_EQ(checked, (std::vector<std::string> { "B.txt", "Z", "a.txt", "big.iso", "half.iso" }));
}

TEST_F(OrderingTest, TheCheckedTotalIsTheSameAfterASort)
{
    OpenAndScan();
    Check("B.txt");
    Check(kHiragana);
    Check("c.txt");
    EXPECT_EQ(Text(1005), "2058");  // 9 + 2048 + 1
    for (int column = 0; column < 6; ++column) {
        list().UserClickHeader(column);
        EXPECT_EQ(Text(1005), "2058") << column;
        EXPECT_EQ(dialog().total_kb(), 2058) << column;
    }
}

TEST_F(OrderingTest, ItemDataIsRenumberedBeforeEachSort)
{
    OpenAndScan();
    // A first sort by name fixes a known order; the keys read after the next sort index into it.
    list().UserClickHeader(0);
    // Each row's key is the place it had before this sort.
    std::vector<std::string> before = Names();
    list().UserClickHeader(1);
    for (int row = 0; row < list().GetItemCount(); ++row) {
        // GetItemData holds the row's position from before the KB sort, so before[key] must name
        // the same file.
        auto key = static_cast<std::size_t>(list().GetItemData(row));
        ASSERT_LT(key, before.size());
        EXPECT_EQ(before[key], list().ItemText(row, 0).str()) << row;
    }
}

TEST_F(OrderingTest, AnEmptyListSortsToAnEmptyList)
{
    Open();
    Scan(m_files.str());
    ASSERT_EQ(list().GetItemCount(), 0);
    // Sorting zero rows still records the column and flips the toggle twice: 1 after column 0,
    // then 0 after column 3.
    list().UserClickHeader(0);
    list().UserClickHeader(3);
    EXPECT_EQ(list().GetItemCount(), 0);
    EXPECT_EQ(dialog().sort_column(), 3);
    EXPECT_EQ(dialog().sort_toggle(), 0);
}

} // namespace
