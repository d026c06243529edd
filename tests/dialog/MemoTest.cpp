/*
 * Exercises the memo feature of the main dialog: a memo stores the checked file names under a
 * numbered label giving the row count and the difference as shown, and selecting it in the memo
 * list checks those files again. Parameterised suites cover the label text and the two refusals.
 * Single tests cover numbering after a refusal, the limit of twenty, clearing the memos, a scan
 * dropping them, recall after re-sorting, byte-exact name matching and how often a recall
 * recomputes.
 */
#include "tests/dialog/MemoFixture.h"

#include <set>
#include <string>
#include <vector>

namespace {
using namespace memo_test;

// One label case: medium and unit indices, sizes of the files to check, optional text typed into
// the difference box, and the expected label.
struct LabelCase {
    const char* label;
    int media;
    int unit;
    std::vector<std::uint64_t> checkedBytes;
    const char* typedDifference;  // typed into the difference box before the memo, or null
    const char* expected;
};

class MemoLabel : public MemoFixture, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(MemoLabel, CountsTheCheckedRowsAndTakesTheDifferenceAsShown)
{
    const LabelCase& c = GetParam();
    std::vector<std::string> checked;
    // Checked files are named m0.bin, m1.bin and so on in the order of checkedBytes.
    for (std::size_t i = 0; i < c.checkedBytes.size(); ++i) {
        checked.push_back("m" + std::to_string(i) + ".bin");
        m_files.MakeFile(checked.back(), c.checkedBytes[i]);
    }
    // Scanned but never checked, so the count in the label covers only the checked rows.
    m_files.MakeFile("unchecked.bin", KB(50));
    Open();
    Select(kMediaCombo, c.media);
    // Under a custom size the unit change empties the target box: no target.
    Select(kUnitCombo, c.unit);
    Scan(m_files.str());
    for (const std::string& name : checked)
        Check(name);
    // The label takes whatever the difference box shows, including text typed over the computed
    // figure.
    if (c.typedDifference)
        Type(kDifferenceBox, c.typedDifference);

    Click(kMemoButton);
    EXPECT_TRUE(m_desktop.messages.empty());
    EXPECT_EQ(Labels(), std::vector<std::string> { c.expected });
    EXPECT_EQ(dialog().memo_count(), 1);
    // The memo's slot must hold exactly the checked names, in the list's current row order.
    std::vector<std::string> slot;
    for (const CString& name : dialog().memo_slot(0).items())
        slot.push_back(name.str());
    std::vector<std::string> inRowOrder;
    for (const std::string& name : Names()) {
        if (CheckedNames().count(name))
            inRowOrder.push_back(name);
    }
    EXPECT_EQ(slot, inRowOrder);
}

// ThreeRowsDvdrMb: 333333 + 333333 + 333334 = 1000000 KB, leaving 3596100 KB, which is 3511.8 MB
// cut to 3511. ShortageInGb: 5000000 − 4596100 = 403900 KB short, −0.385 GB shown as −0.39.
// NoTarget: the unit change under a custom size leaves no target, so the difference box keeps the
// 0 it showed on the empty list at Open.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoLabel,
    ::testing::Values(
        LabelCase { "ThreeRowsDvdrMb", kDvdR, kMB, { KB(333333), KB(333333), KB(333334) }, nullptr,
                    "メモNo.1 ファイル数 3 3511 余裕" },
        LabelCase { "ShortageInGb", kDvdR, kGB, { KB(5000000) }, nullptr, "メモNo.1 ファイル数 1 -0.39 不足" },
        LabelCase { "TextTypedIntoTheDifferenceBox", kDvdR, kMB, { KB(1000), KB(2000) }, "まだ決めていない",
                    "メモNo.1 ファイル数 2 まだ決めていない" },
        LabelCase { "NoTargetShowsTheEmptyListZero", kCustomSize, kKB, { KB(1000), KB(2000) }, nullptr,
                    "メモNo.1 ファイル数 2 0" }),
    [](const ::testing::TestParamInfo<LabelCase>& param) { return std::string(param.param.label); });

struct RefusalCase {
    const char* label;
    bool scanFiles;
    const char* text;
};

class MemoRefused : public MemoFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MemoRefused, ShowsTheMessageAndAddsNothing)
{
    const RefusalCase& c = GetParam();
    // Without a file the scanned folder is empty and yields no rows; with one file, it is scanned
    // but never checked.
    if (c.scanFiles)
        m_files.MakeFile("a.bin", KB(1000));
    Open();
    Scan(m_files.str());
    Click(kMemoButton);
    ExpectOneMessage(c.text);
    EXPECT_EQ(dialog().memo_count(), 0);
    EXPECT_TRUE(Labels().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoRefused,
                         ::testing::Values(RefusalCase { "NoRows", false, kNoRowsText },
                                           RefusalCase { "RowsButNoneChecked", true, kNoneCheckedText }),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) {
                             return std::string(param.param.label);
                         });

TEST_F(MemoFixture, NoRowsBeforeAnyScanIsRefused)
{
    Open();
    Click(kMemoButton);
    ExpectOneMessage(kNoRowsText);
    EXPECT_EQ(dialog().memo_count(), 0);
}

// The first memo holds a.bin, 1000 KB, leaving 4595100 KB; after Clear unchecks every row the memo
// is refused, and the next one is still numbered 2, holding b and c, 5000 KB, leaving 4591100 KB.
TEST_F(MemoFixture, ARefusedMemoKeepsTheNumberingOfTheNextOne)
{
    OpenWithFourFiles();
    Check("a.bin");
    Click(kMemoButton);
    Click(kClearButton);
    Click(kMemoButton);
    ExpectOneMessage(kNoneCheckedText);
    EXPECT_EQ(dialog().memo_count(), 1);
    Check("b.bin");
    Check("c.bin");
    Click(kMemoButton);
    EXPECT_EQ(Labels(), (std::vector<std::string> { "メモNo.1 ファイル数 1 4595100 余裕",
                                                    "メモNo.2 ファイル数 2 4591100 余裕" }));
}

// Twenty memos of a.bin are accepted silently; the twenty-first is refused, and clearing the memos
// resets both the count and the list while leaving the checks in place.
TEST_F(MemoFixture, TheTwentyFirstIsRefusedAndClearingStartsAgainAtOne)
{
    OpenWithFourFiles();
    Check("a.bin");
    for (int i = 0; i < 20; ++i)
        Click(kMemoButton);
    EXPECT_TRUE(m_desktop.messages.empty());
    ASSERT_EQ(Memos().GetCount(), 20);
    EXPECT_EQ(Labels().front(), "メモNo.1 ファイル数 1 4595100 余裕");
    EXPECT_EQ(Labels().back(), "メモNo.20 ファイル数 1 4595100 余裕");

    Click(kMemoButton);
    ExpectOneMessage(kTooManyText);
    EXPECT_EQ(dialog().memo_count(), 20);
    EXPECT_EQ(Memos().GetCount(), 20);

    Click(kClearMemosButton);
    EXPECT_EQ(dialog().memo_count(), 0);
    EXPECT_EQ(Memos().GetCount(), 0);
    EXPECT_EQ(CheckedNames(), std::set<std::string> { "a.bin" }) << "clearing memos leaves the checks";
    EXPECT_TRUE(m_desktop.messages.empty());

    Check("b.bin");
    Click(kMemoButton);
    // Numbering restarts at 1; a.bin and b.bin together make 3000 KB, leaving 4593100 KB.
    EXPECT_EQ(Labels(), std::vector<std::string> { "メモNo.1 ファイル数 2 4593100 余裕" });
}

TEST_F(MemoFixture, AScanForgetsTheMemos)
{
    OpenWithFourFiles();
    Check("a.bin");
    Click(kMemoButton);
    // Scanning again drops every memo and also the checks, so the next memo counts only b.bin,
    // 2000 KB, leaving 4594100 KB.
    Click(kScanButton);
    EXPECT_EQ(dialog().memo_count(), 0);
    EXPECT_TRUE(Labels().empty());
    Check("b.bin");
    Click(kMemoButton);
    EXPECT_EQ(Labels(), std::vector<std::string> { "メモNo.1 ファイル数 1 4594100 余裕" });
}

TEST_F(MemoFixture, RecallAfterResortsChecksTheSameFilesAndShowsTheirTotal)
{
    OpenWithFourFiles();
    const std::vector<std::set<std::string>> memos = {
        { "a.bin", "c.bin" },
        { "b.bin", "d.bin" },
        { "a.bin", "b.bin", "c.bin", "d.bin" },
    };
    // Memos 0 to 2 hold 4000, 6000 and 10000 KB.
    for (const auto& memo : memos) {
        CheckOnly(memo);
        Click(kMemoButton);
    }
    ASSERT_EQ(dialog().memo_count(), 3);
    CheckOnly({ "b.bin" });
    // The second sort of the size column runs largest first.
    list().UserClickHeader(1);
    ASSERT_EQ(Names(), (std::vector<std::string> { "d.bin", "c.bin", "b.bin", "a.bin" }));

    // Each recall's difference is 4596100 KB less its total, for example 4596100 − 6000 = 4590100;
    // the bar stays at 0 because even 10000 KB is well under one percent.
    const struct {
        int memo;
        const char* total;
        const char* difference;
    } recalls[] = {
        { 1, "6000", "4590100 余裕" },
        { 0, "4000", "4592100 余裕" },
        { 2, "10000", "4586100 余裕" },
        { 1, "6000", "4590100 余裕" },
    };
    for (const auto& recall : recalls) {
        SCOPED_TRACE(recall.memo);
        // The sort changes between recalls, so rows sit at other positions than when the memo was
        // made and recall has to go by name.
        list().UserClickHeader(recall.memo == 2 ? 1 : 0);
        Select(kMemoList, recall.memo);
        EXPECT_EQ(CheckedNames(), memos[static_cast<std::size_t>(recall.memo)]);
        EXPECT_EQ(Text(kTotalEdit), recall.total);
        EXPECT_EQ(Text(kDifferenceBox), recall.difference);
        EXPECT_EQ(dialog().Control<ProgressModel>(kFillBar)->position(), 0);
    }
}

// Names that every file system keeps apart, yet read alike: composed and
// decomposed kana, full-width and plain letters.
TEST_F(MemoFixture, RecallMatchesNamesByteForByte)
{
    const std::string composed = "\xe3\x81\x8c.avi";               // が
    const std::string decomposed = "\xe3\x81\x8b\xe3\x82\x99.avi"; // か and the voiced mark
    const std::string fullWidth = "\xef\xbd\x8dovie.avi";          // ｍovie
    m_files.MakeFile(composed, KB(2000));
    m_files.MakeFile(decomposed, KB(1000));
    m_files.MakeFile("movie.avi", KB(3000));
    m_files.MakeFile(fullWidth, KB(4000));
    Open();
    Scan(m_files.str());
    ASSERT_EQ(Names().size(), 4u);
    Check(composed);
    Check("movie.avi");
    Click(kMemoButton);
    CheckOnly({decomposed, fullWidth});
    Select(kMemoList, 0);
    // The recalled names come back, not the look-alikes, and the total is 2000 + 3000 = 5000 KB.
    EXPECT_EQ(CheckedNames(), (std::set<std::string>{composed, "movie.avi"}));
    EXPECT_EQ(Text(kTotalEdit), "5000");
}

// checkedBefore is the set of checked rows just before the recall; recomputations is the expected
// count of text changes in the difference box.
struct RecallCountCase {
    const char* label;
    std::set<std::string> checkedBefore;
    std::size_t recomputations;
};

class MemoRecallRecomputes : public MemoFixture, public ::testing::WithParamInterface<RecallCountCase> {};

// One recomputation at the end, however many rows changed, even when none did.
TEST_P(MemoRecallRecomputes, OnceAtTheEnd)
{
    OpenWithFourFiles();
    CheckOnly({ "a.bin", "c.bin" });
    Click(kMemoButton);
    CheckOnly(GetParam().checkedBefore);
    // The widened KB column is reset to 80 only by a recomputation, so its width shows that one
    // ran.
    list().UserSetColumnWidth(1, 200);

    // Attached after the memo is made, so only the recall's changes are counted.
    RecomputeCounter counter(*dialog().GetDlgItem(kDifferenceBox));
    Select(kMemoList, 0);
    EXPECT_EQ(counter.count, GetParam().recomputations);
    EXPECT_EQ(CheckedNames(), (std::set<std::string> { "a.bin", "c.bin" }));
    EXPECT_EQ(list().GetColumnWidth(1), 80);
    EXPECT_EQ(m_desktop.waitCursorShows, 3) << "the scan, the memo's reading and the recall show the wait cursor";
    EXPECT_FALSE(m_desktop.waitCursor);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoRecallRecomputes,
                         ::testing::Values(RecallCountCase{"AlreadyAsInTheMemo", {"a.bin", "c.bin"}, 1},
                                           RecallCountCase{"ThreeRowsChange", {"b.bin"}, 1},
                                           RecallCountCase{"EveryRowChanges", {"b.bin", "d.bin"}, 1}),
                         [](const ::testing::TestParamInfo<RecallCountCase>& param) {
                             return std::string(param.param.label);
                         });

// A recall with no entry selected does not even recompute: a widened column stays wide.
TEST_F(MemoFixture, RecallWithNothingSelectedDoesNothing)
{
    OpenWithFourFiles();
    Check("a.bin");
    Click(kMemoButton);
    CheckOnly({ "c.bin" });
    // Making a memo leaves no entry selected, which lets the handler below run with no selection.
    ASSERT_EQ(Memos().GetCurSel(), LB_ERR);
    list().UserSetColumnWidth(1, 200);
    Type(kDifferenceBox, "typed");

    // Called directly, since a selection change cannot be driven with nothing selected.
    dialog().OnSelchangeMemo();
    EXPECT_EQ(CheckedNames(), std::set<std::string> { "c.bin" });
    EXPECT_EQ(list().GetColumnWidth(1), 200);
    EXPECT_EQ(Text(kDifferenceBox), "typed");
}
} // namespace
