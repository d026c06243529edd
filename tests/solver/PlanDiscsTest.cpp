/*
 * Tests PlanDiscs end to end: fixed cases with exact discs, random sets against the exhaustive
 * minimum and naive first fit decreasing, zero and tiny budgets, perfect packings built by cutting
 * bins, and capacities near 2^64. ExpectValidPlan checks every plan for coverage, overflow, the
 * tooLarge list and the volume bound. It also checks volumeBound <= lowerBound <= disc count, that
 * provenMinimal holds exactly when the count meets lowerBound, and that the count never exceeds
 * first fit decreasing. Individual tests add stronger claims only where a reference answer is
 * known.
 */
#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "solver/DiscSolver.h"
#include "tests/solver/SolverTestUtil.h"

namespace lumora::solver {
namespace {

using testing::BruteForceBest;
using testing::MinimumDiscs;
using testing::NaiveFirstFitDecreasing;
using testing::PacksExactly;
using testing::RandomSizes;

// Plain 64-bit sum; it is only used with capacity 100, where it cannot wrap.
std::uint64_t DiscUsed(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& disc)
{
    std::uint64_t used = 0;
    for (std::size_t i : disc) {
        used += sizes[i];
    }
    return used;
}

// Totals of items near 2^63 each need more than 64 bits.
__extension__ using Wide = unsigned __int128;

// Rounds up in 128 bits: a total of 250 with capacity 100 gives 2 + 1 = 3. The caller reaches this
// only with a positive total, which needs a fitting item of positive size and so a nonzero
// capacity.
std::size_t CeilDiv(Wide total, std::uint64_t capacity)
{
    return static_cast<std::size_t>(total / capacity + (total % capacity != 0 ? 1 : 0));
}

// Every item that fits is on exactly one disc, none overflows, the bound is
// right, and the count is never worse than first fit decreasing.
void ExpectValidPlan(const PlanRequest& request, const PlanResult& plan)
{
    const auto& sizes = request.sizes;
    std::vector<int> seen(sizes.size(), 0);
    for (std::size_t d = 0; d < plan.discs.size(); ++d) {
        const auto& disc = plan.discs[d];
        ASSERT_FALSE(disc.empty()) << "disc " << d + 1;
        ASSERT_TRUE(std::is_sorted(disc.begin(), disc.end()));
        std::uint64_t used = 0;
        for (std::size_t i : disc) {
            ASSERT_LT(i, sizes.size());
            // Comparing against the room left keeps a disc's sum near 2^64 from wrapping past the
            // check.
            ASSERT_LE(sizes[i], request.capacity - used) << "disc " << d + 1 << " overflows";
            used += sizes[i];
            ++seen[i];
        }
    }
    std::vector<std::size_t> tooLarge;
    // The total of all fitting items can pass 64 bits in the huge-capacity test, hence Wide.
    Wide total = 0;
    bool anyFits = false;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (sizes[i] > request.capacity) {
            tooLarge.push_back(i);
            EXPECT_EQ(seen[i], 0) << "item " << i << " is larger than a disc";
        } else {
            EXPECT_EQ(seen[i], 1) << "item " << i;
            total += sizes[i];
            anyFits = true;
        }
    }
    EXPECT_EQ(plan.tooLarge, tooLarge);
    // The expected volume bound is 0 when nothing fits, 1 when only empty items fit, and otherwise
    // the rounded-up total over capacity. With capacity 0 and items {0, 3, 0}, item 1 is too
    // large, the total is 0 and the bound is 1.
    const std::size_t bound = anyFits ? std::max<std::size_t>(1, total == 0 ? 0 : CeilDiv(total, request.capacity)) : 0;
    EXPECT_EQ(plan.volumeBound, bound);
    // A plan may claim minimality only when its disc count meets its own lower bound, which itself
    // must sit between the volume bound and the count.
    EXPECT_GE(plan.lowerBound, plan.volumeBound);
    EXPECT_GE(plan.discs.size(), plan.lowerBound);
    EXPECT_EQ(plan.provenMinimal, plan.discs.size() == plan.lowerBound);
    // The floor of 1 when anything fits matches plans that put only empty items on one disc, as in
    // the fixed cases.
    const std::size_t ffd = std::max<std::size_t>(NaiveFirstFitDecreasing(sizes, request.capacity),
                                                  anyFits ? 1 : 0);
    EXPECT_LE(plan.discs.size(), ffd);
}

struct FixedPlan {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity;
    std::vector<std::vector<std::size_t>> discs;
    std::vector<std::size_t> tooLarge;
};

TEST(PlanDiscs, FixedCases)
{
    // Each case fixes the exact disc contents and order. In the five-item case, 7 + 3 and then 5 +
    // 5 each fill a disc of 10 exactly, leaving 4 alone on a third disc.
    const FixedPlan cases[] = {
        {"empty input", {}, 10, {}, {}},
        {"only empty items", {0, 0}, 10, {{0, 1}}, {}},
        {"zero capacity", {0, 3, 0}, 0, {{0, 2}}, {1}},
        {"everything too large", {11, 12}, 10, {}, {0, 1}},
        {"one disc", {2, 3, 4}, 10, {{0, 1, 2}}, {}},
        {"disc one filled exactly before disc two", {7, 3, 5, 5, 4}, 10, {{0, 1}, {2, 3}, {4}}, {}},
        {"empty items go on disc one", {9, 9, 0}, 10, {{0, 2}, {1}}, {}},
        {"oversized item set aside", {6, 25, 4}, 10, {{0, 2}}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRequest request{c.sizes, c.capacity};
        const PlanResult plan = PlanDiscs(request);
        ExpectValidPlan(request, plan);
        EXPECT_EQ(plan.discs, c.discs);
        EXPECT_EQ(plan.tooLarge, c.tooLarge);
    }
}

// Sets where filling each disc in turn as fully as possible strands large
// items and ends up one disc over; first fit decreasing shows the bound is
// reachable, so the plan must reach it too.
TEST(PlanDiscs, FullestDiscsInTurnMustNotCostAnExtraDisc)
{
    const std::vector<std::uint64_t> sets[] = {
        {30, 71, 49, 54, 1, 77, 56, 31, 31, 26},
        {87, 41, 82, 42, 12, 56, 70, 69, 5, 50},
        {31, 77, 9, 32, 85, 26, 72, 35, 79, 19},
        {87, 10, 26, 5, 54, 82, 44, 9, 67, 70},
        {56, 21, 58, 51, 22, 38, 63, 18, 60, 39},
    };
    for (const auto& sizes : sets) {
        const PlanRequest request{sizes, 100};
        const PlanResult plan = PlanDiscs(request);
        ExpectValidPlan(request, plan);
        // First fit decreasing reaching the lower bound shows that the bound is attainable on each
        // set, so the plan must not use an extra disc.
        ASSERT_EQ(NaiveFirstFitDecreasing(sizes, 100), plan.lowerBound);
        EXPECT_EQ(plan.discs.size(), plan.lowerBound);
    }
}

struct PlanRegime {
    const char* name;
    std::size_t maxItems;
    std::uint64_t lowSize;
    std::uint64_t highSize;
    std::uint64_t capacity;
    int rounds;
};

TEST(PlanDiscs, RandomSetsReachTheBoundWhenFirstFitDoes)
{
    const PlanRegime regimes[] = {
        {"small items", 40, 1, 30, 100, 150},
        {"mixed with items over half a disc", 30, 1, 80, 100, 200},
        {"large items only", 20, 30, 100, 100, 200},
        {"some too large", 25, 1, 130, 100, 150},
        {"many items", 400, 1, 60, 1000, 20},
    };
    std::mt19937_64 rng(99);
    for (const auto& regime : regimes) {
        SCOPED_TRACE(regime.name);
        for (int round = 0; round < regime.rounds; ++round) {
            // n may be 0, so empty requests are drawn too.
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, regime.maxItems)(rng);
            const PlanRequest request{RandomSizes(rng, n, regime.lowSize, regime.highSize), regime.capacity};
            const PlanResult plan = PlanDiscs(request);
            ExpectValidPlan(request, plan);
            // The plan is held to the bound only when first fit decreasing shows that the bound
            // can be reached; otherwise the bound may lie below the true minimum.
            if (NaiveFirstFitDecreasing(request.sizes, request.capacity) == plan.lowerBound) {
                EXPECT_EQ(plan.discs.size(), plan.lowerBound) << "round " << round;
            }
        }
    }
}

// Some subset with the best single fill leaves a rest that fits the other discs.
bool FullestFirstDiscIsAffordable(const std::vector<std::uint64_t>& sizes, std::uint64_t capacity,
                                  std::size_t discs)
{
    // best is the fullest single disc. The mask loop tries every subset, so sizes must have fewer
    // than 32 items; with 12 items that is 4096 subsets. The loop returns at the first subset of
    // that fill whose remaining items pack into discs - 1.
    const std::uint64_t best = BruteForceBest(sizes, capacity);
    for (std::uint32_t mask = 0; mask < (std::uint32_t{1} << sizes.size()); ++mask) {
        std::uint64_t used = 0;
        std::vector<std::uint64_t> rest;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (mask >> i & 1) {
                used += sizes[i];
            } else {
                rest.push_back(sizes[i]);
            }
        }
        if (used == best && PacksExactly(rest, discs - 1, capacity)) {
            return true;
        }
    }
    return false;
}

// With few items every answer can be checked: disc 1 should hold the best
// single fill whenever some such fill still lets the plan keep its disc
// count. Finding that is a search, so allow a rare miss, never a pattern.
TEST(PlanDiscs, FirstDiscIsFullestWheneverThatCostsNoDisc)
{
    const std::uint64_t largest[] = {45, 60, 80};
    for (std::uint64_t high : largest) {
        SCOPED_TRACE(high);
        std::mt19937_64 rng(high);
        int checked = 0;
        int missed = 0;
        for (int round = 0; round < 400; ++round) {
            const auto sizes = RandomSizes(rng, 12, 1, high);
            const PlanRequest request{sizes, 100};
            const PlanResult plan = PlanDiscs(request);
            ExpectValidPlan(request, plan);
            // Only proven-minimal plans of two or more discs are judged. With one disc the first
            // disc holds everything, and an unproven count gives no disc count to keep.
            if (plan.discs.size() != plan.lowerBound || plan.lowerBound < 2) {
                continue;
            }
            ++checked;
            if (DiscUsed(sizes, plan.discs.front()) != BruteForceBest(sizes, 100) &&
                FullestFirstDiscIsAffordable(sizes, 100, plan.discs.size())) {
                ++missed;
            }
        }
        // At least 200 of the 400 rounds must be judged, and misses may be at most 1 percent of
        // those judged.
        EXPECT_GT(checked, 200);
        EXPECT_LE(missed * 100, checked);
    }
}

TEST(PlanDiscs, ZeroBudgetStillGivesAValidPlan)
{
    std::mt19937_64 rng(4);
    for (int round = 0; round < 50; ++round) {
        // The third field, 0 here, is the budget; even with no search time the plan must be valid.
        const PlanRequest request{RandomSizes(rng, 60, 1, 90), 100, 0};
        const PlanResult plan = PlanDiscs(request);
        ExpectValidPlan(request, plan);
    }
}

struct MinimumRegime {
    const char* name;
    std::size_t minItems;
    std::size_t maxItems;
    std::uint64_t lowSize;
    std::uint64_t highSize;
    int rounds;
};

// Sizes as shares of a disc of 100; the regimes cover sets where the volume
// bound is far from the answer and sets where only a search can tell.
constexpr MinimumRegime kMinimumRegimes[] = {
    {"just over a third", 6, 12, 34, 45, 120},
    {"a fifth to a half", 6, 12, 20, 50, 200},
    {"a quarter to a half", 6, 12, 25, 50, 200},
    {"small and large mixed", 6, 12, 1, 80, 200},
    {"large items", 4, 11, 30, 70, 150},
    {"many small items", 10, 14, 5, 35, 120},
};

TEST(PlanDiscs, FewestDiscsMatchExhaustiveSearch)
{
    std::mt19937_64 rng(2024);
    for (const auto& regime : kMinimumRegimes) {
        SCOPED_TRACE(regime.name);
        for (int round = 0; round < regime.rounds; ++round) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(regime.minItems, regime.maxItems)(rng);
            const PlanRequest request{RandomSizes(rng, n, regime.lowSize, regime.highSize), 100};
            const PlanResult plan = PlanDiscs(request);
            ExpectValidPlan(request, plan);
            const std::size_t minimum = MinimumDiscs(request.sizes, request.capacity);
            // The plan must match the exhaustive minimum exactly, report it as its lower bound and
            // claim the proof.
            ASSERT_EQ(plan.discs.size(), minimum) << "round " << round;
            EXPECT_EQ(plan.lowerBound, minimum) << "round " << round;
            EXPECT_TRUE(plan.provenMinimal) << "round " << round;
        }
    }
}

struct KnownMinimum {
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity;
    std::size_t discs;
};

// Sets on which filling the discs one by one, or first fit decreasing, needs
// a disc more than the minimum.
TEST(PlanDiscs, KnownMinimumsAreReachedAndProven)
{
    const KnownMinimum cases[] = {
        {{104, 40, 100, 35, 48, 49, 67, 53, 76}, 200, 3},
        {{31, 25, 49, 35, 49, 36, 69, 25, 38, 30}, 130, 3},
        {{32, 34, 23, 17, 35, 16, 13, 25, 15, 18, 18}, 64, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Each stated minimum is first confirmed by exhaustive search, so a wrong table entry
        // fails here rather than below.
        ASSERT_EQ(MinimumDiscs(c.sizes, c.capacity), c.discs);
        const PlanRequest request{c.sizes, c.capacity};
        const PlanResult plan = PlanDiscs(request);
        ExpectValidPlan(request, plan);
        EXPECT_EQ(plan.discs.size(), c.discs);
        EXPECT_EQ(plan.lowerBound, c.discs);
        EXPECT_TRUE(plan.provenMinimal);
    }
}

// Without time for the search the bounds alone fall short of the minimum on
// some of these sets; the plan must then say so, and the bound it reports
// must still hold. With time, the search closes every such gap.
TEST(PlanDiscs, WithoutTimeOnlyWhatIsProvenIsClaimed)
{
    std::mt19937_64 rng(77);
    int shortOfMinimum = 0;
    for (int round = 0; round < 300; ++round) {
        const auto sizes = RandomSizes(rng, 12, 20, 50);
        const std::size_t minimum = MinimumDiscs(sizes, 100);
        const PlanRequest hurried{sizes, 100, 0};
        const PlanResult quick = PlanDiscs(hurried);
        ExpectValidPlan(hurried, quick);
        // Even with no budget, the reported bound may never exceed the true minimum.
        ASSERT_LE(quick.lowerBound, minimum) << "round " << round;
        if (quick.provenMinimal) {
            EXPECT_EQ(quick.discs.size(), minimum) << "round " << round;
        }
        // When the quick bound falls short, the same set is planned again without the zero budget
        // and must reach and prove the minimum.
        if (quick.lowerBound < minimum) {
            ++shortOfMinimum;
            const PlanRequest patient{sizes, 100};
            const PlanResult full = PlanDiscs(patient);
            EXPECT_EQ(full.lowerBound, minimum) << "round " << round;
            EXPECT_TRUE(full.provenMinimal) << "round " << round;
        }
    }
    // Ensures the sample holds sets where the bounds alone fall short, so the branch with the full
    // search actually runs.
    EXPECT_GT(shortOfMinimum, 0);
}

// Bins cut into random pieces: a perfect packing exists, so the minimum is
// the number of bins, yet first fit decreasing rarely finds it.
std::vector<std::uint64_t> CutBins(std::mt19937_64& rng, std::size_t bins, std::size_t maxPieces,
                                   std::uint64_t capacity)
{
    std::vector<std::uint64_t> sizes;
    for (std::size_t b = 0; b < bins; ++b) {
        // Each bin is cut into 2 to maxPieces pieces. Cuts are distinct values from 1 to capacity
        // - 1, so every piece is positive and a bin's pieces sum to exactly capacity; cuts 0, 300,
        // 700, 1000 give 300, 400, 300.
        const std::size_t pieces = std::uniform_int_distribution<std::size_t>(2, maxPieces)(rng);
        std::vector<std::uint64_t> cuts{0, capacity};
        while (cuts.size() < pieces + 1) {
            const std::uint64_t cut = std::uniform_int_distribution<std::uint64_t>(1, capacity - 1)(rng);
            if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) {
                cuts.push_back(cut);
            }
        }
        std::sort(cuts.begin(), cuts.end());
        for (std::size_t k = 1; k < cuts.size(); ++k) {
            sizes.push_back(cuts[k] - cuts[k - 1]);
        }
    }
    // Shuffling hides which pieces came from the same bin.
    std::shuffle(sizes.begin(), sizes.end(), rng);
    return sizes;
}

TEST(PlanDiscs, PerfectPackingsAreFound)
{
    std::mt19937_64 rng(31);
    for (int round = 0; round < 40; ++round) {
        const std::size_t bins = std::uniform_int_distribution<std::size_t>(2, 12)(rng);
        const PlanRequest request{CutBins(rng, bins, 4, 1000), 1000};
        const PlanResult plan = PlanDiscs(request);
        ExpectValidPlan(request, plan);
        EXPECT_EQ(plan.discs.size(), bins) << "round " << round;
        EXPECT_TRUE(plan.provenMinimal) << "round " << round;
    }
}

TEST(PlanDiscs, TinyBudgetOnALargeHardSetStaysValid)
{
    std::mt19937_64 rng(8);
    const std::size_t bins = 150;
    // 150 bins of up to three pieces with a 1 ms budget. The plan need not be minimal here; it
    // must stay valid and claim nothing it has not proven.
    const PlanRequest request{CutBins(rng, bins, 3, 2298496), 2298496, StepsForMilliseconds(1)};
    const PlanResult plan = PlanDiscs(request);
    ExpectValidPlan(request, plan);
    EXPECT_LE(plan.lowerBound, bins);
    // The pieces add up to exactly 150 disc capacities, so 150 is the minimum, and proof is
    // possible only when the plan reaches it.
    EXPECT_EQ(plan.provenMinimal, plan.discs.size() == bins);
}

struct HugeRegime {
    const char* name;
    std::uint64_t capacity;
    std::uint64_t lowShare; // sizes as thousandths of the capacity
    std::uint64_t highShare;
};

// Capacities near the top of 64 bits, where the total of a disc's worth of
// items or of all items overflows; 2^53 sectors is a target of 2^54 KB.
TEST(PlanDiscs, HugeCapacitiesMatchExhaustiveSearch)
{
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    const HugeRegime regimes[] = {
        {"2^53 sectors", std::uint64_t{1} << 53, 150, 550},
        {"2^63 sectors", std::uint64_t{1} << 63, 200, 500},
        {"largest capacity", kTop, 200, 500},
        {"largest capacity, large items", kTop - 12345, 300, 900},
    };
    std::mt19937_64 rng(5);
    for (const auto& regime : regimes) {
        SCOPED_TRACE(regime.name);
        // Each size falls in [share * unit, (share + 1) * unit). Even at a share of 900 an item
        // stays under capacity, while at the two largest capacities a handful of items together
        // pass 2^64.
        const std::uint64_t unit = regime.capacity / 1000;
        for (int round = 0; round < 40; ++round) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(3, 11)(rng);
            std::vector<std::uint64_t> sizes;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t share =
                    std::uniform_int_distribution<std::uint64_t>(regime.lowShare, regime.highShare)(rng);
                sizes.push_back(share * unit + std::uniform_int_distribution<std::uint64_t>(0, unit - 1)(rng));
            }
            const PlanRequest request{sizes, regime.capacity};
            const PlanResult plan = PlanDiscs(request);
            ExpectValidPlan(request, plan);
            // Exhaustive reference on at most 11 items; the plan must use that many discs and
            // report it as its lower bound.
            const std::size_t minimum = MinimumDiscs(sizes, regime.capacity);
            EXPECT_EQ(plan.discs.size(), minimum) << "round " << round;
            EXPECT_EQ(plan.lowerBound, minimum) << "round " << round;
        }
    }
}

} // namespace
} // namespace lumora::solver
