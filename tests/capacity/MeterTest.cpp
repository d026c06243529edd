#include <gtest/gtest.h>

#include "capacity/Meter.h"

namespace {
constexpr int kKB = 0;
constexpr int kMB = 1;
constexpr int kGB = 2;
constexpr int kCustom = 4;

TEST(MeterTarget, PresetsRewriteTheBoxAndTypedSizesCountInTheUnit)
{
    const struct {
        int media;
        int unit;
        const char* typed;
        long long kb;
        const char* shown;  // nullptr: the box keeps what was typed
        bool custom;
    } cases[] = {
        { 0, kKB, "", 4596100, "4596100", false },
        { 0, kMB, "1", 4596100, "4488", false },
        { 1, kGB, "", 4473049, "4.27", false },
        { 2, kMB, "", 716800, "700", false },
        { 3, kKB, "", 665600, "665600", false },
        { kCustom, kMB, "4300", 4300LL * 1024, nullptr, true },
        { kCustom, kGB, "1.5", 1572864, nullptr, true },
        { kCustom, kKB, "12abc", 12, nullptr, true },
        { kCustom, kKB, "abc", 0, nullptr, true },
        { kCustom, kKB, "", 0, nullptr, false },
        { -1, kKB, "", 0, nullptr, false },
        // Past the largest figure a 64-bit KB count holds, the target stops there.
        { kCustom, kGB, "1e300", 9200000000000000000LL, nullptr, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " media " + std::to_string(c.media));
        const MeterTarget target = ResolveTarget(c.media, c.unit, c.typed);
        EXPECT_EQ(target.kb, c.kb);
        EXPECT_EQ(target.custom, c.custom);
        ASSERT_EQ(target.shownText.has_value(), c.shown != nullptr);
        if (c.shown) {
            EXPECT_EQ(target.shownText->str(), c.shown);
        }
    }
}

TEST(MeterDifference, TextColourAndBar)
{
    const struct {
        long long total;
        long long target;
        int unit;
        const char* text;
        bool shortage;
        int bar;
    } cases[] = {
        { 1000000, 4596100, kKB, "3596100 余裕", false, 21 },
        { 1000000, 4596100, kMB, "3511 余裕", false, 21 },
        { 1000000, 4596100, kGB, "3.43 余裕", false, 21 },
        { 4596100, 4596100, kKB, "0 余裕", false, 100 },
        { 4596101, 4596100, kKB, "-1 不足", true, 100 },
        { 6442450944LL, 4596100, kGB, "-6139.62 不足", true, 100 },
        { 0, 700, kKB, "700 余裕", false, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MeterDifference difference = DifferenceFor(c.total, c.target, c.unit);
        EXPECT_EQ(difference.text.str(), c.text);
        EXPECT_EQ(difference.shortage, c.shortage);
        EXPECT_EQ(difference.barPosition, c.bar);
    }
}

TEST(MeterUnits, TextsAndColumnWidths)
{
    EXPECT_EQ(UnitText(6442450944LL, kKB).str(), "6442450944");
    EXPECT_EQ(UnitText(6442450944LL, kMB).str(), "6291456");
    EXPECT_EQ(UnitText(6442450944LL, kGB).str(), "6144.00");
    // An exact half rounds away from zero.
    EXPECT_EQ(UnitText(131072, kGB).str(), "0.13");
    for (int unit = 0; unit < 3; ++unit) {
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(SizeColumnWidth(column, unit), column == unit ? 80 : 0) << unit << column;
    }
}
} // namespace
