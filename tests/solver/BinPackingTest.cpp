/*
 * Checks the bin-packing building blocks against the exhaustive minimum from the testing helpers.
 * The volume, strong and pattern lower bounds must stay in order and never pass the minimum. The
 * exact search must pack into the minimum and prove one bin fewer impossible, and limited searches
 * must never call a feasible count impossible. The quick packings must be valid. Item orders come
 * from AllItems and budgets from Within, and ExpectPacks is the shared validity check for each
 * packing.
 */
#include <gtest/gtest.h>

#include <limits>

#include "solver/BinPacking.h"
#include "solver/DiscSolver.h"
#include "solver/FirstFit.h"
#include "tests/solver/SolverTestUtil.h"

namespace lumora::solver::detail {
namespace {

using lumora::solver::testing::MinimumDiscs;
using lumora::solver::testing::RandomSizes;

// Every Deadline built here refers to the same function-local static WorkMeter; only the step
// count differs from call to call.
Deadline Within(std::uint64_t steps)
{
    static WorkMeter meter;
    return {meter, steps};
}

// Lists indices 0 to n-1 and returns them by decreasing size, ties by lower index; for sizes {3,
// 5, 3, 9, 5} that gives {3, 1, 4, 0, 2}, as the FirstFit tests check.
std::vector<std::size_t> AllItems(const std::vector<std::uint64_t>& sizes)
{
    std::vector<std::size_t> items(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        items[i] = i;
    }
    return DecreasingOrder(sizes, items);
}

// Every item of order on exactly one bin, no bin over capacity.
void ExpectPacks(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                 std::uint64_t capacity, const Packing& packing)
{
    // Counts how often each item appears in the packing; only the items listed in order are then
    // checked, so order may be a subset of the indices.
    std::vector<int> seen(sizes.size(), 0);
    for (const auto& bin : packing) {
        EXPECT_FALSE(bin.empty());
        std::uint64_t used = 0;
        for (std::size_t item : bin) {
            // Comparing against the room left, rather than adding first, keeps the check free of
            // wraparound in the regime near 2^64; used never passes capacity because the assertion
            // ends the check before the addition.
            ASSERT_LE(sizes[item], capacity - used);
            used += sizes[item];
            ++seen[item];
        }
    }
    for (std::size_t item : order) {
        EXPECT_EQ(seen[item], 1) << "item " << item;
    }
}

struct BoundRegime {
    const char* name;
    std::size_t items;
    std::uint64_t low;
    std::uint64_t high;
    std::uint64_t capacity;
};

// The last regime draws ten sizes between a fifth and half of the largest 64-bit value, so the
// total of all items passes 2^64 while any two still fit one bin.
constexpr BoundRegime kRegimes[] = {
    {"a fifth to a half", 11, 20, 50, 100},
    {"just over a third", 10, 34, 49, 100},
    {"mixed", 12, 1, 90, 100},
    {"near the top of 64 bits", 10, std::numeric_limits<std::uint64_t>::max() / 5,
     std::numeric_limits<std::uint64_t>::max() / 2, std::numeric_limits<std::uint64_t>::max()},
};

// The bounds never pass the true minimum, and the relaxation over patterns,
// given time to finish, is at least as strong as the classical bounds.
TEST(BinPacking, BoundsStayAtOrBelowTheMinimum)
{
    // A fixed seed makes every round replayable from its reported number.
    std::mt19937_64 rng(12);
    for (const auto& regime : kRegimes) {
        SCOPED_TRACE(regime.name);
        for (int round = 0; round < 120; ++round) {
            const auto sizes = RandomSizes(rng, regime.items, regime.low, regime.high);
            const auto order = AllItems(sizes);
            const std::size_t minimum = MinimumDiscs(sizes, regime.capacity);
            const std::size_t strong = StrongBound(sizes, order, regime.capacity, minimum + 5);
            // A budget of WorkMeter::kMost lets the relaxation finish, which the comparisons
            // against strong below depend on.
            const auto relaxed = PatternBound(sizes, order, regime.capacity, Within(WorkMeter::kMost));
            // Seeded with a packing, it must reach the same bound.
            const auto seeded = PatternBound(sizes, order, regime.capacity, Within(WorkMeter::kMost),
                                             FirstFit(sizes, order, regime.capacity));
            // Together these assert VolumeBound <= StrongBound <= PatternBound <= minimum, for the
            // pattern bound both unseeded and seeded with first fit.
            EXPECT_GE(strong, VolumeBound(sizes, order, regime.capacity)) << "round " << round;
            EXPECT_LE(strong, minimum) << "round " << round;
            EXPECT_LE(relaxed.bound, minimum) << "round " << round;
            EXPECT_GE(relaxed.bound, strong) << "round " << round;
            EXPECT_LE(seeded.bound, minimum) << "round " << round;
            EXPECT_GE(seeded.bound, strong) << "round " << round;
        }
    }
}

// The exact search packs into the minimum and rules out one bin fewer.
TEST(BinPacking, SearchPacksTheMinimumAndRulesOutFewer)
{
    std::mt19937_64 rng(21);
    for (const auto& regime : kRegimes) {
        SCOPED_TRACE(regime.name);
        for (int round = 0; round < 80; ++round) {
            const auto sizes = RandomSizes(rng, regime.items, regime.low, regime.high);
            const auto order = AllItems(sizes);
            const std::size_t minimum = MinimumDiscs(sizes, regime.capacity);
            // One deadline serves both searches of the round.
            const auto deadline = Within(WorkMeter::kMost);
            Packing packing;
            ASSERT_EQ(PackIntoBins(sizes, order, regime.capacity, minimum, deadline, ~std::uint64_t{0}, packing),
                      SearchResult::Packed)
                << "round " << round;
            EXPECT_LE(packing.size(), minimum);
            ExpectPacks(sizes, order, regime.capacity, packing);
            Packing none;
            // With minimum - 1 bins the search must prove impossibility, not merely give up, so it
            // has to exhaust the search space within the budget.
            EXPECT_EQ(PackIntoBins(sizes, order, regime.capacity, minimum - 1, deadline, ~std::uint64_t{0}, none),
                      SearchResult::Impossible)
                << "round " << round;
        }
    }
}

// Out of nodes or with a narrow dive, the search may fail, but never claims
// that a possible packing is impossible.
TEST(BinPacking, LimitedSearchNeverRulesOutWhatFits)
{
    std::mt19937_64 rng(34);
    for (int round = 0; round < 200; ++round) {
        const auto sizes = RandomSizes(rng, 12, 20, 50);
        const auto order = AllItems(sizes);
        const std::size_t minimum = MinimumDiscs(sizes, 100);
        // A dive breadth of 1 or 2 may prune branches that would have succeeded, so any result
        // except Impossible is accepted.
        for (const std::size_t breadth : {std::size_t{1}, std::size_t{2}}) {
            Packing packing;
            const auto result = PackIntoBins(sizes, order, 100, minimum, Within(WorkMeter::kMost),
                                             ~std::uint64_t{0}, packing, breadth);
            EXPECT_NE(result, SearchResult::Impossible) << "round " << round;
            // Only a packing the search claims to have found is checked for validity.
            if (result == SearchResult::Packed) {
                ExpectPacks(sizes, order, 100, packing);
            }
        }
        Packing packing;
        // A sixth argument of 3, where other calls pass all ones, is the out-of-nodes case named
        // in the heading.
        EXPECT_NE(PackIntoBins(sizes, order, 100, minimum, Within(WorkMeter::kMost), 3, packing),
                  SearchResult::Impossible)
            << "round " << round;
    }
}

TEST(BinPacking, QuickPackingsAreValidAndRespectTheLimit)
{
    std::mt19937_64 rng(55);
    for (int round = 0; round < 100; ++round) {
        // n runs from 1 to 300, so the fills are tried on both tiny and large sets.
        const std::size_t n = std::uniform_int_distribution<std::size_t>(1, 300)(rng);
        const auto sizes = RandomSizes(rng, n, 50, 1000);
        const auto order = AllItems(sizes);
        ExpectPacks(sizes, order, 1000, BestFitDecreasing(sizes, order, 1000));
        const auto deadline = Within(WorkMeter::kMost);
        // A limit of n bins, one per item, must always be enough, so the fill has to succeed.
        const Packing filled = LargestFirstFills(sizes, order, 1000, n, deadline);
        ASSERT_FALSE(filled.empty());
        ExpectPacks(sizes, order, 1000, filled);
        const std::size_t volume = VolumeBound(sizes, order, 1000);
        // No packing can use fewer bins than the volume bound, so a limit of volume - 1 must give
        // an empty result.
        EXPECT_TRUE(LargestFirstFills(sizes, order, 1000, volume - 1, deadline).empty());
        // Only the discs matter here, not how far the relaxation gets.
        const auto relaxed = PatternBound(sizes, order, 1000, Within(StepsForMilliseconds(20)));
        // Unlike ExpectPacks, this does not require the discs to cover every item; each item is
        // only checked to appear at most once.
        std::vector<int> seen(n, 0);
        for (const auto& disc : relaxed.discs) {
            std::uint64_t used = 0;
            for (std::size_t item : disc) {
                ASSERT_LE(sizes[item], 1000 - used);
                used += sizes[item];
                EXPECT_EQ(++seen[item], 1) << "item " << item;
            }
        }
    }
}

} // namespace
} // namespace lumora::solver::detail
