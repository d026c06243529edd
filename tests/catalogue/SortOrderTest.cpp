#include <gtest/gtest.h>

#include "catalogue/Ordering.h"

namespace {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + " " + c.first + " " + c.second);
        SortOrder order;
        order.column = c.column;
        order.toggle = c.toggle;
        EXPECT_EQ(order.Compare(c.first, c.second), c.result);
    }
}
} // namespace
