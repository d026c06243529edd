// Whether the discs that 自動選択 and 振り分け choose really fit once their
// file system is counted: every planned disc, and the filled disc, laid out
// exactly as MasterImage would write it, against the DVD-R target.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/solver/DataSets.h"
#include "capacity/AutoFill.h"
#include "capacity/CapacityTables.h"
#include "capacity/DiscCandidates.h"
#include "imaging/ImageLayout.h"

namespace {
using lumora::imaging::ImageEntry;
using Clock = std::chrono::steady_clock;

struct NamedSizes {
    std::string name;
    std::vector<ImageEntry> files;
};

// A shift-xor generator that advances x in place. A seed of zero would stay zero for ever.
std::uint64_t Next(std::uint64_t& x)
{
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

NamedSizes FromDataSet(const lumora::solver::bench::DataSet& set)
{
    // The name is the set's one-letter name followed by its description.
    NamedSizes named { std::string(1, set.name) + ": " + set.description, {} };
    for (std::size_t i = 0; i < set.bytes.size(); ++i)
        named.files.push_back({ "file-" + std::to_string(i) + ".dat", set.bytes[i] });
    return named;
}

// 5,000 files of 1-200 KB whose names are long Japanese titles: the case where
// the file system takes the most room per byte of data.
NamedSizes LongJapaneseNames()
{
    static const char* const kWords[] = { "夏休みの思い出", "家族旅行", "会議資料", "ライブ映像", "第",
                                          "回",             "写真集",   "音楽",     "打ち合わせ記録", "最終版" };
    NamedSizes named { "j: 5,000 files, 1-200 KB, long Japanese names", {} };
    // A fixed seed, so the names and sizes repeat on every run.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < 5000; ++i) {
        std::string name = std::to_string(i) + "_";
        // Linux keeps names to 255 bytes.
        for (std::uint64_t w = 0, n = 6 + Next(x) % 10; w < n; ++w) {
            const std::string word = kWords[Next(x) % 10];
            if (name.size() + word.size() <= 240)
                name += word;
        }
        name += (i % 2 == 0) ? ".jpg" : ".docx";
        // Sizes run from 1024 to 1024 + 199 × 1024 − 1 = 204,799 bytes.
        named.files.push_back({ name, 1024 + Next(x) % (199 * 1024) });
    }
    return named;
}

// A file larger than the capacity is only counted in tooLarge. Every other file keeps its original
// index, its sectors and its entry at the same position in three parallel vectors.
DiscCandidates CandidatesOf(const NamedSizes& set, std::uint64_t capacity)
{
    DiscCandidates candidates;
    candidates.capacity = capacity;
    for (std::size_t i = 0; i < set.files.size(); ++i) {
        const std::uint64_t sectors = SectorsOfFile(static_cast<std::int64_t>(set.files[i].size));
        if (sectors > capacity) {
            ++candidates.tooLarge;
            continue;
        }
        candidates.rows.push_back(static_cast<int>(i));
        candidates.sectors.push_back(sectors);
        candidates.entries.push_back(set.files[i]);
    }
    return candidates;
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void Report(const NamedSizes& set, std::uint64_t capacity)
{
    const DiscCandidates candidates = CandidatesOf(set, capacity);
    const int rows = static_cast<int>(set.files.size());

    Clock::time_point start = Clock::now();
    const std::optional<FillChoice> fill = ChooseFill(candidates);
    const double fillMs = MillisecondsSince(start);
    start = Clock::now();
    // The plan gets the full row count, because memoChecks is indexed by the original row.
    const DiscPlan plan = PlanDiscMemos(candidates, rows, 1000);
    const double planMs = MillisecondsSince(start);

    std::printf("\n### %s\n\n", set.name.c_str());
    std::printf("自動選択: %.0f ms", fillMs);
    if (fill) {
        std::vector<ImageEntry> chosen;
        // Fill rows are original indices, stored by CandidatesOf, so they index set.files
        // directly.
        for (int row : fill->rows)
            chosen.push_back(set.files[static_cast<std::size_t>(row)]);
        // The image count includes the file system. Unused space is image subtracted from
        // capacity, and it goes negative, marked "OVER THE TARGET", when the disc does not fit.
        const std::uint64_t image = lumora::imaging::ImageSectorsFor(chosen);
        std::printf(", %zu files, image %llu sectors, %lld sectors of the target unused%s\n", chosen.size(),
                    static_cast<unsigned long long>(image),
                    static_cast<long long>(capacity) - static_cast<long long>(image),
                    image <= capacity ? "" : " (OVER THE TARGET)");
    } else {
        std::printf(", no fill\n");
    }
    std::printf("振り分け: %.0f ms, %zu discs, lower bound %zu%s\n\n", planMs, plan.discCount, plan.lowerBound,
                plan.provenMinimal ? ", proven minimal" : ", not proven");
    std::printf("| disc | files | data sectors | image sectors | unused sectors |\n|---|---|---|---|---|\n");
    for (std::size_t disc = 0; disc < plan.memoChecks.size(); ++disc) {
        std::vector<ImageEntry> files;
        std::uint64_t data = 0;
        // A nonzero entry in memoChecks[disc] puts that row on the disc.
        for (int row = 0; row < rows; ++row) {
            if (plan.memoChecks[disc][static_cast<std::size_t>(row)] == 0)
                continue;
            files.push_back(set.files[static_cast<std::size_t>(row)]);
            // data counts the sectors of the file contents only, so image minus data is what the
            // file system takes on that disc.
            data += SectorsOfFile(static_cast<std::int64_t>(set.files[static_cast<std::size_t>(row)].size));
        }
        const std::uint64_t image = lumora::imaging::ImageSectorsFor(files);
        std::printf("| %zu | %zu | %llu | %llu | %lld%s |\n", disc + 1, files.size(),
                    static_cast<unsigned long long>(data), static_cast<unsigned long long>(image),
                    static_cast<long long>(capacity) - static_cast<long long>(image),
                    image <= capacity ? "" : " OVER");
    }
}
} // namespace

int main()
{
    // kPresetTargetKB[0] is printed as the DVD-R target.
    const std::uint64_t dvd = SectorsOfTargetKB(kPresetTargetKB[0]);
    std::printf("Target: DVD-R, %lld KB = %llu sectors.\n", kPresetTargetKB[0], static_cast<unsigned long long>(dvd));
    for (const lumora::solver::bench::DataSet& set : lumora::solver::bench::BenchmarkSets()) {
        // The set named 'e' is left out of this report.
        if (set.name != 'e')
            Report(FromDataSet(set), dvd);
    }
    // The small files fill about 500 MB: a custom 100 MB target makes several discs of them.
    const long long customKB = 102400;
    const std::uint64_t custom = SectorsOfTargetKB(customKB);
    std::printf("\nTarget: custom, %lld KB = %llu sectors.\n", customKB, static_cast<unsigned long long>(custom));
    // The same names are planned twice: against the 100 MB custom target, then against a DVD-R.
    Report(LongJapaneseNames(), custom);
    std::printf("\nTarget: DVD-R.\n");
    Report(LongJapaneseNames(), dvd);
    return 0;
}
