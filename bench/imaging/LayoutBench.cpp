// Time to count an image: the exact layout through libisofs against the
// bound a filler can add up, per set size.
#include <benchmark/benchmark.h>

#include "bench/imaging/SyntheticSets.h"

namespace {

using namespace lumora::imaging;

void Exact(benchmark::State& state)
{
    auto set = imaging_bench::JapaneseSet(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageSectorsFor(set.entries));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Bound(benchmark::State& state)
{
    auto set = imaging_bench::JapaneseSet(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageSectorsBound(set.entries));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What a filler pays per candidate once costs are known: one addition.
void AddCost(benchmark::State& state)
{
    auto set = imaging_bench::JapaneseSet(static_cast<std::size_t>(state.range(0)));
    std::vector<FileCost> costs;
    for (const auto& entry : set.entries)
        costs.push_back(CostOf(entry.name, entry.size));
    for (auto _ : state) {
        FileCost total;
        for (const FileCost& cost : costs)
            total += cost;
        benchmark::DoNotOptimize(FileSystemSectorsBound(total));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(Exact)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(Bound)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddCost)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
