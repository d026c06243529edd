/*
 * Checks RowTexts, which holds a row's cell texts, and the list's cell readers built on it. Each
 * write sequence is replayed against a vector of strings that grows to the highest column written.
 * After every write, the row's count and every cell, plus two columns past the end, must match
 * that vector. The cases cover rewrites, embedded zero bytes, cells far from the first and texts
 * over 64 KB. One test checks that a move keeps the stored texts in place, and the last test reads
 * every cell of a list, in and out of range, through four readers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/controls/ListViewModel.h"
#include "platform/controls/RowTexts.h"

namespace {

struct Write {
    std::size_t column;
    std::string text;
};

// Each sequence of writes is checked against plain strings after every write.
const struct {
    const char* name;
    std::vector<Write> writes;
} kWriteCases[] = {
    {"one cell", {{0, "a.txt"}}},
    {"the scan's order",
     {{0, "file.bin"}, {1, "12"}, {2, "1"}, {3, "0.00"}, {4, "2024/05/01 12:34"}, {5, "/data/file.bin"}}},
    {"a far cell first leaves empty cells before it", {{4, "late"}, {1, "x"}}},
    {"rewrites longer, shorter and empty",
     {{0, "abc"}, {1, "de"}, {0, "a much longer name"}, {1, ""}, {0, ""}, {2, "f"}, {1, "ghij"}}},
    {"bytes that are no text", {{0, std::string("a\0b", 3)}, {1, "\xFF\xFE"}, {2, std::string(1, '\0')}}},
    {"Japanese", {{0, "\xE5\x86\x99\xE7\x9C\x9F.jpg"}, {5, "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF/x"}}},
    {"texts of exactly 64 KB less one, then one more", {{0, std::string(65534, 'a')}, {1, "b"}, {2, "c"}, {2, ""}}},
    {"more cells than the short form counts", {{300, "far"}, {0, "first"}, {254, "x"}, {300, ""}}},
    {"a cell at 254", {{254, "x"}}},
    {"a cell at 253", {{253, "x"}, {0, "y"}}},
    {"cells past 64 KB", {{0, std::string(70000, 'n')}, {1, "1"}, {2, std::string(66000, 'p')}, {0, "short"}}},
};

TEST(RowTexts, CellsReadBackAsWrittenAfterEveryWrite)
{
    for (const auto& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        RowTexts row;
        EXPECT_EQ(row.count(), 0u);
        // A fresh row counts no cells and reads every column as empty.
        EXPECT_EQ(row.cell(0), "");
        std::vector<std::string> expected;
        for (const Write& w : c.writes) {
            row.set_cell(w.column, w.text);
            // A write past the end grows the expectation with empty texts in between, since the
            // row counts up to the highest column written. An empty write still counts, so the
            // count never shrinks.
            if (expected.size() <= w.column)
                expected.resize(w.column + 1);
            expected[w.column] = w.text;
            ASSERT_EQ(row.count(), expected.size());
            for (std::size_t column = 0; column < expected.size() + 2; ++column) {
                const std::string want = column < expected.size() ? expected[column] : std::string();
                // Building a std::string from the cell keeps embedded zero bytes, so a text of a,
                // a zero byte and b must come back whole, at length 3.
                ASSERT_EQ(std::string(row.cell(column)), want) << "column " << column;
            }
        }
    }
}

TEST(RowTexts, MovedRowsKeepTheirTexts)
{
    RowTexts first;
    first.set_cell(0, "kept");
    first.set_cell(2, "also kept");
    // A view into the first row's storage, compared after the move with what the moved row hands
    // out.
    const std::string_view before = first.cell(2);
    RowTexts moved = std::move(first);
    EXPECT_EQ(moved.cell(0), "kept");
    // The texts stay where they were, so a view taken before the move still reads them.
    EXPECT_EQ(moved.cell(2).data(), before.data());
    EXPECT_EQ(moved.cell(2), "also kept");
}

// The list reads and writes cells through RowTexts; every way to read a cell agrees.
TEST(ListViewModelCells, ItemTextItemViewAndTheBufferAgree)
{
    ListViewModel list { 1003 };
    for (int column = 0; column < 6; ++column)
        list.InsertColumn(column, "c", LVCFMT_LEFT, 10);
    // The third row has four cells, so its columns 4 and 5 are never written and must read empty.
    const std::vector<std::vector<std::string>> rows = {
        { "a.txt", "1", "1", "0.00", "2024/01/01 00:00", "/x/a.txt" },
        { std::string(300, 'z'), "", "", "", "", "" },
        { "\xE3\x81\x82", "4", "", "0.00" },
    };
    // Rows are inserted at the top from last to first, so they end up in the listed order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        list.InsertItem(0, CString((*it)[0]));
        for (std::size_t column = 1; column < it->size(); ++column)
            ASSERT_TRUE(list.SetItemText(0, static_cast<int>(column), CString((*it)[column])));
    }
    // Rows -1 and 3 and columns -1 and 6 lie outside the list, and every reader must return an
    // empty text for them.
    for (int row = -1; row <= 3; ++row) {
        for (int column = -1; column <= 6; ++column) {
            const bool there = row >= 0 && row < 3 && column >= 0 &&
                               static_cast<std::size_t>(column) < rows[static_cast<std::size_t>(row)].size();
            const std::string want = there ? rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] : "";
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            EXPECT_EQ(std::string(list.ItemView(row, column)), want);
            EXPECT_EQ(list.ItemText(row, column).str(), want);
            EXPECT_EQ(list.GetItemText(row, column).str(), want);
            char buffer[8];
            // With an 8-byte buffer a text is cut to 7 bytes plus its terminator, and the return
            // value is the length copied; /x/a.txt comes back as /x/a.tx.
            const int length = list.GetItemText(row, column, buffer, sizeof buffer);
            EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), want.substr(0, sizeof buffer - 1));
        }
    }
    // A cell beyond the columns is refused and changes nothing.
    EXPECT_FALSE(list.SetItemText(0, 6, "no"));
    EXPECT_EQ(list.ItemView(0, 6), "");
}

} // namespace
