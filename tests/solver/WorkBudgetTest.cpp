/*
 * Checks that the solver's budget is a count of work steps, not a span of time. A first FillSubset
 * run with the largest budget records how many steps its WorkMeter spent. Runs given that count
 * plus one, or made while BusyMachine spins on every core, must return the same fill and spend the
 * same count. A zero budget must leave the exact search out, and PlanDiscs and FillOne must not
 * change under load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "solver/DiscSolver.h"
#include "solver/SubsetSum.h"
#include "tests/solver/SolverTestUtil.h"

namespace lumora::solver {
namespace {

using testing::RandomSizes;

// Keeps every core busy while it lives, as another program would.
class BusyMachine {
public:
    BusyMachine()
    {
        // hardware_concurrency may report 0 when it cannot tell, so at least two spinning threads
        // are started.
        const unsigned count = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                // volatile keeps the compiler from removing the otherwise useless loop; a relaxed
                // load is enough because the flag is the only thing passed between threads.
                volatile std::uint64_t sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    sink = sink + 1;
            });
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;
    ~BusyMachine()
    {
        // The flag must be set before joining, or each join would wait forever on a thread that
        // never stops.
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

std::vector<std::size_t> AllOf(const std::vector<std::uint64_t>& sizes)
{
    std::vector<std::size_t> items(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i)
        items[i] = i;
    return items;
}

// Sums of these miss the capacity, and only the exact search can show by how
// little.
std::vector<std::uint64_t> OddSteps(std::size_t count)
{
    std::vector<std::uint64_t> sizes;
    // Sizes 1001, 2001, 3001 and so on. Choosing m of them sums to 1000 times their k values plus
    // m, so hitting 300,000 would need m to be a multiple of 1000; with at most 400 items no
    // non-empty choice lands on it.
    for (std::size_t k = 1; k <= count; ++k)
        sizes.push_back(1000 * k + 1);
    return sizes;
}

struct FillCase {
    const char* name;
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity;
};

std::vector<FillCase> FillCases()
{
    // A fixed seed, and a braced list evaluates its elements in order, so each case draws the same
    // sizes on every run.
    std::mt19937_64 rng(77);
    return {
        {"odd steps", OddSteps(400), 300'000},
        {"many small", RandomSizes(rng, 3000, 1, 5000), 2'298'050},
        {"few large", RandomSizes(rng, 30, 100'000, 900'000), 2'298'050},
    };
}

void ExpectSameFill(const detail::SubsetFill& a, const detail::SubsetFill& b)
{
    // The copies are sorted so the two fills compare as sets of indices, whatever order each
    // search chose them in.
    auto chosenA = a.chosen;
    auto chosenB = b.chosen;
    std::sort(chosenA.begin(), chosenA.end());
    std::sort(chosenB.begin(), chosenB.end());
    EXPECT_EQ(chosenA, chosenB);
    EXPECT_EQ(a.used, b.used);
    EXPECT_EQ(a.upperBound, b.upperBound);
    EXPECT_EQ(a.proven, b.proven);
    EXPECT_EQ(a.timedOut, b.timedOut);
}

// One step more than a search spends gives the whole answer; the work counted
// depends on the items alone, so the cut falls in the same place every time.
TEST(WorkBudget, FillStopsWhereTheCountSays)
{
    for (const FillCase& c : FillCases()) {
        SCOPED_TRACE(c.name);
        const auto items = AllOf(c.sizes);
        detail::WorkMeter ample;
        const auto full = detail::FillSubset(c.sizes, items, c.capacity, detail::Deadline(ample, detail::WorkMeter::kMost));
        EXPECT_FALSE(full.timedOut);
        ASSERT_GT(ample.spent(), 0u);

        detail::WorkMeter exact;
        // A budget one step above what the full run spent must not cut the search, and the meter
        // must end at the same count.
        const auto enough =
            detail::FillSubset(c.sizes, items, c.capacity, detail::Deadline(exact, ample.spent() + 1));
        ExpectSameFill(full, enough);
        EXPECT_EQ(exact.spent(), ample.spent());

        detail::WorkMeter again;
        // Constructed only after the measured runs, so the repeat competes with a spinning thread
        // on each core until the iteration ends.
        const BusyMachine busy;
        const auto repeated =
            detail::FillSubset(c.sizes, items, c.capacity, detail::Deadline(again, ample.spent() + 1));
        ExpectSameFill(full, repeated);
        EXPECT_EQ(again.spent(), ample.spent());
    }
}

TEST(WorkBudget, NoBudgetLeavesTheExactSearchOut)
{
    const auto sizes = OddSteps(400);
    detail::WorkMeter ample;
    const auto full = detail::FillSubset(sizes, AllOf(sizes), 300'000, detail::Deadline(ample, detail::WorkMeter::kMost));
    ASSERT_TRUE(full.proven);
    detail::WorkMeter none;
    const auto hurried = detail::FillSubset(sizes, AllOf(sizes), 300'000, detail::Deadline(none, 0));
    EXPECT_TRUE(hurried.timedOut);
    EXPECT_FALSE(hurried.proven);
    // Without the exact search the fill stops short of the best sum the full search found.
    EXPECT_LT(hurried.used, full.used);
}

// Plans whose search the budget cuts short come out the same on a busy
// machine as on an idle one.
TEST(WorkBudget, CutShortPlansDoNotDependOnTheMachine)
{
    std::mt19937_64 rng(5);
    const struct {
        const char* name;
        std::vector<std::uint64_t> sizes;
        std::uint64_t budget;
    } cases[] = {
        {"fifth to half, small budget", RandomSizes(rng, 100, 459'699, 1'149'248), StepsForMilliseconds(20)},
        {"fifth to half, no budget", RandomSizes(rng, 100, 459'699, 1'149'248), 0},
        {"many small", RandomSizes(rng, 4000, 1, 20'000), StepsForMilliseconds(5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlanRequest request{c.sizes, 2'298'496, c.budget};
        const FillRequest fill{c.sizes, 2'298'496, c.budget};
        const PlanResult idle = PlanDiscs(request);
        const FillResult fillIdle = FillOne(fill);
        ASSERT_FALSE(idle.discs.empty());
        // The idle results are taken before the load starts; everything compared afterwards comes
        // from runs made under it.
        const BusyMachine busy;
        const PlanResult loaded = PlanDiscs(request);
        const FillResult fillLoaded = FillOne(fill);
        EXPECT_EQ(idle.discs, loaded.discs);
        EXPECT_EQ(idle.lowerBound, loaded.lowerBound);
        EXPECT_EQ(idle.provenMinimal, loaded.provenMinimal);
        EXPECT_EQ(fillIdle.chosen, fillLoaded.chosen);
        EXPECT_EQ(fillIdle.upperBound, fillLoaded.upperBound);
        EXPECT_EQ(fillIdle.timedOut, fillLoaded.timedOut);
    }
}

} // namespace
} // namespace lumora::solver
