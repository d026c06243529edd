/*
 * Pins down the first-fit helpers on hand-traced cases and random sets. It covers
 * DecreasingOrder's tie rule, FirstFit's choice of bin, and agreement with the naive first fit
 * decreasing. It also covers FirstFitCount's skip list and limit, and the property that removing
 * the first bin's items leaves the other bins unchanged.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "solver/FirstFit.h"
#include "tests/solver/SolverTestUtil.h"

namespace lumora::solver::detail {
namespace {

using lumora::solver::testing::NaiveFirstFitDecreasing;
using lumora::solver::testing::RandomSizes;

TEST(FirstFit, DecreasingOrderBreaksTiesByIndex)
{
    const std::vector<std::uint64_t> sizes{3, 5, 3, 9, 5};
    // Sizes 9, 5, 5, 3, 3 give indices 3, 1, 4, 0, 2; only the listed indices are sorted, so {2,
    // 0}, both of size 3, becomes {0, 2}.
    EXPECT_EQ(DecreasingOrder(sizes, {0, 1, 2, 3, 4}), (std::vector<std::size_t>{3, 1, 4, 0, 2}));
    EXPECT_EQ(DecreasingOrder(sizes, {2, 0}), (std::vector<std::size_t>{0, 2}));
}

TEST(FirstFit, PlacesEachItemInTheFirstBinWithRoom)
{
    const std::vector<std::uint64_t> sizes{6, 5, 4, 3, 2, 2};
    const auto bins = FirstFit(sizes, {0, 1, 2, 3, 4, 5}, 10);
    // Trace: 6 opens bin 0, 5 does not fit beside it and opens bin 1, 4 brings bin 0 to 10, 3 and
    // 2 bring bin 1 to 10, and the last 2 opens bin 2.
    EXPECT_EQ(bins, (std::vector<std::vector<std::size_t>>{{0, 2}, {1, 3, 4}, {5}}));
}

TEST(FirstFit, MatchesAPlainScanOnRandomSets)
{
    std::mt19937_64 rng(17);
    for (int round = 0; round < 300; ++round) {
        // round % 50 cycles the item count through 0 to 49, so the empty input is covered too.
        const auto sizes = RandomSizes(rng, round % 50, 1, 100);
        std::vector<std::size_t> all(sizes.size());
        std::iota(all.begin(), all.end(), 0);
        const auto order = DecreasingOrder(sizes, all);
        const auto bins = FirstFit(sizes, order, 100);
        EXPECT_EQ(bins.size(), NaiveFirstFitDecreasing(sizes, 100));
        std::size_t placed = 0;
        for (const auto& bin : bins) {
            std::uint64_t used = 0;
            for (std::size_t i : bin) {
                used += sizes[i];
            }
            EXPECT_LE(used, 100u);
            placed += bin.size();
        }
        EXPECT_EQ(placed, sizes.size());
        // An empty skip list with a limit of n must count the same bins as the full packing.
        EXPECT_EQ(FirstFitCount(sizes, order, {}, 100, sizes.size()), bins.size());
    }
}

TEST(FirstFit, CountSkipsItemsAndStopsAtTheLimit)
{
    const std::vector<std::uint64_t> sizes{60, 60, 60, 30};
    const std::vector<std::size_t> order{0, 1, 2, 3};
    EXPECT_EQ(FirstFitCount(sizes, order, {}, 100, 4), 3u);
    EXPECT_EQ(FirstFitCount(sizes, order, {}, 100, 2), 3u); // limit + 1: more than 2 needed
    // Skipping items 0 and 2 leaves 60 and 30, which share one bin; skipping every item leaves no
    // bins.
    EXPECT_EQ(FirstFitCount(sizes, order, {1, 0, 1, 0}, 100, 4), 1u);
    EXPECT_EQ(FirstFitCount(sizes, order, {1, 1, 1, 1}, 100, 4), 0u);
}

// Removing first fit's first bin leaves exactly its other bins; the plan
// relies on this to never need more discs than first fit decreasing.
TEST(FirstFit, DroppingTheFirstBinLeavesTheOtherBins)
{
    std::mt19937_64 rng(23);
    for (int round = 0; round < 200; ++round) {
        const auto sizes = RandomSizes(rng, 30, 1, 100);
        std::vector<std::size_t> all(sizes.size());
        std::iota(all.begin(), all.end(), 0);
        const auto order = DecreasingOrder(sizes, all);
        const auto bins = FirstFit(sizes, order, 100);
        std::vector<std::size_t> rest;
        std::vector<char> inFirst(sizes.size(), 0);
        for (std::size_t i : bins.front()) {
            inFirst[i] = 1;
        }
        for (std::size_t i : order) {
            if (!inFirst[i]) {
                rest.push_back(i);
            }
        }
        const auto after = FirstFit(sizes, rest, 100);
        // Each remaining bin must come out with the same items in the same order.
        EXPECT_EQ(after, std::vector<std::vector<std::size_t>>(bins.begin() + 1, bins.end()));
    }
}

} // namespace
} // namespace lumora::solver::detail
