/*
 * Checks the size meter. ResolveTarget turns a media choice, a unit and the typed text into a
 * target in KB, with a text for the box when a preset rewrites it. DifferenceFor sets a total
 * against that target and gives the shown text, a shortage flag and a bar position from 0 to 100.
 * TotalText, UnitText and SizeColumnWidth format sizes and columns for a unit.
 */
#include <gtest/gtest.h>

#include "capacity/Meter.h"

#include <limits>
#include <string>

namespace {
// Units are indices 0 to 2 for KB, MB and GB; media 4 is the custom choice, and 0 to 3 are
// presets.
constexpr int kKB = 0;
constexpr int kMB = 1;
constexpr int kGB = 2;
constexpr int kCustom = 4;

TEST(MeterTarget, PresetsRewriteTheBoxAndTypedSizesCountInTheUnit)
{
    // A preset shows its size in the chosen unit, e.g. 4596100 KB in MB is 4488.37, shown as 4488,
    // and 4473049 KB in GB is 4.27. A custom figure is read as far as it is a decimal number and
    // scaled by the unit: 1.5 GB is 1.5 × 1048576 = 1572864 KB, and 12.9 KB keeps 12. With nothing
    // typed, or with no known media, custom stays false and the target is 0.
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
        // Full-width forms from a Japanese input method read as their ASCII form.
        { kCustom, kMB, "\xef\xbc\x94\xef\xbc\x97\xef\xbc\x90\xef\xbc\x90", 4700LL * 1024, nullptr, true },
        { kCustom, kGB, "\xef\xbc\x94\xef\xbc\x8e\xef\xbc\x93\xef\xbc\x98", 4592762, nullptr, true },
        { kCustom, kKB, "\xe3\x80\x80\xef\xbc\x91\xef\xbd\x85\xef\xbc\x93", 1000, nullptr, true },
        // Only the decimal form counts.
        { kCustom, kKB, "0x10", 0, nullptr, true },
        { kCustom, kGB, "inf", 0, nullptr, true },
        { kCustom, kGB, "infinity", 0, nullptr, true },
        { kCustom, kKB, "1e3", 1000, nullptr, true },
        { kCustom, kKB, "12.9junk", 12, nullptr, true },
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
        // shownText is present exactly when a preset wrote the box.
        ASSERT_EQ(target.shownText.has_value(), c.shown != nullptr);
        if (c.shown) {
            EXPECT_EQ(target.shownText->str(), c.shown);
        }
    }
}

TEST(MeterDifference, TextColourAndBar)
{
    // The difference is target minus total, in the unit: 4596100 − 1000000 = 3596100 KB, 3511 MB
    // with the fraction dropped, or 3.43 GB. The bar is total × 100 / target, cut down: 21.76
    // gives 21. It is capped at 100, and a total of 0 gives 0. A zero difference still counts as
    // room; any excess is a shortage.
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

// Figures at the 64-bit limits: a target typed as -9.2e18 or a total held at
// its limit give the true difference, never a wrapped one.
TEST(MeterDifference, FiguresAtTheLimitsNeverWrap)
{
    // The same bound that typed targets stop at in TypedExtremesStopAtTheLimits.
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kLowest = -9200000000000000000LL;
    // atLeast marks the total as a lower figure and adds its word to the text. The true difference
    // may pass the range of long long: kMax − kLowest is 18423372036854775807, and kMax − min is
    // 2^64 − 1.
    const struct {
        long long total;
        long long target;
        int unit;
        bool atLeast;
        const char* text;
        bool shortage;
        int bar;
    } cases[] = {
        { kMax, 4596100, kKB, false, "-9223372036850179707 不足", true, 100 },
        { kMax, 4596100, kMB, true, "-9007199254736503 以上不足", true, 100 },
        { kMax, kLowest, kKB, false, "-18423372036854775807 不足", true, 100 },
        { kMax, kLowest, kMB, false, "-17991574254740991 不足", true, 100 },
        { kMax, kLowest, kGB, true, "-17569896733145.50 以上不足", true, 100 },
        { 0, kLowest, kKB, false, "-9200000000000000000 不足", true, 100 },
        { 1, -kLowest, kKB, false, "9199999999999999999 余裕", false, 0 },
        { kMax, std::numeric_limits<long long>::min(), kKB, false, "-18446744073709551615 不足", true, 100 },
        { kMax, kMax, kKB, false, "0 余裕", false, 100 },
        // Only damaged cells make a total below zero; the bar stays on its scale.
        { -5, 10, kKB, false, "15 余裕", false, 0 },
        { 9, 10, kKB, true, "1 余裕", false, 90 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MeterDifference difference = DifferenceFor(c.total, c.target, c.unit, c.atLeast);
        EXPECT_EQ(difference.text.str(), c.text);
        EXPECT_EQ(difference.shortage, c.shortage);
        EXPECT_EQ(difference.barPosition, c.bar);
    }
}

// Each typed figure stops at ±9.2e18 KB. For example, 8796093022208 is 2^43, and in GB that gives
// 2^43 × 2^20 = 2^63 KB, which still stops at −9.2e18.
TEST(MeterTarget, TypedExtremesStopAtTheLimits)
{
    const struct {
        const char* typed;
        int unit;
        long long kb;
    } cases[] = {
        { "-9.2e18", kKB, -9200000000000000000LL },
        { "-1e300", kGB, -9200000000000000000LL },
        { "9223372036854775807", kKB, 9200000000000000000LL },
        { "-8796093022208", kGB, -9200000000000000000LL },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(ResolveTarget(kCustom, c.unit, c.typed).kb, c.kb);
    }
}

TEST(MeterUnits, TotalTextSaysWhenTheSumIsLarger)
{
    // 2048 KB is 2 MB; the flag adds a space and the word that marks a lower figure.
    EXPECT_EQ(TotalText(2048, kMB, false).str(), "2");
    EXPECT_EQ(TotalText(2048, kMB, true).str(), "2 以上");
    EXPECT_EQ(TotalText(std::numeric_limits<long long>::max(), kKB, true).str(), "9223372036854775807 以上");
}

TEST(MeterUnits, TextsAndColumnWidths)
{
    // 6442450944 KB is 6442450944 / 1024 = 6291456 MB and / 1048576 = 6144.00 GB.
    EXPECT_EQ(UnitText(6442450944LL, kKB).str(), "6442450944");
    EXPECT_EQ(UnitText(6442450944LL, kMB).str(), "6291456");
    EXPECT_EQ(UnitText(6442450944LL, kGB).str(), "6144.00");
    // An exact half rounds away from zero.
    EXPECT_EQ(UnitText(131072, kGB).str(), "0.13");
    // Only the column of the chosen unit is shown, 80 wide; the other two get width 0.
    for (int unit = 0; unit < 3; ++unit) {
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(SizeColumnWidth(column, unit), column == unit ? 80 : 0) << unit << column;
    }
}
} // namespace
