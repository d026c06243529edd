#include <gtest/gtest.h>

#include <numeric>

#include "solver/DiscSolver.h"
#include "tests/solver/SolverTestUtil.h"

namespace lumora::solver {
namespace {

using testing::BruteForceBest;
using testing::NaiveFirstFitDecreasing;
using testing::RandomSizes;

std::uint64_t DiscUsed(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& disc)
{
    std::uint64_t used = 0;
    for (std::size_t i : disc) {
        used += sizes[i];
    }
    return used;
}

std::size_t CeilDiv(std::uint64_t total, std::uint64_t capacity)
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
            ASSERT_LE(sizes[i], request.capacity - used) << "disc " << d + 1 << " overflows";
            used += sizes[i];
            ++seen[i];
        }
    }
    std::vector<std::size_t> tooLarge;
    std::uint64_t total = 0;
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
    const std::size_t bound = anyFits ? std::max<std::size_t>(1, total == 0 ? 0 : CeilDiv(total, request.capacity)) : 0;
    EXPECT_EQ(plan.volumeBound, bound);
    EXPECT_GE(plan.lowerBound, plan.volumeBound);
    EXPECT_GE(plan.discs.size(), plan.lowerBound);
    EXPECT_EQ(plan.provenMinimal, plan.discs.size() == plan.lowerBound);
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
            const std::size_t n = std::uniform_int_distribution<std::size_t>(0, regime.maxItems)(rng);
            const PlanRequest request{RandomSizes(rng, n, regime.lowSize, regime.highSize), regime.capacity};
            const PlanResult plan = PlanDiscs(request);
            ExpectValidPlan(request, plan);
            if (NaiveFirstFitDecreasing(request.sizes, request.capacity) == plan.lowerBound) {
                EXPECT_EQ(plan.discs.size(), plan.lowerBound) << "round " << round;
            }
        }
    }
}

// Whether the items fit into the given number of discs, by trying every
// placement (largest first, never two tries with an empty disc).
bool PacksExactly(std::vector<std::uint64_t> items, std::size_t discs, std::uint64_t capacity)
{
    std::sort(items.rbegin(), items.rend());
    std::vector<std::uint64_t> room(discs, capacity);
    auto place = [&](auto& self, std::size_t k) -> bool {
        if (k == items.size()) {
            return true;
        }
        for (std::size_t d = 0; d < discs; ++d) {
            if (room[d] >= items[k]) {
                const bool wasEmpty = room[d] == capacity;
                room[d] -= items[k];
                if (self(self, k + 1)) {
                    return true;
                }
                room[d] += items[k];
                if (wasEmpty) {
                    break;
                }
            }
        }
        return false;
    };
    return place(place, 0);
}

// Some subset with the best single fill leaves a rest that fits the other discs.
bool FullestFirstDiscIsAffordable(const std::vector<std::uint64_t>& sizes, std::uint64_t capacity,
                                  std::size_t discs)
{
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
            if (plan.discs.size() != plan.lowerBound || plan.lowerBound < 2) {
                continue;
            }
            ++checked;
            if (DiscUsed(sizes, plan.discs.front()) != BruteForceBest(sizes, 100) &&
                FullestFirstDiscIsAffordable(sizes, 100, plan.discs.size())) {
                ++missed;
            }
        }
        EXPECT_GT(checked, 200);
        EXPECT_LE(missed * 100, checked);
    }
}

TEST(PlanDiscs, ZeroBudgetStillGivesAValidPlan)
{
    std::mt19937_64 rng(4);
    for (int round = 0; round < 50; ++round) {
        const PlanRequest request{RandomSizes(rng, 60, 1, 90), 100, std::chrono::milliseconds(0)};
        const PlanResult plan = PlanDiscs(request);
        ExpectValidPlan(request, plan);
    }
}

} // namespace
} // namespace lumora::solver
