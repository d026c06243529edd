#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "capacity/AutoFill.h"
#include "tests/support/TempFolder.h"

namespace {
constexpr std::uint64_t MB = 1024 * 1024;

class DiscChoice : public ::testing::Test {
protected:
    DiscRow Row(int row, const std::string& name, std::uint64_t bytes, bool pinned = false)
    {
        return DiscRow { row, pinned, CString(m_files.MakeFile(name, bytes).string()) };
    }
    TempFolder m_files;
};

TEST_F(DiscChoice, SectorsOfFilesAndTargets)
{
    const struct {
        std::int64_t bytes;
        std::uint64_t sectors;
    } files[] = { { 0, 1 }, { 1, 1 }, { 2048, 1 }, { 2049, 2 }, { 5LL << 30, 2621440 } };
    for (const auto& f : files)
        EXPECT_EQ(SectorsOfFile(f.bytes), f.sectors) << f.bytes;
    EXPECT_EQ(SectorsOfTargetKB(4596100), 2298050u);
    EXPECT_EQ(SectorsOfTargetKB(3), 1u);
    EXPECT_EQ(SectorsOfTargetKB(0), 0u);
    EXPECT_EQ(SectorsOfTargetKB(-5), 0u);
    // The largest targets the meter holds, in sectors of 2 KB, without wrapping.
    EXPECT_EQ(SectorsOfTargetKB(9200000000000000000LL), 4600000000000000000u);
    EXPECT_EQ(SectorsOfTargetKB(9223372036854775807LL), 4611686018427387903u);
    EXPECT_EQ(SectorsOfTargetKB(-9200000000000000000LL), 0u);
}

TEST_F(DiscChoice, CandidatesReadSizesAfreshAndSortOutPinsAndTooLarge)
{
    std::vector<DiscRow> rows = {
        Row(0, "small.bin", 3000),
        Row(1, "pinned.bin", 4096, true),
        Row(2, "huge.bin", 2 * MB),
        Row(3, "fits.bin", 1 * MB),
    };
    rows.push_back(DiscRow { 4, false, CString((m_files.path() / "gone.bin").string()) });
    // Grown since the scan: the size now on disk is what counts.
    std::filesystem::resize_file(m_files.path() / "small.bin", 6000);

    const DiscCandidates candidates = CollectDiscCandidates(rows, 1024 + 10);
    EXPECT_EQ(candidates.capacity, 517u);
    EXPECT_EQ(candidates.pinnedSectors, 2u);
    EXPECT_EQ(candidates.tooLarge, 1u);
    EXPECT_EQ(candidates.rows, (std::vector<int> { 0, 3 }));
    EXPECT_EQ(candidates.sectors, (std::vector<std::uint64_t> { 3, 512 }));
}

TEST_F(DiscChoice, FillChecksTheBestSubsetBesideThePinnedFiles)
{
    DiscCandidates candidates;
    candidates.capacity = 100;
    candidates.pinnedSectors = 10;
    candidates.rows = { 7, 8, 9, 10 };
    candidates.sectors = { 50, 45, 41, 30 };
    const auto rows = ChooseFill(candidates);
    ASSERT_TRUE(rows);
    std::uint64_t used = 0;
    for (int row : *rows)
        used += candidates.sectors[static_cast<std::size_t>(row - 7)];
    // 90 sectors are free: 50 + 41 and 50 + 45 are too much, 45 + 41 is the best.
    EXPECT_EQ(used, 86u);
}

TEST_F(DiscChoice, FillRefusesWhenThePinnedFilesAloneAreTooMuch)
{
    DiscCandidates candidates;
    candidates.capacity = 100;
    candidates.pinnedSectors = 101;
    EXPECT_FALSE(ChooseFill(candidates));
    EXPECT_STREQ(kPinnedOverTargetText,
                 "チェック済みのファイルだけで目標値を超えています。チェックを減らしてから実行してください。");
}

TEST_F(DiscChoice, PlanMemosPlaceEveryFileOnceAndStopAtTheMemoLimit)
{
    DiscCandidates candidates;
    candidates.capacity = 10;
    for (int i = 0; i < 30; ++i) {
        candidates.rows.push_back(100 - i);
        candidates.sectors.push_back(6);
    }
    const DiscPlan plan = PlanDiscMemos(candidates, 101, 20);
    EXPECT_EQ(plan.discCount, 30u);
    ASSERT_EQ(plan.memoChecks.size(), 20u);
    std::vector<int> placed(101, 0);
    for (const auto& checks : plan.memoChecks) {
        ASSERT_EQ(checks.size(), 101u);
        EXPECT_EQ(std::count(checks.begin(), checks.end(), 1), 1);
        for (std::size_t row = 0; row < checks.size(); ++row)
            placed[row] += checks[row];
    }
    EXPECT_EQ(std::accumulate(placed.begin(), placed.end(), 0), 20);
    EXPECT_EQ(*std::max_element(placed.begin(), placed.end()), 1);
    EXPECT_EQ(TooManyDiscsText(30, 20).str(), "ディスクが30枚必要です。メモは最大20件のため、最初の20枚分をメモにしました。");
    EXPECT_TRUE(TooManyDiscsText(20, 20).IsEmpty());
    EXPECT_EQ(TooLargeText(2).str(), "目標値より大きいファイルが2個あります。どのディスクにも入らないため、対象から外しました。");
    EXPECT_TRUE(TooLargeText(0).IsEmpty());
}
} // namespace
