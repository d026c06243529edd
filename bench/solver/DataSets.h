/*
 * Defines the file sets that the solver benchmarks share. Each DataSet holds a letter, a
 * description and its file sizes in bytes, and Sectors converts them to the whole sectors the
 * solver packs. LogUniformBytes draws each size as the exponential of a uniform draw between the
 * logarithms of the bounds, from a seeded mt19937_64. BenchmarkSets builds the five sets, a to e,
 * anew on every call.
 */
#pragma once
// The benchmark's file sets: sizes drawn log-uniformly with fixed seeds, so
// every run and every tool sees the same files.
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "solver/DiscSolver.h"

namespace lumora::solver::bench {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;
inline constexpr std::uint64_t kGiB = 1024 * kMiB;
inline constexpr std::uint64_t kDvdBytes = 4596100 * kKiB; // DVD-R
// Whole sectors in the DVD-R's byte size, rounded down by integer division.
inline constexpr std::uint64_t kDvdSectors = kDvdBytes / kSectorBytes;

struct DataSet {
    char name;
    std::string description;
    std::vector<std::uint64_t> bytes;

    std::vector<std::uint64_t> Sectors() const
    {
        std::vector<std::uint64_t> sectors;
        sectors.reserve(bytes.size());
        for (std::uint64_t b : bytes) {
            sectors.push_back(SectorsForBytes(b));
        }
        return sectors;
    }
};

inline std::vector<std::uint64_t> LogUniformBytes(std::size_t count, std::uint64_t low, std::uint64_t high,
                                                  std::uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> exponent(std::log(static_cast<double>(low)),
                                                    std::log(static_cast<double>(high)));
    std::vector<std::uint64_t> bytes(count);
    for (auto& b : bytes) {
        // The exponent lies between log low and log high, so after rounding to the nearest byte
        // each size stays within the bounds, up to that rounding.
        b = static_cast<std::uint64_t>(std::llround(std::exp(exponent(rng))));
    }
    return bytes;
}

inline std::vector<DataSet> BenchmarkSets()
{
    return {
        {'a', "300 files, 1 MB - 1.5 GB", LogUniformBytes(300, 1 * kMiB, 1536 * kMiB, 1)},
        {'b', "2,000 files, 100 KB - 50 MB", LogUniformBytes(2000, 100 * kKiB, 50 * kMiB, 2)},
        {'c', "40 files, 200 MB - 2 GB", LogUniformBytes(40, 200 * kMiB, 2 * kGiB, 3)},
        {'d', "100,000 files, 1 KB - 1 MB", LogUniformBytes(100000, 1 * kKiB, 1 * kMiB, 4)},
        // Few large files: no subset fills the disc, so the optimum must be proven.
        {'e', "12 files, 700 MB - 2 GB", LogUniformBytes(12, 700 * kMiB, 2 * kGiB, 5)},
    };
}

} // namespace lumora::solver::bench
