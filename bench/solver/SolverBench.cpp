// Timings of the solver on the benchmark sets against a DVD-R.
#include <benchmark/benchmark.h>

#include "bench/solver/DataSets.h"

namespace lumora::solver::bench {
namespace {

// Builds the benchmark sets once, on first use, and returns the one at the benchmark's range
// argument; indices 0 to 4 match the DenseRange below.
const DataSet& Set(std::int64_t index)
{
    static const std::vector<DataSet> sets = BenchmarkSets();
    return sets[static_cast<std::size_t>(index)];
}

void BM_FillOne(benchmark::State& state)
{
    const DataSet& set = Set(state.range(0));
    // Sector sizes are computed once, outside the loop, so only the solver is timed.
    const FillRequest request{set.Sectors(), kDvdSectors};
    FillResult result;
    for (auto _ : state) {
        result = FillOne(request);
        benchmark::DoNotOptimize(result.used);
    }
    state.SetLabel(std::string(1, set.name) + ": " + set.description);
    // Counters come from the last iteration's result, which is the same on every iteration because
    // the request does not change.
    state.counters["free_sectors"] = static_cast<double>(request.capacity - result.used);
    state.counters["gap_to_bound"] = static_cast<double>(result.upperBound - result.used);
    state.counters["proven"] = result.provenOptimal ? 1 : 0;
}

void BM_PlanDiscs(benchmark::State& state)
{
    const DataSet& set = Set(state.range(0));
    const PlanRequest request{set.Sectors(), kDvdSectors};
    PlanResult result;
    for (auto _ : state) {
        result = PlanDiscs(request);
        benchmark::DoNotOptimize(result.discs.data());
    }
    state.SetLabel(std::string(1, set.name) + ": " + set.description);
    state.counters["discs"] = static_cast<double>(result.discs.size());
    state.counters["lower_bound"] = static_cast<double>(result.lowerBound);
    state.counters["proven"] = result.provenMinimal ? 1 : 0;
}

// DenseRange(0, 4) runs each benchmark once per set, a to e in order.
BENCHMARK(BM_FillOne)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanDiscs)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lumora::solver::bench

BENCHMARK_MAIN();
