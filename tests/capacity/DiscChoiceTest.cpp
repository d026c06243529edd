#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "capacity/AutoFill.h"
#include "capacity/ImageFit.h"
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

    // 1 MB and the 33 sectors of the smallest file system fit in 1024 + 80 KB.
    const DiscCandidates candidates = CollectDiscCandidates(rows, 1024 + 80);
    EXPECT_EQ(candidates.capacity, 552u);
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

    // 1000 B and 60 KB take 31 sectors of data, but their image takes 64
    // sectors, one more than a target of 127 KB holds.
    const std::vector<DiscRow> rows = { Row(0, "a.bin", 1000, true), Row(1, "b.bin", 60 * 1024, true),
                                        Row(2, "c.bin", 2048) };
    const DiscCandidates pinnedImageOver = CollectDiscCandidates(rows, 127);
    EXPECT_EQ(pinnedImageOver.pinnedSectors, 31u);
    EXPECT_EQ(pinnedImageOver.capacity, 63u);
    ASSERT_GT(lumora::imaging::ImageSectorsFor(pinnedImageOver.pinnedEntries), 63u);
    EXPECT_FALSE(ChooseFill(pinnedImageOver));
    // Two sectors more, and the pinned files fit with room for nothing else.
    const DiscCandidates pinnedFit = CollectDiscCandidates(rows, 129);
    ASSERT_LE(lumora::imaging::ImageSectorsFor(pinnedFit.pinnedEntries), 64u);
    const auto fill = ChooseFill(pinnedFit);
    ASSERT_TRUE(fill);
    EXPECT_TRUE(fill->rows.empty());
}

TEST_F(DiscChoice, FillAndPlanMessages)
{
    const struct {
        CString text;
        const char* expected;
    } messages[] = {
        { kPinnedOverTargetText, "チェック済みのファイルだけで目標値を超えています。チェックを減らしてから実行してください。" },
        { kPinnedImageOverTargetText,
          "チェック済みのファイルだけで、ファイルシステムの分を含めるとディスクがいっぱいです。チェックを減らしてから実行してください。" },
        { kNothingFitsText, "目標値に入るファイルがありません。メモとチェックはそのままです。" },
        { TooLargeText(1),
          "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが1個あります。どのディスクにも入らないため、対象から外しました。" },
        { TooLargeText(2),
          "ファイルシステムの分を含めると1個だけでも目標値を超えるファイルが2個あります。どのディスクにも入らないため、対象から外しました。" },
        { TooLargeText(0), "" },
    };
    for (const auto& m : messages)
        EXPECT_EQ(m.text.str(), m.expected);
}

TEST_F(DiscChoice, AFileFitsWhenAnImageOfItAloneFitsTheTarget)
{
    // No image is smaller than 33 sectors of file system beside its data.
    const struct {
        const char* what;
        long long targetKB;
        std::vector<std::uint64_t> bytes;
        std::vector<int> fitting; // rows
    } cases[] = {
        { "36 KB: below the smallest image", 36, { 0, 1, 1000, 10 * 1024 }, {} },
        { "100 KB: the data of 60 KB fits, its image does not", 100, { 1000, 10 * 1024, 60 * 1024, 60 * 1024 },
          { 0, 1 } },
        { "68 KB: one sector beside the file system", 68, { 1, 2048, 2049 }, { 0, 1 } },
        { "126 KB: 60 KB exactly fills its image", 126, { 60 * 1024, 60 * 1024 + 1 }, { 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<DiscRow> rows;
        for (std::size_t i = 0; i < c.bytes.size(); ++i)
            rows.push_back(Row(static_cast<int>(i), std::string(c.what).substr(0, 3) + std::to_string(i), c.bytes[i]));
        const DiscCandidates candidates = CollectDiscCandidates(rows, c.targetKB);
        EXPECT_EQ(candidates.rows, c.fitting);
        EXPECT_EQ(candidates.tooLarge, c.bytes.size() - c.fitting.size());
        // The rule is the exact layout's: each file alone, laid out.
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            const std::string name = std::filesystem::path(rows[i].path.str()).filename().string();
            const bool fits = lumora::imaging::ImageSectorsFor({ { name, c.bytes[i] } }) <= candidates.capacity;
            EXPECT_EQ(fits, std::count(c.fitting.begin(), c.fitting.end(), static_cast<int>(i)) == 1) << i;
        }
    }
    // Names of the longest kinds change nothing for a file alone.
    std::string japanese;
    for (int i = 0; i < 85; ++i)
        japanese += "長";
    for (const std::string& name : { std::string(255, 'n'), japanese }) {
        for (const std::uint64_t bytes : { 1ULL, 2048ULL, 2049ULL, 5ULL << 30 }) {
            const lumora::imaging::ImageEntry entry { name, bytes };
            const std::uint64_t exact = lumora::imaging::ImageSectorsFor({ entry });
            for (std::uint64_t capacity = exact - 1; capacity <= exact + 1; ++capacity)
                EXPECT_EQ(ImageAloneFits(entry, capacity), exact <= capacity) << bytes << " " << capacity;
        }
    }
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
    EXPECT_TRUE(TooLargeText(0).IsEmpty());
}
TEST_F(DiscChoice, UnprovenResultsSaySoAndHowFarTheyMayBe)
{
    EXPECT_EQ(UnprovenFillText(3).str(),
              "決められた探索の範囲では最良の組み合わせであることを確かめられませんでした。最良の組み合わせより最大3セクタ（6 KB）少ない可能性があります。");
    DiscPlan plan;
    plan.discCount = 5;
    plan.lowerBound = 4;
    EXPECT_EQ(UnprovenPlanText(plan).str(),
              "決められた探索の範囲では最少の枚数であることを確かめられませんでした。5枚の計画ですが、必要な枚数より1枚多い可能性があります（少なくとも4枚は必要です）。");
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

// A unique name of exactly so many bytes (ASCII) or characters (Japanese).
std::string LongName(int index, std::size_t length, bool japanese)
{
    std::string name = std::to_string(index) + "_";
    if (japanese) {
        const std::size_t digits = name.size();
        while (name.size() < digits + 3 * (length - digits))
            name += "長";
    } else {
        name.resize(length, 'x');
    }
    return name;
}

TEST_F(DiscChoice, FillsAndPlannedDiscsWithLongNamesFitAsImages)
{
    // Many one-sector files whose names take a third of a sector in the file
    // system: where the quick bound falls short of the layout, the exact
    // check has to take files back.
    const struct {
        int files;
        std::size_t nameLength;
        bool japanese;
        std::uint64_t capacity;
    } cases[] = {
        { 2800, 250, false, 2500 },
        { 2800, 255, false, 2500 },
        { 6000, 250, false, 3400 }, // disc 1 of the plan: more files than it lays out exactly
        { 1500, 240, false, 1100 },
        { 2000, 85, true, 1800 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " names of " + std::to_string(c.nameLength) +
                     (c.japanese ? " characters" : " bytes") + ", capacity " + std::to_string(c.capacity));
        DiscCandidates candidates;
        candidates.capacity = c.capacity;
        for (int row = 0; row < c.files; ++row) {
            candidates.rows.push_back(row);
            candidates.sectors.push_back(1);
            candidates.entries.push_back({ LongName(row, c.nameLength, c.japanese), 2048 });
        }
        const auto fill = ChooseFill(candidates);
        ASSERT_TRUE(fill);
        const std::uint64_t image = lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, fill->rows));
        EXPECT_LE(image, c.capacity);
        // Not shrunk further than the fill's own slack allows.
        EXPECT_GE(image + 32, c.capacity);

        const DiscPlan plan = PlanDiscMemos(candidates, c.files, 20);
        // Files taken off a disc go where there is room before they need one more.
        EXPECT_LE(plan.discCount, plan.lowerBound + 1);
        const auto discs = DiscRows(plan);
        ASSERT_EQ(discs.size(), plan.discCount);
        std::vector<int> placed(static_cast<std::size_t>(c.files), 0);
        for (std::size_t disc = 0; disc < discs.size(); ++disc) {
            EXPECT_LE(lumora::imaging::ImageSectorsFor(ChosenEntries(candidates, discs[disc])), c.capacity)
                << "disc " << disc + 1;
            for (int row : discs[disc])
                ++placed[static_cast<std::size_t>(row)];
        }
        EXPECT_EQ(std::count(placed.begin(), placed.end(), 1), c.files);
    }
}

TEST_F(DiscChoice, HugeSizesAndTargetsAreChosenByTheirSize)
{
    // Files far past any disc, up to the largest a file can be; the work must
    // not grow with them (a layout of every 4 GiB extent would take hours).
    // The file system of a file of 2^58 B holds 2^26 extents: about 6 million
    // sectors, so it leaves out a file that its data alone would leave room for.
    constexpr std::uint64_t kLargest = 9223372036854775807ULL;
    const struct {
        const char* what;
        long long targetKB;
        std::vector<std::uint64_t> bytes;
        std::vector<int> alone;  // rows whose image alone fits
        std::vector<int> filled; // rows the fill checks
        std::size_t discs;
    } cases[] = {
        { "2^62 B below a target of 2^53 KB", 1LL << 53, { 3 * MB, 1ULL << 62 }, { 0, 1 }, { 0, 1 }, 1 },
        { "two of 2^62 B and more: one per disc", 1LL << 53, { 3 * MB, (1ULL << 62) + (1ULL << 40), 1ULL << 62 },
          { 0, 1, 2 }, { 0, 1 }, 2 },
        { "2^58 and 2^54 B: the file system decides", (1LL << 48) + (1LL << 44) + 1024,
          { 1ULL << 58, 1ULL << 54, 5 * MB }, { 0, 1, 2 }, { 0, 2 }, 2 },
        { "the largest file below the largest target", 9223372036854775807LL, { kLargest, 1 }, { 0, 1 }, { 0, 1 },
          1 },
        { "2^62 B over a target just below its data", (1LL << 52) - 2, { 1ULL << 62, 1000 }, { 1 }, { 1 }, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiscCandidates candidates;
        candidates.capacity = SectorsOfTargetKB(c.targetKB);
        for (std::size_t i = 0; i < c.bytes.size(); ++i) {
            const int row = static_cast<int>(i);
            const lumora::imaging::ImageEntry entry { "big" + std::to_string(i) + ".bin", c.bytes[i] };
            const bool alone = std::count(c.alone.begin(), c.alone.end(), row) == 1;
            EXPECT_EQ(ImageAloneFits(entry, candidates.capacity), alone) << i;
            if (alone) {
                candidates.rows.push_back(row);
                candidates.sectors.push_back(SectorsOfFile(static_cast<std::int64_t>(c.bytes[i])));
                candidates.entries.push_back(entry);
            }
        }
        const auto fill = ChooseFill(candidates);
        ASSERT_TRUE(fill);
        std::vector<int> filled = fill->rows;
        std::sort(filled.begin(), filled.end());
        EXPECT_EQ(filled, c.filled);

        const DiscPlan plan = PlanDiscMemos(candidates, static_cast<int>(c.bytes.size()), 20);
        EXPECT_EQ(plan.discCount, c.discs);
        std::vector<int> placed(c.bytes.size(), 0);
        for (const auto& disc : DiscRows(plan)) {
            for (int row : disc)
                ++placed[static_cast<std::size_t>(row)];
        }
        for (int row : c.alone)
            EXPECT_EQ(placed[static_cast<std::size_t>(row)], 1) << row;
        EXPECT_EQ(std::accumulate(placed.begin(), placed.end(), std::size_t { 0 }), c.alone.size());
    }
}
} // namespace
