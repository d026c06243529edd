// Prints Markdown tables on how many discs PlanDiscs uses: on random tight
// sets whose minimum is known by construction, and on the benchmark sets,
// each next to the proven lower bound and to first fit decreasing.
// Usage: lumora_solver_plan_quality [--tight N] [--budget MS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "bench/solver/DataSets.h"
#include "solver/FirstFit.h"

namespace lumora::solver::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A DVD-R's whole data area, with nothing held back.
constexpr std::uint64_t kDvdRSectors = 2298496;

struct TightSet {
    std::vector<std::uint64_t> sectors;
    std::size_t minimum; // discs of the packing the set was cut from
};

// Discs cut into 2-5 random pieces until the set has its file count, so a
// plan with every disc full to the sector exists; half the sets then have
// a few sectors shaved off each file, which keeps that plan but no longer
// forces it.
TightSet MakeTightSet(std::mt19937_64& rng, bool shaved)
{
    // The target file count is drawn from 8 to 40. A disc is added only while two more files fit,
    // and each disc has at least two pieces, so the set ends at the target or one file short.
    const std::size_t target = std::uniform_int_distribution<std::size_t>(8, 40)(rng);
    TightSet set{{}, 0};
    while (set.sectors.size() + 2 <= target) {
        const std::size_t pieces =
            std::min(std::uniform_int_distribution<std::size_t>(2, 5)(rng), target - set.sectors.size());
        // cuts starts with both ends of the disc, and distinct interior points are added until
        // there are pieces+1. The sorted differences are then pieces positive sizes that sum to
        // exactly kDvdRSectors.
        std::vector<std::uint64_t> cuts{0, kDvdRSectors};
        while (cuts.size() < pieces + 1) {
            const std::uint64_t cut = std::uniform_int_distribution<std::uint64_t>(1, kDvdRSectors - 1)(rng);
            if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) {
                cuts.push_back(cut);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            std::uint64_t size = cuts[k] - cuts[k - 1];
            if (shaved) {
                // Shaving removes 0 to 64 sectors but is capped at size-1, so a 10-sector piece
                // keeps at least 1 sector.
                size -= std::min<std::uint64_t>(size - 1, std::uniform_int_distribution<std::uint64_t>(0, 64)(rng));
            }
            set.sectors.push_back(size);
        }
        // One disc per cut disc, so the packing the set came from uses exactly minimum discs.
        ++set.minimum;
    }
    // Shuffled so the pieces of one disc are not next to each other in the input.
    std::shuffle(set.sectors.begin(), set.sectors.end(), rng);
    return set;
}

// Baseline disc count: files that are empty or larger than the capacity are left out, the rest go
// to detail::FirstFit in decreasing order, and the count is the number of discs it returns.
std::size_t FirstFitDecreasing(const std::vector<std::uint64_t>& sectors, std::uint64_t capacity)
{
    std::vector<std::size_t> items;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
        if (sectors[i] > 0 && sectors[i] <= capacity) {
            items.push_back(i);
        }
    }
    return detail::FirstFit(sectors, detail::DecreasingOrder(sectors, items), capacity).size();
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Plans count tight sets, alternating exact and shaved ones. Reports how often the plan and FFD
// reach the known minimum, how often the plan is proven minimal and how often its lower bound
// falls below the minimum. A bound above the minimum is printed at once, since the minimum is a
// plan that exists.
void TightSets(int count, std::uint64_t budget)
{
    // Fixed seed, so every run builds the same tight sets.
    std::mt19937_64 rng(20261217);
    int atMinimum = 0;
    int proven = 0;
    int ffdAtMinimum = 0;
    int boundBelow = 0;
    std::vector<double> times;
    std::size_t files = 0;
    for (int round = 0; round < count; ++round) {
        const TightSet set = MakeTightSet(rng, round % 2 == 1);
        files += set.sectors.size();
        const auto start = Clock::now();
        const PlanResult plan = PlanDiscs({set.sectors, kDvdRSectors, budget});
        times.push_back(Ms(Clock::now() - start));
        atMinimum += plan.discs.size() == set.minimum ? 1 : 0;
        proven += plan.provenMinimal ? 1 : 0;
        boundBelow += plan.lowerBound < set.minimum ? 1 : 0;
        ffdAtMinimum += FirstFitDecreasing(set.sectors, kDvdRSectors) == set.minimum ? 1 : 0;
        if (plan.lowerBound > set.minimum) {
            std::printf("round %d: bound %zu above the known minimum %zu\n", round, plan.lowerBound, set.minimum);
        }
    }
    // Sorted so the median and the max can be read from the middle and the end; with an even count
    // the upper middle is taken. times must not be empty, which main ensures by calling this only
    // for a count above 0.
    std::sort(times.begin(), times.end());
    double total = 0;
    for (double t : times) {
        total += t;
    }
    std::printf("| Sets | Files per set (mean) | Plan at the minimum | Proven minimal | Bound below minimum "
                "| FFD at the minimum | Time per plan: mean / median / max |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %.1f | %d (%.1f%%) | %d (%.1f%%) | %d | %d (%.1f%%) | %.2f / %.2f / %.2f ms |\n\n", count,
                static_cast<double>(files) / count, atMinimum, 100.0 * atMinimum / count, proven,
                100.0 * proven / count, boundBelow, ffdAtMinimum, 100.0 * ffdAtMinimum / count, total / count,
                times[times.size() / 2], times.back());
}

// Files of a fifth to half a disc each: the volume and the classical bounds
// sit well below the minimum, so only the search can prove it.
void FifthToHalfSets(int count, std::size_t files, std::uint64_t budget)
{
    // The file count seeds the generator, so each of the three run sizes has its own fixed sets.
    std::mt19937_64 rng(files);
    std::uniform_int_distribution<std::uint64_t> size(kDvdRSectors / 5, kDvdRSectors / 2);
    int proven = 0;
    std::size_t gap = 0;
    std::size_t beatFfd = 0;
    double total = 0;
    for (int round = 0; round < count; ++round) {
        std::vector<std::uint64_t> sectors(files);
        for (auto& s : sectors) {
            s = size(rng);
        }
        const auto start = Clock::now();
        const PlanResult plan = PlanDiscs({sectors, kDvdRSectors, budget});
        total += Ms(Clock::now() - start);
        proven += plan.provenMinimal ? 1 : 0;
        // Discs above the lower bound, summed over the rounds and printed as a mean per set.
        gap += plan.discs.size() - plan.lowerBound;
        beatFfd += FirstFitDecreasing(sectors, kDvdRSectors) - plan.discs.size();
    }
    std::printf("| %d sets of %zu files, 20-50%% of a disc | %d | %.2f | %.2f | %.0f ms |\n", count, files, proven,
                static_cast<double>(gap) / count, static_cast<double>(beatFfd) / count, total / count);
}

// Plans one set at the given capacity and prints one row: discs, lower bound, volume bound,
// whether minimality was proven, FFD's count and the plan's time. FFD runs after the clock stops,
// so its cost is not in the time.
void LargeSet(const char* name, const std::vector<std::uint64_t>& sectors, std::uint64_t capacity,
              std::uint64_t budget)
{
    const auto start = Clock::now();
    const PlanResult plan = PlanDiscs({sectors, capacity, budget});
    const double ms = Ms(Clock::now() - start);
    std::printf("| %s | %llu | %zu | %zu | %zu | %s | %zu | %.0f ms |\n", name,
                static_cast<unsigned long long>(capacity), plan.discs.size(), plan.lowerBound, plan.volumeBound,
                plan.provenMinimal ? "yes" : "no", FirstFitDecreasing(sectors, capacity), ms);
    std::fflush(stdout);
}

// Draws byte sizes uniformly between low and high from the seed and converts each to whole
// sectors.
std::vector<std::uint64_t> UniformSectors(std::size_t count, std::uint64_t low, std::uint64_t high,
                                          std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::uint64_t> bytes(low, high);
    std::vector<std::uint64_t> sectors(count);
    for (auto& s : sectors) {
        s = SectorsForBytes(bytes(rng));
    }
    return sectors;
}

} // namespace
} // namespace lumora::solver::bench

int main(int argc, char** argv)
{
    using namespace lumora::solver::bench;
    int tight = 1000;
    std::uint64_t budgetMs = 2000;
    // Arguments are read in pairs, so an unpaired last argument and unknown flags are ignored.
    // atoi turns a non-number into 0, and --tight 0 skips the tight sets.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--tight") == 0) {
            tight = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--budget") == 0) {
            budgetMs = static_cast<std::uint64_t>(std::atoi(argv[i + 1]));
        }
    }
    // PlanDiscs takes its budget in steps, so the millisecond figure is converted once here and
    // every plan gets the same step count.
    const std::uint64_t budget = lumora::solver::StepsForMilliseconds(budgetMs);
    std::printf("Budget %llu ms worth of steps per plan; times are wall clock.\n\n",
                static_cast<unsigned long long>(budgetMs));
    if (tight > 0) {
        TightSets(tight, budget);
    }
    std::printf("| Sets | Proven minimal | Discs above the bound (mean) | Discs below FFD (mean) | Time per plan |\n");
    std::printf("|---|---|---|---|---|\n");
    FifthToHalfSets(20, 40, budget);
    FifthToHalfSets(10, 100, budget);
    FifthToHalfSets(5, 250, budget);
    std::printf("\n");
    std::printf("| Set | Capacity (sectors) | Discs | Lower bound | ceil(total/cap) | Proven minimal | FFD discs "
                "| Time |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const DataSet& set : BenchmarkSets()) {
        const std::string name = std::string(1, set.name) + ": " + set.description;
        // The benchmark sets use kDvdSectors, derived from the DVD-R byte size, while the tight,
        // fifth-to-half and uniform sets use the whole data area, kDvdRSectors.
        LargeSet(name.c_str(), set.Sectors(), kDvdSectors, budget);
    }
    for (std::uint64_t seed : {1, 2, 3}) {
        const std::string name = "20,000 files, 100 - 300 MB, seed " + std::to_string(seed);
        LargeSet(name.c_str(), UniformSectors(20000, 100 * kMiB, 300 * kMiB, seed), kDvdRSectors, budget);
    }
    return 0;
}
