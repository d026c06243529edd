/*
 * Checks the meter of the main dialog: the total of the checked rows, the target of the chosen
 * medium or typed custom size, their difference with its colour, and the fill bar, each shown in
 * KB, MB or GB. MeterFixture adds reads of the difference box, the bar and the saved settings, and
 * a walk over the list that sums the checked rows separately. Parameterised suites trace worked
 * figures per preset, unit and typed text; the other tests follow restored and saved settings,
 * column widths, totals past 32 bits, and a long random run that compares the kept total with the
 * walk.
 */
#include "tests/support/DialogFixture.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "settings/RegistryKey.h"

namespace {
constexpr int kTotalEdit = 1005;
constexpr int kTargetEdit = 1006;
constexpr int kUnitCombo = 1008;
constexpr int kMediaCombo = 1009;
constexpr int kDifferenceBox = 1016;
constexpr int kFillBar = 1024;
constexpr int kScanButton = 1002;
constexpr int kClearButton = 1018;
constexpr int kCheckHighlightedButton = 1022;

constexpr int kKB = 0;
constexpr int kMB = 1;
constexpr int kGB = 2;
constexpr int kDvdR = 0;
constexpr int kDvdRam = 1;
constexpr int kCdR700 = 2;
constexpr int kCdR650 = 3;
constexpr int kCustomSize = 4;
constexpr int kDvdDl = 5;
constexpr int kBd25 = 6;
constexpr int kBd50 = 7;

// A COLORREF keeps red in its low byte, so this is pure red.
constexpr COLORREF kRed = 0x000000FF;

constexpr std::uint64_t KB(std::uint64_t kb) { return kb * 1024; }

struct SizedFile {
    std::string name;
    std::uint64_t bytes;
};

class MeterFixture : public DialogFixture {
protected:
    RichEditModel& Difference() { return *dialog().Control<RichEditModel>(kDifferenceBox); }
    int Bar() { return dialog().Control<ProgressModel>(kFillBar)->position(); }

    // A red box must leave the system colour and use the red background; a box that is not red is
    // only required to use the system colour.
    void ExpectDifference(const std::string& text, bool red, int bar)
    {
        EXPECT_EQ(Text(kDifferenceBox), text);
        EXPECT_EQ(Difference().uses_system_colour(), !red);
        if (red) {
            EXPECT_EQ(Difference().background(), kRed);
        }
        EXPECT_EQ(Bar(), bar);
    }

    // Reads a DWORD saved under the settings key for the current user; nullopt means no value was
    // stored.
    std::optional<DWORD> StoredDword(const char* name)
    {
        CRegistryKey key(kSettingsKey);
        DWORD value = 0;
        if (!key.ReadDword(kHiveCurrentUser, name, &value))
            return std::nullopt;
        return value;
    }

    std::optional<std::string> StoredString(const char* name)
    {
        CRegistryKey key(kSettingsKey);
        // A zeroed buffer of the size the target text is limited to; a failed read gives nullopt,
        // which shows a preset saved no custom text.
        char text[kTargetTextBufferSize] = {};
        if (!key.ReadString(kHiveCurrentUser, name, text, sizeof text))
            return std::nullopt;
        return std::string(text);
    }

    // The sum of the KB cells of the checked rows, walked row by row.
    long long WalkedTotal()
    {
        // Sums the KB column, column 1, of checked rows in their current order, independently of
        // the dialog's kept total; a column of width 0 still holds its text.
        long long total = 0;
        for (int row = 0; row < list().GetItemCount(); ++row) {
            if (list().GetCheck(row))
                total += std::stoll(list().ItemText(row, 1).str());
        }
        return total;
    }

    // Switches to a custom size in unit and types text as its target.
    void TypeCustomTarget(int unit, const std::string& text)
    {
        // The medium comes first because a unit change under a custom size empties the target box,
        // so the text is typed last.
        Select(kMediaCombo, kCustomSize);
        Select(kUnitCombo, unit);
        Type(kTargetEdit, text);
    }
};

// ---------------------------------------------------------------------------
// Presets with checked rows: the worked examples.

struct WorkedCase {
    // checkedBytes are checked after the selections; uncheckedBytes are scanned but left
    // unchecked. The texts are in the chosen unit and bar is the fill bar's position.
    const char* label;
    int media;
    int unit;
    std::vector<std::uint64_t> checkedBytes;
    std::vector<std::uint64_t> uncheckedBytes;
    const char* total;
    const char* target;
    const char* difference;
    bool red;
    int bar;
};

class MeterWorkedExample : public MeterFixture, public ::testing::WithParamInterface<WorkedCase> {};

TEST_P(MeterWorkedExample, ShowsTotalTargetDifferenceAndBar)
{
    const WorkedCase& c = GetParam();
    std::vector<std::string> checked;
    for (std::size_t i = 0; i < c.checkedBytes.size(); ++i) {
        checked.push_back("checked" + std::to_string(i) + ".bin");
        m_files.MakeFile(checked.back(), c.checkedBytes[i]);
    }
    for (std::size_t i = 0; i < c.uncheckedBytes.size(); ++i)
        m_files.MakeFile("left" + std::to_string(i) + ".bin", c.uncheckedBytes[i]);

    Open();
    Scan(m_files.str());
    // Bar positions are cut, not rounded: 4596099 of 4596100 KB is 99.99998 percent and shows 99,
    // and only a full or overfull disc shows 100.
    Select(kMediaCombo, c.media);
    Select(kUnitCombo, c.unit);
    // The checks come last, so the display follows them and not only the selections.
    for (const std::string& name : checked)
        Check(name);

    // MB figures are cut while GB figures are rounded to two places: 1000000 KB is 976.56 MB shown
    // 976, and 5000000 KB is 4.768 GB shown 4.77.
    EXPECT_EQ(Text(kTotalEdit), c.total);
    // The DVD-R target of 4596100 KB is 4488.38 MB shown 4488, and 4.383 GB shown 4.38.
    EXPECT_EQ(Text(kTargetEdit), c.target);
    // A difference of 0 counts as a surplus and stays uncoloured. In MB, 500 KB over is −0.49 MB,
    // cut to 0 with no sign yet still a shortage in red; in GB, 100 KB over keeps its sign as
    // −0.00.
    ExpectDifference(c.difference, c.red, c.bar);
    // Selecting the medium and the unit saves their indices.
    EXPECT_EQ(StoredDword("deftani"), static_cast<DWORD>(c.unit));
    EXPECT_EQ(StoredDword("defmedia"), static_cast<DWORD>(c.media));
    EXPECT_EQ(StoredString("defmokuhyou"), std::nullopt) << "a preset saves no custom text";
}

// DvdDlMbSurplus: 8343424 − 4596100 = 3747324 KB, 3659.5 MB cut to 3659; the bar is 4596100 /
// 8343424 = 55.09 percent, so 55. Bd25GbShortage: 25000000 KB is 23.84 GB, and 561216 KB short is
// 0.535 GB, shown as −0.54. SmallFiles: 0, 100, 1536 and 2047 bytes each count as 1 KB, a total of
// 4.
INSTANTIATE_TEST_SUITE_P(
    Presets, MeterWorkedExample,
    ::testing::Values(
        WorkedCase { "DvdrMbSurplus", kDvdR, kMB, { KB(1000000) }, {}, "976", "4488", "3511 余裕", false, 21 },
        WorkedCase { "DvdrMbThreeRowsOneLeftOut", kDvdR, kMB, { KB(333333), KB(333333), KB(333334) }, { KB(777) },
                     "976", "4488", "3511 余裕", false, 21 },
        WorkedCase { "DvdrGbShortage", kDvdR, kGB, { KB(5000000) }, {}, "4.77", "4.38", "-0.39 不足", true, 100 },
        WorkedCase { "DvdrKbShortage", kDvdR, kKB, { KB(5000000) }, {}, "5000000", "4596100", "-403900 不足", true,
                     100 },
        WorkedCase { "DvdDlMbSurplus", kDvdDl, kMB, { KB(4596100) }, {}, "4488", "8147", "3659 余裕", false, 55 },
        WorkedCase { "Bd25GbShortage", kBd25, kGB, { KB(20000000), KB(5000000) }, {}, "23.84", "23.31", "-0.54 不足",
                     true, 100 },
        WorkedCase { "Bd50KbExactFit", kBd50, kKB, { KB(48877568) }, {}, "48877568", "48877568", "0 余裕", false, 100 },
        WorkedCase { "CdR700Mb", kCdR700, kMB, { KB(665600) }, {}, "650", "700", "50 余裕", false, 92 },
        WorkedCase { "ExactFitKb", kDvdR, kKB, { KB(4596100) }, {}, "4596100", "4596100", "0 余裕", false, 100 },
        WorkedCase { "ExactFitGb", kDvdR, kGB, { KB(4000000), KB(596100) }, {}, "4.38", "4.38", "0.00 余裕", false,
                     100 },
        WorkedCase { "FiveHundredKbOverInMb", kDvdR, kMB, { KB(4596600) }, {}, "4488", "4488", "0 不足", true, 100 },
        WorkedCase { "HundredKbOverInGb", kDvdR, kGB, { KB(4596200) }, {}, "4.38", "4.38", "-0.00 不足", true, 100 },
        WorkedCase { "OneKbShortOfFull", kDvdR, kKB, { KB(4596099) }, {}, "4596099", "4596100", "1 余裕", false, 99 },
        WorkedCase { "RowsButNoneChecked", kDvdR, kMB, {}, { KB(1000), KB(2000) }, "0", "4488", "4488 余裕", false,
                     0 },
        WorkedCase { "DvdRamKb", kDvdRam, kKB, { KB(1000) }, {}, "1000", "4473049", "4472049 余裕", false, 0 },
        WorkedCase { "CdR650GbHalfFull", kCdR650, kGB, { KB(332800) }, {}, "0.32", "0.63", "0.32 余裕", false, 50 },
        // 131072 KB is 0.125 GB exactly: the half goes away from zero.
        WorkedCase { "CdR650GbExactHalf", kCdR650, kGB, { KB(131072) }, {}, "0.13", "0.63", "0.51 余裕", false, 19 },
        // Cells are whole KB rounded down, but never below 1.
        WorkedCase { "SmallFilesCountWholeKb", kDvdR, kKB, { 0, 100, 1536, 2047 }, {}, "4", "4596100", "4596096 余裕",
                     false, 0 }),
    [](const ::testing::TestParamInfo<WorkedCase>& param) { return std::string(param.param.label); });

// ---------------------------------------------------------------------------
// No rows: the target shows, the rest is zero.

struct EmptyListCase {
    // One preset and unit with the target text it must show on an empty list.
    int media;
    int unit;
    const char* target;
};

class MeterEmptyList : public MeterFixture, public ::testing::WithParamInterface<EmptyListCase> {};

TEST_P(MeterEmptyList, ShowsZerosAndThePresetInTheUnit)
{
    const EmptyListCase& c = GetParam();
    Open();
    Select(kMediaCombo, c.media);
    Select(kUnitCombo, c.unit);
    EXPECT_EQ(Text(kTotalEdit), "0");
    EXPECT_EQ(Text(kTargetEdit), c.target);
    // With no rows at all the difference is 0 in plain colour, whereas rows that are present but
    // unchecked show the full target as surplus.
    ExpectDifference("0", false, 0);
}

// DVD-RAM: 4473049 KB is 4368.2 MB, cut to 4368, and 4.266 GB, rounded to 4.27.
INSTANTIATE_TEST_SUITE_P(
    EveryPresetAndUnit, MeterEmptyList,
    ::testing::Values(EmptyListCase { kDvdR, kKB, "4596100" }, EmptyListCase { kDvdR, kMB, "4488" },
                      EmptyListCase { kDvdR, kGB, "4.38" }, EmptyListCase { kDvdRam, kKB, "4473049" },
                      EmptyListCase { kDvdRam, kMB, "4368" }, EmptyListCase { kDvdRam, kGB, "4.27" },
                      EmptyListCase { kCdR700, kKB, "716800" }, EmptyListCase { kCdR700, kMB, "700" },
                      EmptyListCase { kCdR700, kGB, "0.68" }, EmptyListCase { kCdR650, kKB, "665600" },
                      EmptyListCase { kCdR650, kMB, "650" }, EmptyListCase { kCdR650, kGB, "0.63" },
                      // The larger discs: their sectors of 2048 bytes, two KB each.
                      EmptyListCase { kDvdDl, kKB, "8343424" }, EmptyListCase { kDvdDl, kMB, "8147" },
                      EmptyListCase { kDvdDl, kGB, "7.96" }, EmptyListCase { kBd25, kKB, "24438784" },
                      EmptyListCase { kBd25, kMB, "23866" }, EmptyListCase { kBd25, kGB, "23.31" },
                      EmptyListCase { kBd50, kKB, "48877568" }, EmptyListCase { kBd50, kMB, "47732" },
                      EmptyListCase { kBd50, kGB, "46.61" }));

TEST_F(MeterFixture, ScanOfAnEmptyFolderResetsADisplayThatShowedAShortage)
{
    m_files.MakeFile("big.bin", KB(5000000));
    // A folder with no files, scanned second to empty the list.
    TempFolder empty;
    Open();
    Select(kUnitCombo, kMB);
    Scan(m_files.str());
    Check("big.bin");
    // 403900 KB short is 394.4 MB, cut to 394.
    ExpectDifference("-394 不足", true, 100);

    // Emptying the list returns the difference to 0, uncoloured, with the bar at 0, while the
    // target text stays.
    Scan(empty.str());
    EXPECT_EQ(list().GetItemCount(), 0);
    EXPECT_EQ(Text(kTotalEdit), "0");
    EXPECT_EQ(Text(kTargetEdit), "4488");
    ExpectDifference("0", false, 0);
}

// ---------------------------------------------------------------------------
// Custom sizes typed by the user.

struct CustomCase {
    // targetKB is the target the dialog must keep; difference is against the 1000000 KB checked
    // here.
    const char* label;
    int unit;
    const char* typed;
    long long targetKB;
    const char* difference;  // with 1000000 KB checked
    bool red;
    int bar;
};

class MeterCustomTarget : public MeterFixture, public ::testing::WithParamInterface<CustomCase> {};

TEST_P(MeterCustomTarget, ParsesTheTextInTheUnitAndSavesItUnchanged)
{
    const CustomCase& c = GetParam();
    m_files.MakeFile("a.bin", KB(1000000));
    Open();
    Scan(m_files.str());
    Check("a.bin");
    TypeCustomTarget(c.unit, c.typed);

    EXPECT_EQ(dialog().target_kb(), c.targetKB);
    EXPECT_EQ(Text(kTargetEdit), c.typed) << "the typed text stays as typed";
    EXPECT_EQ(StoredString("defmokuhyou"), std::string(c.typed));
    EXPECT_EQ(StoredDword("defmedia"), static_cast<DWORD>(kCustomSize));
    ExpectDifference(c.difference, c.red, c.bar);
}

// FourThousandMb: 4096000 − 1000000 = 3096000 KB, 3023.4 MB cut to 3023, and the bar 24.4 percent
// shows 24. BlankAndExponent: the leading blank is skipped and 1e3 MB is 1024000 KB, leaving 24000
// KB, 23.4 MB, with the bar at 97.6 percent shown as 97. LeadingNumberOnly: parsing stops at the
// letters and gives 12 KB.
INSTANTIATE_TEST_SUITE_P(
    Typed, MeterCustomTarget,
    ::testing::Values(CustomCase { "FourThousandMb", kMB, "4000", 4000LL * 1024, "3023 余裕", false, 24 },
                      // 4.38 * 1048576 = 4592762.88, truncated.
                      CustomCase { "FourPointThreeEightGb", kGB, "4.38", 4592762, "3.43 余裕", false, 21 },
                      CustomCase { "LeadingNumberOnly", kKB, "12abc", 12, "-999988 不足", true, 100 },
                      CustomCase { "NegativeTarget", kKB, "-5", -5, "-1000005 不足", true, 100 },
                      CustomCase { "BlankAndExponent", kMB, " 1e3", 1024000, "23 余裕", false, 97 },
                      // 3145728 MB is 3 TB: a target beyond 32 bits stays exact.
                      CustomCase { "BeyondThirtyTwoBits", kMB, "3145728", 3221225472LL, "3144751 余裕", false, 0 }),
    [](const ::testing::TestParamInfo<CustomCase>& param) { return std::string(param.param.label); });

// Custom texts that give no positive target.
struct NoTargetCase {
    const char* label;
    const char* typed;
};

class MeterCustomWithoutTarget : public MeterFixture, public ::testing::WithParamInterface<NoTargetCase> {};

// A custom text that gives no target leaves the difference and the bar as they were,
// while the total still follows the checks.
TEST_P(MeterCustomWithoutTarget, KeepsTheLastDifferenceAndBar)
{
    m_files.MakeFile("a.bin", KB(1000000));
    m_files.MakeFile("b.bin", KB(3000000));
    Open();
    Scan(m_files.str());
    Check("a.bin");
    TypeCustomTarget(kMB, "2000");
    // 2000 MB is 2048000 KB; 1048000 KB left is 1023.4 MB, cut to 1023; the bar is 48.8 percent,
    // so 48.
    ExpectDifference("1023 余裕", false, 48);

    Type(kTargetEdit, GetParam().typed);
    // 0.0001 MB is 0.1024 KB, cut to 0, so it yields no target just as empty, letters or zero do.
    EXPECT_EQ(dialog().target_kb(), 0);
    Check("b.bin");
    // 4000000 KB is 3906.25 MB, shown as 3906, while the difference and the bar keep their last
    // values.
    EXPECT_EQ(Text(kTotalEdit), "3906");
    ExpectDifference("1023 余裕", false, 48);
    // An empty box leaves the stored 2000 in place; any other text is saved as typed.
    const std::string expected = *GetParam().typed ? GetParam().typed : "2000";
    EXPECT_EQ(StoredString("defmokuhyou"), expected) << "saved even without a target; an empty box saves nothing";
}

INSTANTIATE_TEST_SUITE_P(Texts, MeterCustomWithoutTarget,
                         ::testing::Values(NoTargetCase { "Empty", "" }, NoTargetCase { "NoNumber", "abc" },
                                           NoTargetCase { "Zero", "0" },
                                           NoTargetCase { "TruncatesToZero", "0.0001" }),
                         [](const ::testing::TestParamInfo<NoTargetCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_F(MeterFixture, UnitChangeUnderCustomSizeDropsTheTarget)
{
    m_files.MakeFile("a.bin", KB(1000000));
    m_files.MakeFile("b.bin", KB(100));
    Open();
    Scan(m_files.str());
    Check("a.bin");
    TypeCustomTarget(kMB, "4000");
    ExpectDifference("3023 余裕", false, 24);

    // The unit change under a custom size clears the target text and the target, but keeps the
    // stored custom text.
    Select(kUnitCombo, kGB);
    EXPECT_EQ(Text(kTargetEdit), "");
    EXPECT_EQ(dialog().target_kb(), 0);
    EXPECT_EQ(StoredString("defmokuhyou"), "4000") << "the last custom text is kept for the next start";
    ExpectDifference("3023 余裕", false, 24);

    Check("b.bin");
    // 1000100 KB is 0.954 GB, shown as 0.95, while the difference still shows the earlier MB text.
    EXPECT_EQ(Text(kTotalEdit), "0.95");
    ExpectDifference("3023 余裕", false, 24);
}

// A unit, the text typed into the target box under DVD-R, and the preset text that must replace
// it.
struct TypedUnderPresetCase {
    int unit;
    const char* typed;
    const char* preset;
};

class MeterTypingUnderPreset : public MeterFixture, public ::testing::WithParamInterface<TypedUnderPresetCase> {};

TEST_P(MeterTypingUnderPreset, BringsThePresetTextBackAtOnce)
{
    const TypedUnderPresetCase& c = GetParam();
    m_files.MakeFile("a.bin", KB(1000000));
    Open();
    Scan(m_files.str());
    Check("a.bin");
    Select(kUnitCombo, c.unit);
    Type(kTargetEdit, c.typed);
    // Under a preset the typed text gives way to the preset text at once, the target stays at
    // 4596100 KB, and no custom text is saved.
    EXPECT_EQ(Text(kTargetEdit), c.preset);
    EXPECT_EQ(dialog().target_kb(), 4596100);
    EXPECT_EQ(StoredString("defmokuhyou"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Units, MeterTypingUnderPreset,
                         ::testing::Values(TypedUnderPresetCase { kKB, "123", "4596100" },
                                           TypedUnderPresetCase { kMB, "", "4488" },
                                           TypedUnderPresetCase { kGB, "9.99", "4.38" }));

TEST_F(MeterFixture, SwitchingFromAPresetToCustomSizeKeepsThePresetTextAsTarget)
{
    m_files.MakeFile("a.bin", KB(4596000));
    Open();
    Scan(m_files.str());
    Select(kUnitCombo, kMB);
    Check("a.bin");
    // 100 KB left is 0.1 MB, cut to 0 but still a surplus; the bar is 99.997 percent, so 99.
    ExpectDifference("0 余裕", false, 99);

    Select(kMediaCombo, kCustomSize);
    EXPECT_EQ(Text(kTargetEdit), "4488");
    // 4488 MB is 4595712 KB, a little less than the DVD-R itself.
    EXPECT_EQ(dialog().target_kb(), 4488LL * 1024);
    EXPECT_EQ(StoredString("defmokuhyou"), "4488");
    // 4596000 − 4595712 = 288 KB over, cut to 0 MB, now a shortage in red with the bar at 100.
    ExpectDifference("0 不足", true, 100);

    // Returning to a preset shows its text, but the stored custom text stays 4488.
    Select(kMediaCombo, kCdR700);
    EXPECT_EQ(Text(kTargetEdit), "700");
    EXPECT_EQ(StoredString("defmokuhyou"), "4488");
}

// ---------------------------------------------------------------------------
// Restored and saved settings, columns, large totals.

TEST_F(MeterFixture, UnitIndexOutsideTheListShowsGbAndIsSavedAsMinusOne)
{
    {
        // Written before Open so the dialog restores it as the saved unit.
        CRegistryKey key(kSettingsKey);
        key.CreateKey(kHiveCurrentUser);
        key.WriteDword(kHiveCurrentUser, "deftani", 7);
    }
    m_files.MakeFile("a.bin", KB(1000000));
    Open();
    // Index 7 lies outside the unit list, so nothing is selected; figures are shown as GB and the
    // index is saved back as −1, read here as 0xFFFFFFFF.
    EXPECT_EQ(Selection(kUnitCombo), -1);
    EXPECT_EQ(Text(kTargetEdit), "4.38");
    EXPECT_EQ(StoredDword("deftani"), 0xFFFFFFFFu);

    Scan(m_files.str());
    Check("a.bin");
    EXPECT_EQ(Text(kTotalEdit), "0.95");
    ExpectDifference("3.43 余裕", false, 21);
    // With no unit selected, the GB column alone keeps a width.
    EXPECT_EQ(list().GetColumnWidth(1), 0);
    EXPECT_EQ(list().GetColumnWidth(2), 0);
    EXPECT_EQ(list().GetColumnWidth(3), 80);
}

struct ColumnCase {
    int unit;
    int kbWidth;
    int mbWidth;
    int gbWidth;
};

class MeterColumns : public MeterFixture, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(MeterColumns, NextRecomputationResetsWidthsTheUserChanged)
{
    const ColumnCase& c = GetParam();
    m_files.MakeFile("a.bin", KB(10));
    Open();
    Scan(m_files.str());
    Select(kUnitCombo, c.unit);
    // Widths are changed before the check, so the recomputation the check starts has to set them
    // back.
    list().UserSetColumnWidth(1, 200);
    list().UserSetColumnWidth(2, 150);
    list().UserSetColumnWidth(3, 50);
    Check("a.bin");
    // A recomputation shows only the selected unit's column, 80 wide, and hides the other two at
    // width 0.
    EXPECT_EQ(list().GetColumnWidth(1), c.kbWidth);
    EXPECT_EQ(list().GetColumnWidth(2), c.mbWidth);
    EXPECT_EQ(list().GetColumnWidth(3), c.gbWidth);
}

INSTANTIATE_TEST_SUITE_P(Units, MeterColumns,
                         ::testing::Values(ColumnCase { kKB, 80, 0, 0 }, ColumnCase { kMB, 0, 80, 0 },
                                           ColumnCase { kGB, 0, 0, 80 }));

struct LargeCase {
    int unit;
    const char* total;
    const char* difference;
};

class MeterLargeTotal : public MeterFixture, public ::testing::WithParamInterface<LargeCase> {};

// Two 3 TB files: each KB cell alone is beyond 2^31.
TEST_P(MeterLargeTotal, ShowsTheTrueFigure)
{
    const LargeCase& c = GetParam();
    // 3 << 40 bytes is 3221225472 KB, already past 2^31 as one cell.
    m_files.MakeFile("big1.bin", 3ULL << 40);
    m_files.MakeFile("big2.bin", 3ULL << 40);
    Open();
    Scan(m_files.str());
    Select(kUnitCombo, c.unit);
    Check("big1.bin");
    Check("big2.bin");
    EXPECT_EQ(dialog().total_kb(), 6442450944LL);
    EXPECT_EQ(Text(kTotalEdit), c.total);
    ExpectDifference(c.difference, true, 100);
}

// MB: 6437854844 KB short is 6286967.6 MB, cut. GB: 6139.616, rounded to 6139.62; the total
// 6291456 MB is exactly 6144 GB.
INSTANTIATE_TEST_SUITE_P(Units, MeterLargeTotal,
                         ::testing::Values(LargeCase { kKB, "6442450944", "-6437854844 不足" },
                                           LargeCase { kMB, "6291456", "-6286967 不足" },
                                           LargeCase { kGB, "6144.00", "-6139.62 不足" }));

TEST_F(MeterFixture, UnitChangeReexpressesTheSameTotal)
{
    m_files.MakeFile("a.bin", KB(1000000));
    Open();
    Scan(m_files.str());
    Check("a.bin");
    const struct {
        int unit;
        const char* total;
        const char* target;
        const char* difference;
    } steps[] = {
        { kMB, "976", "4488", "3511 余裕" },
        { kGB, "0.95", "4.38", "3.43 余裕" },
        { kKB, "1000000", "4596100", "3596100 余裕" },
    };
    // The unit change alone redisplays the same 1000000 KB total and 3596100 KB left; the bar
    // stays 21 and the saved unit follows each step.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.total);
        Select(kUnitCombo, step.unit);
        EXPECT_EQ(Text(kTotalEdit), step.total);
        EXPECT_EQ(Text(kTargetEdit), step.target);
        ExpectDifference(step.difference, false, 21);
        EXPECT_EQ(StoredDword("deftani"), static_cast<DWORD>(step.unit));
    }
}

// ---------------------------------------------------------------------------
// The kept total against a walk over the rows.

TEST_F(MeterFixture, KeptTotalEqualsAWalkAfterRandomChecksAndSorts)
{
    // A fixed seed makes every run replay the same steps.
    std::mt19937 random(20041225);
    std::uniform_int_distribution<std::uint64_t> kb(0, 5000000);
    for (int i = 0; i < 60; ++i)
        m_files.MakeFile("f" + std::to_string(i) + ".bin", i % 7 == 0 ? random() % 3000 : KB(kb(random)));
    Open();
    Scan(m_files.str());
    const int rows = list().GetItemCount();
    ASSERT_EQ(rows, 60);

    for (int step = 0; step < 600; ++step) {
        // Of ten outcomes: a sort on one of six columns, checking a random highlight, a rare clear
        // (one in five), a rarer rescan (one in twenty), and otherwise six in ten toggle one row's
        // check.
        switch (random() % 10) {
        case 0:
            list().UserClickHeader(static_cast<int>(random() % 6));
            break;
        case 1: {
            std::vector<int> highlight;
            for (int row = 0; row < rows; ++row) {
                if (random() % 4 == 0)
                    highlight.push_back(row);
            }
            list().UserSetHighlight(highlight);
            Click(kCheckHighlightedButton);
            break;
        }
        case 2:
            if (random() % 5 == 0)
                Click(kClearButton);
            break;
        case 3:
            if (random() % 20 == 0)
                Click(kScanButton);
            break;
        default:
            list().UserToggleCheck(static_cast<int>(random() % static_cast<unsigned>(rows)));
            break;
        }
        // After each step the kept total and its text must both match the walk; the text is
        // compared with the plain integer, as the KB unit shows it.
        const long long walked = WalkedTotal();
        ASSERT_EQ(dialog().total_kb(), walked) << "after step " << step;
        ASSERT_EQ(Text(kTotalEdit), std::to_string(walked)) << "after step " << step;
    }
}
} // namespace
