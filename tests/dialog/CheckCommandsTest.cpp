/*
 * Tests the command that checks the highlighted rows (1022) and the clear command (1018) on six
 * scanned files. RecomputeRecorder watches the text of difference box 1016, so a test can count
 * the recomputations a command causes and see whether the wait cursor was up at each one. The
 * tests require that each command shows the wait cursor exactly once, recomputes at most once at
 * the end and only if a check changed, and keeps the highlight. They also require that the
 * resulting meter equals the one from the same checks made by hand.
 */
#include "tests/support/DialogFixture.h"

#include <set>
#include <string>
#include <vector>

namespace {
constexpr int kTotalEdit = 1005;
constexpr int kDifferenceBox = 1016;
constexpr int kFillBar = 1024;
constexpr int kClearButton = 1018;
constexpr int kCheckHighlightedButton = 1022;

// What the difference box showed after each recomputation, and whether the
// wait cursor was up at that moment.
class RecomputeRecorder : public ControlObserver {
public:
    // Registers in the constructor and unregisters in the destructor, so the recorder must not
    // outlive the control it observes.
    RecomputeRecorder(ControlModel& box, const ScriptedDesktop& desktop) : m_box(box), m_desktop(desktop)
    {
        m_box.add_observer(this);
    }
    ~RecomputeRecorder() override { m_box.remove_observer(this); }
    void ModelChanged(ControlModel& model, ModelChange change, int) override
    {
        // Only text changes count as recomputations; other model changes are ignored.
        if (change == ModelChange::Text) {
            texts.push_back(model.text().str());
            // The cursor state is sampled at the moment of each change, so texts and cursorUp stay
            // in step.
            cursorUp.push_back(m_desktop.waitCursor);
        }
    }
    std::vector<std::string> texts;
    std::vector<bool> cursorUp;

private:
    ControlModel& m_box;
    const ScriptedDesktop& m_desktop;
};

// Six files, a.bin to f.bin, of 1000 to 6000 KB: the scan sorts them in that order.
class CheckCommandsFixture : public DialogFixture {
protected:
    void OpenWithSixFiles()
    {
        const char* names[] = { "a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin" };
        for (int i = 0; i < 6; ++i)
            m_files.MakeFile(names[i], static_cast<std::uint64_t>(i + 1) * 1000 * 1024);
        Open();
        Scan(m_files.str());
        // Being inside a void helper, a failed ASSERT_EQ ends only this helper and not the test.
        ASSERT_EQ(Names(), (std::vector<std::string> { "a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin" }));
    }

    void Highlight(const std::vector<std::string>& names)
    {
        std::vector<int> rows;
        for (const std::string& name : names)
            rows.push_back(RowOf(name));
        list().UserSetHighlight(rows);
    }
};

TEST_F(CheckCommandsFixture, ClearOnAListWithoutRowsChangesNothing)
{
    Open();
    const int shows = m_desktop.waitCursorShows;
    RecomputeRecorder recorder(*dialog().GetDlgItem(kDifferenceBox), m_desktop);
    // Even with no rows, clearing shows the wait cursor once but recomputes nothing.
    Click(kClearButton);
    EXPECT_EQ(list().GetItemCount(), 0);
    EXPECT_TRUE(recorder.texts.empty());
    EXPECT_EQ(Text(kTotalEdit), "0");
    EXPECT_EQ(Text(kDifferenceBox), "0");
    EXPECT_TRUE(m_desktop.messages.empty());
    EXPECT_EQ(m_desktop.waitCursorShows, shows + 1);
    EXPECT_FALSE(m_desktop.waitCursor);
}

// One row: which rows are highlighted, which are checked beforehand, the checks expected
// afterwards and the recomputed difference texts.
struct HighlightCase {
    const char* label;
    std::vector<std::string> highlighted;
    std::vector<std::string> checkedBefore;
    std::set<std::string> checkedAfter;
    // The one recomputation at the end when any check changed (DVD-R, unit KB).
    std::vector<std::string> differences;
};

class CheckHighlighted : public CheckCommandsFixture, public ::testing::WithParamInterface<HighlightCase> {};

TEST_P(CheckHighlighted, ChecksExactlyTheHighlightedRowsRecomputingOnceAtTheEnd)
{
    const HighlightCase& c = GetParam();
    OpenWithSixFiles();
    for (const std::string& name : c.checkedBefore)
        Check(name);
    Highlight(c.highlighted);
    const int shows = m_desktop.waitCursorShows;

    RecomputeRecorder recorder(*dialog().GetDlgItem(kDifferenceBox), m_desktop);
    Click(kCheckHighlightedButton);

    EXPECT_EQ(CheckedNames(), c.checkedAfter);
    EXPECT_EQ(recorder.texts, c.differences);
    // Every recomputation happened while the wait cursor was up.
    EXPECT_EQ(recorder.cursorUp, std::vector<bool>(c.differences.size(), true));
    EXPECT_EQ(m_desktop.waitCursorShows, shows + 1);
    EXPECT_FALSE(m_desktop.waitCursor);
    // Checking does not change which rows are highlighted.
    EXPECT_EQ(list().GetSelectedCount(), static_cast<int>(c.highlighted.size())) << "the highlight stays";
}

// The DVD-R target is 4596100 KB: b, d and f (12000 KB) leave 4584100, a and f (7000) leave
// 4589100, and all six (21000) leave 4575100. Rows that were already checked cause no
// recomputation.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckHighlighted,
    ::testing::Values(HighlightCase{"NothingHighlighted", {}, {"b.bin"}, {"b.bin"}, {}},
                      HighlightCase{"ThreeWithOneAlreadyChecked",
                                    {"b.bin", "d.bin", "f.bin"},
                                    {"d.bin"},
                                    {"b.bin", "d.bin", "f.bin"},
                                    {"4584100 余裕"}},
                      HighlightCase{"FirstAndLastRows", {"a.bin", "f.bin"}, {}, {"a.bin", "f.bin"}, {"4589100 余裕"}},
                      HighlightCase{"EveryRowTwoAlreadyChecked",
                                    {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"},
                                    {"a.bin", "f.bin"},
                                    {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"},
                                    {"4575100 余裕"}},
                      HighlightCase{
                          "AllHighlightedAlreadyChecked", {"c.bin"}, {"c.bin", "e.bin"}, {"c.bin", "e.bin"}, {}}),
    [](const ::testing::TestParamInfo<HighlightCase>& param) { return std::string(param.param.label); });

struct ClearCase {
    const char* label;
    std::vector<std::string> checkedBefore;
    std::vector<std::string> differences;
};

class ClearChecks : public CheckCommandsFixture, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearChecks, UnchecksEveryRowRecomputingOnceAtTheEnd)
{
    const ClearCase& c = GetParam();
    OpenWithSixFiles();
    for (const std::string& name : c.checkedBefore)
        Check(name);
    // A highlighted row that must survive the clear.
    Highlight({ "c.bin" });
    const int shows = m_desktop.waitCursorShows;

    RecomputeRecorder recorder(*dialog().GetDlgItem(kDifferenceBox), m_desktop);
    Click(kClearButton);

    EXPECT_TRUE(CheckedNames().empty());
    EXPECT_EQ(recorder.texts, c.differences);
    EXPECT_EQ(recorder.cursorUp, std::vector<bool>(c.differences.size(), true));
    EXPECT_EQ(Text(kTotalEdit), "0");
    // With nothing checked, the difference is the whole DVD-R target.
    EXPECT_EQ(Text(kDifferenceBox), "4596100 余裕");
    EXPECT_EQ(dialog().Control<ProgressModel>(kFillBar)->position(), 0);
    EXPECT_EQ(m_desktop.waitCursorShows, shows + 1);
    EXPECT_FALSE(m_desktop.waitCursor);
    EXPECT_EQ(list().GetNextItem(-1, LVNI_SELECTED), RowOf("c.bin")) << "the highlight stays";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClearChecks,
    ::testing::Values(ClearCase{"NoneChecked", {}, {}}, ClearCase{"TwoChecked", {"b.bin", "e.bin"}, {"4596100 余裕"}},
                      ClearCase{"EveryRow", {"a.bin", "b.bin", "c.bin", "d.bin", "e.bin", "f.bin"}, {"4596100 余裕"}}),
    [](const ::testing::TestParamInfo<ClearCase>& param) { return std::string(param.param.label); });

// The meter after a command equals the meter of the same checks made by hand.
TEST_F(CheckCommandsFixture, MeterAfterCheckHighlightedMatchesTheSameChecksByHand)
{
    OpenWithSixFiles();
    // Unit 1 shows whole 1024 KB units, truncated: 9000 KB gives 8, and the 4587100 KB left gives
    // 4479.
    Select(1008, 1);
    Highlight({ "a.bin", "c.bin", "e.bin" });
    Click(kCheckHighlightedButton);
    const std::string total = Text(kTotalEdit).str();
    const std::string difference = Text(kDifferenceBox).str();
    const int bar = dialog().Control<ProgressModel>(kFillBar)->position();
    // total_kb stays in KB whatever the unit: 1000 + 3000 + 5000.
    EXPECT_EQ(dialog().total_kb(), 9000);
    EXPECT_EQ(total, "8");
    EXPECT_EQ(difference, "4479 余裕");

    Click(kClearButton);
    EXPECT_EQ(dialog().total_kb(), 0);
    // Checked in a different order from the rows, yet the meter must come out the same.
    for (const char* name : { "e.bin", "a.bin", "c.bin" })
        Check(name);
    EXPECT_EQ(Text(kTotalEdit), total);
    EXPECT_EQ(Text(kDifferenceBox), difference);
    EXPECT_EQ(dialog().Control<ProgressModel>(kFillBar)->position(), bar);
}
} // namespace
