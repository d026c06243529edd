// What one settings round costs: the program does Create+Set+Close of the same
// key for every check-box change, usually with the value it already has.
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Benchmarks the registry layer's create-set-close round on one key against a throwaway store. It
// times four cases: a round that rewrites the value the key already holds, the same round with the
// commit counter taken away, a plain open-query-close read, and a round that changes the value
// every time. TempStore points the registry at a new database under /tmp for the life of one
// benchmark, then resets the path and deletes the folder, so each benchmark starts on its own
// store. The two unchanged-value benchmarks report the write transactions committed during the
// timed loop as a "writes" counter.
class TempStore {
public:
    TempStore()
    {
        char pattern[] = "/tmp/lumora-registry-bench-XXXXXX";
        // mkdtemp fills in the X's of pattern in place, so on success pattern names the new
        // folder.
        dir_ = mkdtemp(pattern) ? pattern : "/tmp";
        RegistrySetStorePath(path());
    }
    ~TempStore()
    {
        // The store path is reset before the folder is deleted. The error_code overload of
        // remove_all reports failure in ec instead of throwing, so the destructor does not throw.
        RegistrySetStorePath({});
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path() const { return dir_ + "/registry.db"; }

private:
    std::string dir_;
};

constexpr const char* kKey = "Software\\Lumora\\Options";

// One settings round as the program does it: create or open the key, write SelectAll as a
// REG_DWORD, close. Returns the create error if the key cannot be had, else the set result; the
// key is closed even when the set fails.
LONG round(DWORD value)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, &disposition);
    if (rc != ERROR_SUCCESS) return rc;
    rc = RegSetValueExA(key, "SelectAll", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return rc;
}

void BM_UnchangedRound(benchmark::State& state)
{
    TempStore store;
    // Seeds the key with 1 before timing, so every timed round writes a value the key already
    // holds and the first creation is not counted.
    round(1);
    const auto before = RegistryGetStats().writeTransactions;
    for (auto _ : state) benchmark::DoNotOptimize(round(1));
    // The difference is the number of write transactions the timed loop committed, which shows
    // whether rounds with an unchanged value skip the commit.
    state.counters["writes"] = static_cast<double>(RegistryGetStats().writeTransactions - before);
}
BENCHMARK(BM_UnchangedRound)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// The same when the commit counter cannot be had, so every call asks SQLite
// (a read transaction each): what the counter saves.
void BM_UnchangedRoundAskingSqlite(benchmark::State& state)
{
    TempStore store;
    // Occupies the counter's path with a directory before any round runs; that is how this
    // benchmark takes the counter away.
    std::filesystem::create_directory(lumora::registry::CommitCounterPath(store.path()));
    round(1);
    const auto before = RegistryGetStats().writeTransactions;
    for (auto _ : state) benchmark::DoNotOptimize(round(1));
    state.counters["writes"] = static_cast<double>(RegistryGetStats().writeTransactions - before);
}
BENCHMARK(BM_UnchangedRoundAskingSqlite)->Iterations(20000)->Unit(benchmark::kMicrosecond);

void BM_ReadRound(benchmark::State& state)
{
    TempStore store;
    round(1);
    for (auto _ : state) {
        HKEY key = nullptr;
        // Return codes are not checked, because the key and value already exist from the seed
        // round before the loop.
        RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key);
        DWORD value = 0, size = sizeof value, type = 0;
        benchmark::DoNotOptimize(
            RegQueryValueExA(key, "SelectAll", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size));
        RegCloseKey(key);
    }
}
BENCHMARK(BM_ReadRound)->Iterations(100000)->Unit(benchmark::kMicrosecond);

// Each round commits: what a real change costs.
void BM_ChangedRound(benchmark::State& state)
{
    TempStore store;
    DWORD value = 0;
    // ++value makes every round write a value different from the last one, starting at 1 in a
    // fresh store, so each round is a real change.
    for (auto _ : state) benchmark::DoNotOptimize(round(++value));
}
BENCHMARK(BM_ChangedRound)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
