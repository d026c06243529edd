#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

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
    // Targets far past any disc still halve exactly, up to the largest the meter holds.
    EXPECT_EQ(SectorsOfTargetKB(1LL << 54), 1ULL << 53);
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

// Candidates as the collection makes them: data sectors and the name and
// size that go into the disc's file system.
void AddCandidate(DiscCandidates& candidates, int row, std::uint64_t sectors)
{
    candidates.rows.push_back(row);
    candidates.sectors.push_back(sectors);
    candidates.entries.push_back({ "file" + std::to_string(row) + ".bin", sectors * 2048 });
}

std::vector<lumora::imaging::ImageEntry> ChosenEntries(const DiscCandidates& candidates, const std::vector<int>& rows)
{
    std::vector<lumora::imaging::ImageEntry> entries = candidates.pinnedEntries;
    for (int row : rows) {
        const auto at = std::find(candidates.rows.begin(), candidates.rows.end(), row) - candidates.rows.begin();
        entries.push_back(candidates.entries[static_cast<std::size_t>(at)]);
    }
    return entries;
}

TEST_F(DiscChoice, FillChecksTheBestSubsetWhoseImageFitsBesideThePinnedFiles)
{
    DiscCandidates candidates;
    candidates.capacity = 400;
    candidates.pinnedSectors = 10;
    candidates.pinnedEntries = { { "pinned.bin", 10 * 2048 } };
    for (std::uint64_t sectors : { 200, 180, 170, 120, 75 })
        AddCandidate(candidates, static_cast<int>(candidates.rows.size()) + 7, sectors);
    const auto fill = ChooseFill(candidates);
    ASSERT_TRUE(fill);
    EXPECT_EQ(fill->unprovenSectors, 0u);
    EXPECT_TRUE(UnprovenFillText(fill->unprovenSectors).IsEmpty());
    const std::uint64_t image = lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, fill->rows));
    EXPECT_LE(image, candidates.capacity);
    // No other subset makes a fuller image that still fits.
    std::uint64_t best = 0;
    for (unsigned mask = 0; mask < 32; ++mask) {
        std::vector<int> subset;
        for (unsigned i = 0; i < 5; ++i) {
            if (mask & (1u << i))
                subset.push_back(candidates.rows[i]);
        }
        const std::uint64_t sectors = lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, subset));
        if (sectors <= candidates.capacity)
            best = std::max(best, sectors);
    }
    EXPECT_EQ(image, best);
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
    candidates.capacity = 200;
    for (int i = 0; i < 30; ++i)
        AddCandidate(candidates, 100 - i, 101);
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
TEST_F(DiscChoice, UnprovenResultsSaySoAndHowFarTheyMayBe)
{
    EXPECT_EQ(UnprovenFillText(3).str(),
              "時間内に最良の組み合わせであることを確かめられませんでした。最良の組み合わせより最大3セクタ（6 KB）少ない可能性があります。");
    DiscPlan plan;
    plan.discCount = 5;
    plan.lowerBound = 4;
    EXPECT_EQ(UnprovenPlanText(plan).str(),
              "時間内に最少の枚数であることを確かめられませんでした。5枚の計画ですが、必要な枚数より1枚多い可能性があります（少なくとも4枚は必要です）。");
    plan.provenMinimal = true;
    plan.lowerBound = 5;
    EXPECT_TRUE(UnprovenPlanText(plan).IsEmpty());
}

TEST_F(DiscChoice, PlansUseTheFewestDiscsTheFileSystemAllows)
{
    // Sizes in sectors whose data alone needs 3 discs of 200 where a simpler
    // packing takes 4; the disc is widened by what the file system of this
    // many files takes, so the same count must come out.
    DiscCandidates candidates;
    const std::uint64_t sizes[] = { 104, 40, 100, 35, 48, 49, 67, 53, 76 };
    for (std::uint64_t size : sizes)
        AddCandidate(candidates, static_cast<int>(candidates.rows.size()), size);
    std::vector<lumora::imaging::ImageEntry> all = candidates.entries;
    candidates.capacity = 200 + lumora::imaging::FileSystemSectorsBound(all);
    const DiscPlan plan = PlanDiscMemos(candidates, 9, 20);
    EXPECT_EQ(plan.discCount, 3u);
    EXPECT_TRUE(plan.provenMinimal);
    EXPECT_EQ(plan.lowerBound, 3u);
    for (const auto& checks : plan.memoChecks) {
        std::vector<int> rows;
        for (std::size_t row = 0; row < checks.size(); ++row) {
            if (checks[row])
                rows.push_back(static_cast<int>(row));
        }
        EXPECT_LE(lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, rows)), candidates.capacity);
    }
}
// The rows each memo checks.
std::vector<std::vector<int>> DiscRows(const DiscPlan& plan)
{
    std::vector<std::vector<int>> discs;
    for (const auto& checks : plan.memoChecks) {
        discs.emplace_back();
        for (std::size_t row = 0; row < checks.size(); ++row) {
            if (checks[row])
                discs.back().push_back(static_cast<int>(row));
        }
    }
    return discs;
}

TEST_F(DiscChoice, PlannedDiscsFitAsImagesAndDiscOneIsFilledToItsImage)
{
    // Small files with long Japanese names: their file system is a large
    // share of each disc, and it differs from disc to disc.
    const char* const words[] = { "夏休みの思い出", "家族旅行", "会議資料", "ライブ映像", "写真集" };
    DiscCandidates candidates;
    std::uint64_t total = 0;
    std::uint64_t x = 88172645463325252ull;
    for (int row = 0; row < 1500; ++row) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::string name = std::to_string(row) + "_";
        for (std::uint64_t w = 0; w < 2 + x % 6; ++w)
            name += words[(x >> (8 + w)) % 5];
        const std::uint64_t sectors = 1 + (x >> 20) % 60;
        candidates.rows.push_back(row);
        candidates.sectors.push_back(sectors);
        candidates.entries.push_back({ name + ".jpg", sectors * 2048 - (x >> 40) % 2000 });
        total += sectors;
    }
    candidates.capacity = total / 3;
    const DiscPlan plan = PlanDiscMemos(candidates, 1500, 100);
    ASSERT_GE(plan.discCount, 4u);
    const auto discs = DiscRows(plan);
    ASSERT_EQ(discs.size(), plan.discCount);
    std::vector<int> placed(1500, 0);
    for (std::size_t disc = 0; disc < discs.size(); ++disc) {
        const std::uint64_t image = lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, discs[disc]));
        ASSERT_GT(image, 0u);
        EXPECT_LE(image, candidates.capacity) << "disc " << disc + 1;
        if (disc == 0) {
            EXPECT_LE(candidates.capacity - image, 32u);
        }
        for (int row : discs[disc])
            ++placed[static_cast<std::size_t>(row)];
    }
    EXPECT_EQ(std::count(placed.begin(), placed.end(), 1), 1500);
}

TEST_F(DiscChoice, PlansClaimNoProofForDiscsTheFileSystemTakes)
{
    // 300 one-sector files with 200-byte names on discs of 200 sectors: the
    // data alone would need 2 discs, but each disc's records take a quarter
    // sector per file, so 3 are planned. That 2 cannot do is not proven, so
    // the plan may not say it is the fewest.
    DiscCandidates candidates;
    candidates.capacity = 200;
    for (int row = 0; row < 300; ++row) {
        std::string name = std::to_string(1000 + row) + std::string(196, 'n');
        candidates.rows.push_back(row);
        candidates.sectors.push_back(1);
        candidates.entries.push_back({ name, 2048 });
    }
    const DiscPlan plan = PlanDiscMemos(candidates, 300, 20);
    EXPECT_EQ(plan.discCount, 3u);
    EXPECT_EQ(plan.lowerBound, 2u);
    EXPECT_FALSE(plan.provenMinimal);
    EXPECT_FALSE(UnprovenPlanText(plan).IsEmpty());
    for (const auto& rows : DiscRows(plan))
        EXPECT_LE(lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, rows)), candidates.capacity);
}
} // namespace
