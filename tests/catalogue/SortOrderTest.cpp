/*
 * Tests the catalogue's sort order: header clicks, the answer `SortOrder::Compare` gives for each
 * column and toggle, and `SortKeys`, which reads each row's key once and must still give the same
 * answers as comparing the cells themselves. The integer columns (KB, MB) parse a leading integer,
 * GB parses a leading real, and every other column compares bytes. `ReferenceCompare` parses both
 * cells again at each call, and `SortedRows` turns any comparison into a stable row order. Rows
 * drawn at random from pools of awkward cells are sorted both by the reference and by the keys.
 * The keys' `Places` ranks must lead to the same order, except when a NaN appears in the GB
 * column.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/Ordering.h"

namespace {
// The toggle is one value that flips on every click and is not reset when the column changes:
// starting from KB and 0, clicking Name gives 1, Name again gives 0, then GB gives 1 and Path
// gives 0.
TEST(SortOrder, EachHeaderClickFlipsTheToggleWhateverTheColumn)
{
    SortOrder order;
    EXPECT_EQ(order.column, kColumnKB);
    EXPECT_EQ(order.toggle, 0);
    const int clicks[] = { kColumnName, kColumnName, kColumnGB, kColumnPath };
    const int toggles[] = { 1, 0, 1, 0 };
    for (int i = 0; i < 4; ++i) {
        order.ClickHeader(clicks[i]);
        EXPECT_EQ(order.column, clicks[i]);
        EXPECT_EQ(order.toggle, toggles[i]);
    }
}

// Numeric columns answer only 1 or 0, where 1 means the first cell goes behind the second, so
// "less" and "equal" look alike. Text columns answer -1, 0 or 1. The case "6442450944" lies above
// 2^32 and needs a 64-bit parse. "12x" counts as 12, and "1024.00" beats "999.99" as a number even
// though "1" is below "9" as a byte.
TEST(SortOrder, ComparisonPerColumnAndToggle)
{
    const struct {
        int column;
        int toggle;
        const char* first;
        const char* second;
        int result;
    } cases[] = {
        // Numbers: toggle 0 puts small first; equal numbers keep their order (0).
        { kColumnKB, 0, "20", "3", 1 },
        { kColumnKB, 0, "3", "20", 0 },
        { kColumnKB, 0, "7", "7", 0 },
        { kColumnKB, 1, "3", "20", 1 },
        { kColumnKB, 1, "20", "3", 0 },
        { kColumnKB, 0, "6442450944", "2147483648", 1 },
        { kColumnMB, 0, "12x", "9", 1 },
        { kColumnGB, 0, "0.13", "0.12", 1 },
        { kColumnGB, 1, "0.13", "0.12", 0 },
        { kColumnGB, 0, "1024.00", "999.99", 1 },
        // Texts: byte order, opposite to the numbers for the same toggle.
        { kColumnName, 1, "b", "a", 1 },
        { kColumnName, 1, "a", "b", -1 },
        { kColumnName, 0, "a", "b", 1 },
        { kColumnName, 0, "same", "same", 0 },
        { kColumnDate, 1, "2004/12/25 10:30", "2004/01/01 00:00", 1 },
        // Bytes are unsigned: a Shift-JIS lead byte sorts after ASCII.
        { kColumnPath, 1, "\x95\x5C", "z", 1 },
    };
    // Each case uses a fresh `SortOrder` with column and toggle set directly, so the cases do not
    // depend on click history.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + c.first + " " + c.second);
        SortOrder order;
        order.column = c.column;
        order.toggle = c.toggle;
        EXPECT_EQ(order.Compare(c.first, c.second), c.result);
    }
}
} // namespace

namespace {
// The comparison as the dialog made it before keys were read once per sort:
// both cells parsed again at every comparison.
int ReferenceCompare(int column, int toggle, const CString& text1, const CString& text2)
{
    // KB and MB parse into long long and GB into double. Either numeric branch gives 1 only when
    // the first number is strictly greater for toggle 0, or strictly smaller for toggle 1, and 0
    // otherwise.
    switch (column) {
    case kColumnKB:
    case kColumnMB: {
        const long long number1 = ParseLeadingInteger(text1.view());
        const long long number2 = ParseLeadingInteger(text2.view());
        return toggle == 0 ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
    }
    case kColumnGB: {
        const double number1 = ParseLeadingReal(text1.c_str());
        const double number2 = ParseLeadingReal(text2.c_str());
        return toggle == 0 ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
    }
    default: {
        // Toggle 0 swaps the operands, so toggle 0 is descending byte order and any nonzero toggle
        // ascending. `std::string::compare` uses `char_traits<char>`, which orders bytes as
        // unsigned char, so 0x95 sorts after 'z'. The sign is folded to -1, 0 or 1.
        const int order = toggle ? text1.str().compare(text2.str()) : text2.str().compare(text1.str());
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    }
}

// The list's stable sort: a row goes behind another only on a positive answer.
template <class Compare>
std::vector<int> SortedRows(int count, const Compare& compare)
{
    // The order starts as row indices 0 to count-1 (empty for count 0).
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        order[static_cast<std::size_t>(i)] = i;
    // Row a is placed ahead of b only when compare(b, a) is positive. A zero or negative answer
    // keeps the input order, which matches numeric answers that never go below 0.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(b, a) > 0; });
    return order;
}

// Cells that tie, parse oddly or sort on single bytes.
const std::vector<CString>& TrickyCells()
{
    // Built once and shared by every run. The entries made from `std::string` with an explicit
    // length keep their zero bytes, which a plain literal would cut off at the first zero.
    static const std::vector<CString> cells = {
        "", "0", "1", "1", "9", "10", "007", "1,024", "1.024", "\xEF\xBC\x91\xEF\xBC\x92" /* full-width 12 */,
        "-5", "+3", " 42", "\t8", "12x", "x12", "0.00", "0.00", "0.13", "0.125", "-0.00", "1e3", "1e", "1e+", ".5",
        "5.", "2048.00", "999.99", "6442450944", "18446744073709551615", "99999999999999999999", "1e400",
        "\xE5\x86\x99\xE7\x9C\x9F.jpg" /* 写真.jpg */, "\xE3\x81\x82.txt" /* あ.txt */, "\xE3\x82\xA2" /* ア */,
        "\x95\x5C.txt", "a", "A", "B.txt", "b.txt", "a.txt", "a.txt ", "2004/12/25 10:30", "2004/01/01 00:00",
        "2004/12/25 10:3", CString(std::string("1\0" "9", 3)), CString(std::string("\0" "5", 2)),
        "/tmp/x/a.bin", "/tmp/x/a.bin.bak", "/tmp/x/", "0x10", "inf", "nan",
    };
    return cells;
}

// Texts that share a long start and differ only late, by zero bytes or by length.
const std::vector<CString>& SharedStartCells()
{
    // The lambda runs once on first use. Every text shares a multibyte UTF-8 directory prefix, and
    // the tails differ near their 8th, 9th, 16th and 17th bytes, or only by trailing zero bytes, a
    // 0xFF byte or length.
    static const std::vector<CString> cells = [] {
        const std::string start = "/data/\xE5\x86\x99\xE7\x9C\x9F/";
        std::vector<CString> made;
        for (const std::string& rest :
             {std::string(), std::string("a"), std::string("a\0", 2), std::string("a\0\0", 3), std::string("abcdefgh"),
              std::string("abcdefgh1"), std::string("abcdefgh2"), std::string("abcdefgh\0", 9), std::string("abcdefgi"),
              std::string(8, '\0'), std::string(9, '\0'), std::string("\xFF"), std::string("abcdefgh12345678"),
              std::string("abcdefgh12345679"), std::string("abcdefgh123456780"), std::string("abcdefgh12345678\0", 17)})
            made.emplace_back(start + rest);
        return made;
    }();
    return cells;
}

// One pool of cells with the columns to test it on. `name` only labels the trace.
struct PoolCase {
    const char* name;
    const std::vector<CString>& (*pool)();
    std::vector<int> columns;
};

TEST(SortKeys, OrderEqualsTheComparisonOfTheCellsOnTrickyRows)
{
    // Static because the third pool's lambda must be captureless to convert to the function
    // pointer in `PoolCase`. It also must return a reference that outlives the call. With a single
    // text, every pair of rows ties.
    static const std::vector<CString> same = { "2004/12/25 10:30" };
    const PoolCase pools[] = {
        { "tricky cells", TrickyCells, { kColumnName, kColumnKB, kColumnMB, kColumnGB, kColumnDate, kColumnPath } },
        { "a long shared start", SharedStartCells, { kColumnName, kColumnPath } },
        { "one text only", [] () -> const std::vector<CString>& { return same; }, { kColumnDate, kColumnKB } },
    };
    // A fixed linear congruential generator makes every run draw the same rows. Dropping the low 8
    // bits avoids its shortest-period bits before the modulo by pool size.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (const PoolCase& p : pools) {
        const std::vector<CString>& pool = p.pool();
        for (int column : p.columns) {
            for (int toggle : { 0, 1 }) {
                // Counts 0, 1 and 2 cover the empty and trivial lists, and 500 gives many ties and
                // repeats.
                for (int count : { 0, 1, 2, 7, 60, 500 }) {
                    SCOPED_TRACE(std::string(p.name) + " " + std::to_string(column) + "/" + std::to_string(toggle) +
                                 "/" + std::to_string(count));
                    std::vector<CString> cells;
                    for (int row = 0; row < count; ++row)
                        cells.push_back(pool[next() % pool.size()]);
                    SortOrder order;
                    order.column = column;
                    order.toggle = toggle;
                    // The key source captures `cells` by reference, so `cells` must outlive
                    // `keys`. `keys` reads through the row view it is given.
                    const SortKeys keys(order, count,
                                        [&](int row) { return cells[static_cast<std::size_t>(row)].view(); });
                    EXPECT_EQ(keys.count(), count);
                    const std::vector<int> expected = SortedRows(count, [&](int a, int b) {
                        return ReferenceCompare(column, toggle, cells[static_cast<std::size_t>(a)],
                                                cells[static_cast<std::size_t>(b)]);
                    });
                    // Stable sorting both ways only gives the same result if the keys answer
                    // exactly like the reference, ties included.
                    const std::vector<int> sorted =
                        SortedRows(count, [&](int a, int b) { return keys.Compare(a, b); });
                    EXPECT_EQ(sorted, expected);
                    // The places lead to the same order; only a NaN among the numbers leaves none.
                    const std::vector<std::uint32_t> places = keys.Places();
                    // `ParseLeadingReal` is only asked here whether the cell parses to NaN, and
                    // only the GB column parses reals.
                    const bool hasNaN =
                        column == kColumnGB && std::any_of(cells.begin(), cells.end(), [](const CString& c) {
                            return std::isnan(ParseLeadingReal(c.view()));
                        });
                    if (hasNaN) {
                        EXPECT_TRUE(places.empty());
                    } else {
                        ASSERT_EQ(places.size(), static_cast<std::size_t>(count));
                        // Sorting by place must reproduce the reference order.
                        const std::vector<int> byPlace = SortedRows(count, [&](int a, int b) {
                            const std::uint32_t pa = places[static_cast<std::size_t>(a)];
                            const std::uint32_t pb = places[static_cast<std::size_t>(b)];
                            return pa > pb ? 1 : (pa < pb ? -1 : 0);
                        });
                        EXPECT_EQ(byPlace, expected);
                        // Pairs are capped at the first 60 rows to bound the 500-squared cost.
                        // Because a tie answers 0 both ways, tied rows must share one place, not
                        // merely keep their input order.
                        for (int i = 0; i < count && i < 60; ++i) {
                            for (int j = 0; j < count && j < 60; ++j) {
                                ASSERT_EQ(keys.Compare(i, j) > 0,
                                          places[static_cast<std::size_t>(i)] > places[static_cast<std::size_t>(j)]);
                            }
                        }
                    }
                    // Every single answer too, not only the order they lead to.
                    for (int i = 0; i < count && i < 60; ++i) {
                        for (int j = 0; j < count && j < 60; ++j) {
                            const auto a = static_cast<std::size_t>(i);
                            const auto b = static_cast<std::size_t>(j);
                            // This checks each raw answer, so text columns must also give -1
                            // exactly where the reference does. `SortOrder::Compare` on the texts
                            // must agree with the keys.
                            ASSERT_EQ(keys.Compare(i, j), ReferenceCompare(column, toggle, cells[a], cells[b]))
                                << cells[a].str() << " | " << cells[b].str();
                            ASSERT_EQ(order.Compare(cells[a], cells[b]), keys.Compare(i, j));
                        }
                    }
                }
            }
        }
    }
}

// Row numbers are long long. A row below 0 or at or past the count must behave as the empty cell.
// For example, row 9 of two compares like "5" against "".
TEST(SortKeys, ARowThatIsNotThereComparesAsAnEmptyCell)
{
    const std::vector<CString> cells = { "5", "abc" };
    const struct {
        int column;
        int toggle;
        long long row1;
        long long row2;
    } cases[] = {
        { kColumnKB, 0, 0, 9 }, { kColumnKB, 1, -1, 0 }, { kColumnGB, 0, 0, 2 }, { kColumnName, 1, 1, 2 },
        { kColumnName, 0, 5, 1 }, { kColumnPath, 1, -3, -4 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + std::to_string(c.row1) + " " + std::to_string(c.row2));
        SortOrder order;
        order.column = c.column;
        order.toggle = c.toggle;
        const SortKeys keys(order, 2, [&](int row) { return cells[static_cast<std::size_t>(row)].view(); });
        // Mirrors that rule: any row outside 0 to 1 becomes an empty `CString` for the reference.
        auto text = [&](long long row) { return row >= 0 && row < 2 ? cells[static_cast<std::size_t>(row)] : CString(); };
        EXPECT_EQ(keys.Compare(c.row1, c.row2), ReferenceCompare(c.column, c.toggle, text(c.row1), text(c.row2)));
    }
}
} // namespace
