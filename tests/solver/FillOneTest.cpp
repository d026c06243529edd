#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "solver/DiscSolver.h"
#include "tests/solver/SolverTestUtil.h"

namespace lumora::solver {
namespace {

using testing::BruteForceBest;
using testing::RandomSizes;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// What must hold for any answer, proven or not.
void ExpectWellFormed(const FillRequest& request, const FillResult& result)
{
    ASSERT_TRUE(std::is_sorted(result.chosen.begin(), result.chosen.end()));
    ASSERT_EQ(std::set<std::size_t>(result.chosen.begin(), result.chosen.end()).size(), result.chosen.size());
    std::uint64_t sum = 0;
    std::set<std::size_t> chosen(result.chosen.begin(), result.chosen.end());
    for (std::size_t i = 0; i < request.sizes.size(); ++i) {
        if (request.sizes[i] == 0) {
            EXPECT_TRUE(chosen.count(i)) << "empty item " << i << " left out";
        }
        if (request.sizes[i] > request.capacity) {
            EXPECT_FALSE(chosen.count(i)) << "item " << i << " cannot fit";
        }
    }
    for (std::size_t i : result.chosen) {
        ASSERT_LT(i, request.sizes.size());
        ASSERT_LE(request.sizes[i], request.capacity - sum);
        sum += request.sizes[i];
    }
    EXPECT_EQ(sum, result.used);
    EXPECT_LE(result.used, request.capacity);
    EXPECT_LE(result.used, result.upperBound);
    EXPECT_LE(result.upperBound, request.capacity);
    EXPECT_EQ(result.provenOptimal, result.used == result.upperBound);
}

struct FixedCase {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity;
    std::vector<std::size_t> chosen;
    std::uint64_t used;
};

TEST(FillOne, FixedCases)
{
    const FixedCase cases[] = {
        {"empty input", {}, 100, {}, 0},
        {"zero capacity keeps only empty items", {0, 5, 0, 1}, 0, {0, 2}, 0},
        {"everything fits", {3, 4, 5}, 20, {0, 1, 2}, 12},
        {"only items larger than the disc", {50, 60}, 10, {}, 0},
        {"greedy would take the 6", {6, 5, 5}, 10, {1, 2}, 10},
        {"exact fill from the small ones", {8, 6, 5, 4}, 15, {1, 2, 3}, 15},
        {"too large item next to a fitting one", {11, 10}, 10, {1}, 10},
        {"only even sums", {4, 6, 10}, 13, {}, 10},
        {"single item exactly the capacity", {7}, 7, {0}, 7},
        {"empty items alongside a full fill", {0, 9, 1, 0}, 10, {0, 1, 2, 3}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FillRequest request{c.sizes, c.capacity};
        const FillResult result = FillOne(request);
        ExpectWellFormed(request, result);
        EXPECT_EQ(result.used, c.used);
        EXPECT_TRUE(result.provenOptimal);
        EXPECT_EQ(result.upperBound, c.used);
        EXPECT_FALSE(result.timedOut);
        if (c.name != std::string("only even sums")) { // several subsets reach 10 there
            EXPECT_EQ(result.chosen, c.chosen);
        }
    }
}

struct RandomRegime {
    const char* name;
    std::size_t maxItems;
    std::uint64_t lowSize;
    std::uint64_t highSize;
    std::uint64_t lowCapacity;
    std::uint64_t highCapacity;
    std::uint64_t multiple; // sizes scaled by this, so they share a divisor
    int rounds;
};

// Each regime steers the solver onto a different exact method: the bitset
// search (small capacity, with or without duplicates or a common divisor)
// and meet in the middle (capacity beyond the bitset's reach).
TEST(FillOne, MatchesBruteForceOnRandomSets)
{
    const RandomRegime regimes[] = {
        {"small sizes", 14, 1, 100, 1, 400, 1, 300},
        {"many duplicates", 16, 1, 4, 1, 30, 1, 200},
        {"shared divisor", 14, 1, 40, 1, 500, 6, 200},
        {"sizes near the capacity", 12, 50, 100, 60, 150, 1, 200},
        {"huge capacity", 16, std::uint64_t{1} << 40, std::uint64_t{1} << 41, std::uint64_t{1} << 41,
         std::uint64_t{1} << 43, 1, 150},
        {"sums past 64 bits", 10, std::uint64_t{1} << 61, std::uint64_t{1} << 63, kMax - 1000, kMax, 1, 100},
    };
    std::mt19937_64 rng(20240611);
    for (const auto& regime : regimes) {
        SCOPED_TRACE(regime.name);
        for (int round = 0; round < regime.rounds; ++round) {
            const std::size_t n = std::uniform_int_distribution<std::size_t>(1, regime.maxItems)(rng);
            auto sizes = RandomSizes(rng, n, regime.lowSize, regime.highSize);
            for (auto& s : sizes) {
                s *= regime.multiple;
            }
            const std::uint64_t capacity =
                std::uniform_int_distribution<std::uint64_t>(regime.lowCapacity, regime.highCapacity)(rng);
            const FillRequest request{sizes, capacity};
            const FillResult result = FillOne(request);
            ExpectWellFormed(request, result);
            const std::uint64_t best = BruteForceBest(sizes, capacity);
            ASSERT_EQ(result.used, best) << "round " << round << " capacity " << capacity;
            EXPECT_TRUE(result.provenOptimal);
        }
    }
}

TEST(FillOne, EmptyAndOversizedItemsMixedIn)
{
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200; ++round) {
        auto sizes = RandomSizes(rng, 12, 0, 60);
        for (std::size_t i = 0; i < sizes.size(); i += 3) {
            sizes[i] = 0;
        }
        const FillRequest request{sizes, 40};
        const FillResult result = FillOne(request);
        ExpectWellFormed(request, result);
        EXPECT_EQ(result.used, BruteForceBest(sizes, 40));
    }
}

TEST(FillOne, ManySmallItemsFillADvdCompletely)
{
    std::mt19937_64 rng(11);
    const FillRequest request{RandomSizes(rng, 20000, 1, 512), 2298050};
    const FillResult result = FillOne(request);
    ExpectWellFormed(request, result);
    EXPECT_EQ(result.used, request.capacity);
    EXPECT_TRUE(result.provenOptimal);
}

// Sizes that all but share a factor: some remainders modulo the factor are
// out of reach, and the bound must know it without being wrong.
TEST(FillOne, SizesThatNearlyShareAFactor)
{
    std::mt19937_64 rng(41);
    for (std::uint64_t factor : {2, 3, 5, 12}) {
        SCOPED_TRACE(factor);
        for (int round = 0; round < 150; ++round) {
            auto sizes = RandomSizes(rng, 12, 1, 40);
            for (auto& s : sizes) {
                s *= factor;
            }
            const std::size_t odd = std::uniform_int_distribution<std::size_t>(0, 2)(rng);
            for (std::size_t k = 0; k < odd; ++k) {
                sizes[k] += std::uniform_int_distribution<std::uint64_t>(1, factor - 1)(rng);
            }
            const std::uint64_t capacity = std::uniform_int_distribution<std::uint64_t>(1, 300)(rng);
            const std::uint64_t best = BruteForceBest(sizes, capacity);
            const FillRequest request{sizes, capacity};
            const FillResult result = FillOne(request);
            ExpectWellFormed(request, result);
            ASSERT_EQ(result.used, best) << "round " << round;
            EXPECT_TRUE(result.provenOptimal) << "round " << round;
            // Without time only the bounds speak, and they must still hold.
            const FillRequest hurried{sizes, capacity, 0};
            const FillResult quick = FillOne(hurried);
            ExpectWellFormed(hurried, quick);
            EXPECT_GE(quick.upperBound, best) << "round " << round;
        }
    }
}

// Thousands of sizes that are multiples of 3 and one that is not, against a
// capacity of remainder 2: the capacity is out of reach, one sector below
// it is reachable only with that one item, and the fill must find and
// prove that.
TEST(FillOne, OneOddItemAmongManyIsFoundAndProven)
{
    std::mt19937_64 rng(13);
    const std::uint64_t capacity = 2298497; // remainder 2 modulo 3
    for (int round = 0; round < 3; ++round) {
        auto sizes = RandomSizes(rng, 5000, 100 * 512 / 3, 300 * 512 / 3);
        for (auto& s : sizes) {
            s *= 3;
        }
        // Some items plus the odd one sum to capacity - 1.
        std::uint64_t sum = 0;
        std::size_t k = 1;
        while (sum + sizes[k] + 160000 < capacity) {
            sum += sizes[k++];
        }
        sizes[0] = capacity - 1 - sum;
        ASSERT_EQ(sizes[0] % 3, 1u);
        // The remainders alone rule out the capacity, with no time to search.
        const FillRequest hurried{sizes, capacity, 0};
        EXPECT_EQ(FillOne(hurried).upperBound, capacity - 1) << "round " << round;
        const FillRequest request{sizes, capacity, StepsForMilliseconds(30'000)};
        const FillResult result = FillOne(request);
        ExpectWellFormed(request, result);
        EXPECT_EQ(result.used, capacity - 1) << "round " << round;
        EXPECT_TRUE(result.provenOptimal) << "round " << round;
    }
}

TEST(FillOne, MidSizedSetIsProvenByTheExactSearch)
{
    // Sums of m items are 1000 * k + m, so the capacity itself is out of
    // reach and the optimum has to be proven rather than hit.
    std::mt19937_64 rng(3);
    auto sizes = RandomSizes(rng, 40, 300, 600);
    for (auto& s : sizes) {
        s = s * 1000 + 1;
    }
    const FillRequest request{sizes, 2'999'999, StepsForMilliseconds(60'000)};
    const FillResult result = FillOne(request);
    ExpectWellFormed(request, result);
    EXPECT_TRUE(result.provenOptimal);
    EXPECT_FALSE(result.timedOut);
    // Reference: which (item count, sum of k) pairs are reachable.
    const std::size_t maxCount = 10;
    const std::size_t maxK = 3000;
    std::vector<std::vector<char>> reach(maxCount + 1, std::vector<char>(maxK + 1, 0));
    reach[0][0] = 1;
    for (std::uint64_t s : sizes) {
        const std::size_t k = static_cast<std::size_t>(s / 1000);
        for (std::size_t m = maxCount; m-- > 0;) {
            for (std::size_t total = maxK - k + 1; total-- > 0;) {
                reach[m + 1][total + k] = reach[m + 1][total + k] || reach[m][total];
            }
        }
    }
    std::uint64_t best = 0;
    for (std::size_t m = 0; m <= maxCount; ++m) {
        for (std::size_t total = 0; total <= maxK; ++total) {
            const std::uint64_t sum = 1000 * total + m;
            if (reach[m][total] && sum <= request.capacity) {
                best = std::max(best, sum);
            }
        }
    }
    EXPECT_EQ(result.used, best);
    EXPECT_LT(result.used, request.capacity);
}

TEST(FillOne, ZeroBudgetStillAnswersButClaimsNoProof)
{
    std::mt19937_64 rng(3);
    auto sizes = RandomSizes(rng, 40, 300, 600);
    for (auto& s : sizes) {
        s = s * 1000 + 1;
    }
    const FillRequest request{sizes, 2'999'999, 0};
    const FillResult result = FillOne(request);
    ExpectWellFormed(request, result);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.provenOptimal);
    EXPECT_EQ(result.upperBound, request.capacity);
    EXPECT_GT(result.used, request.capacity / 2);
}

TEST(FillOne, CapacityBeyondTheExactMethodsStillGivesAValidFill)
{
    std::mt19937_64 rng(5);
    auto sizes = RandomSizes(rng, 200, std::uint64_t{1} << 36, std::uint64_t{1} << 38);
    for (auto& s : sizes) {
        s |= 1; // keeps the common divisor at 1 so there is no easy bound
    }
    const FillRequest request{sizes, std::uint64_t{1} << 40};
    const FillResult result = FillOne(request);
    ExpectWellFormed(request, result);
    EXPECT_GT(result.used, request.capacity - (std::uint64_t{1} << 36));
}

TEST(FillOne, TargetsPastTheBitsetAreSearchedOnScaledSizesWithinTheTarget)
{
    // Sums of m items are 20000 * k + m: the quick fills stop far from the
    // target, and the target, 60 million sectors, is past the bitset's cells.
    // The search on sizes scaled down and rounded up still finds a fill
    // within one step of the structure, and never one over the target.
    std::mt19937_64 rng(3);
    for (int round = 0; round < 3; ++round) {
        auto sizes = RandomSizes(rng, 40, 300, 600);
        for (auto& s : sizes) {
            s = s * 20000 + 1;
        }
        const FillRequest request{sizes, 59'999'999, StepsForMilliseconds(30'000)};
        const FillResult result = FillOne(request);
        ExpectWellFormed(request, result);
        EXPECT_GE(result.used, request.capacity - 20000) << "round " << round;
    }
}

TEST(FillOne, SectorCountOfFiles)
{
    EXPECT_EQ(SectorsForBytes(0), 0u);
    EXPECT_EQ(SectorsForBytes(1), 1u);
    EXPECT_EQ(SectorsForBytes(2048), 1u);
    EXPECT_EQ(SectorsForBytes(2049), 2u);
    EXPECT_EQ(SectorsForBytes(4706406400), 2298050u);
    EXPECT_EQ(SectorsForBytes(kMax), kMax / 2048 + 1);
}

} // namespace
} // namespace lumora::solver
