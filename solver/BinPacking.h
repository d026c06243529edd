#pragma once
// How many discs a set of items needs: lower bounds, quick packings and an
// exact search that closes the gap between them. Shared by PlanDiscs.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "solver/SubsetSum.h"

namespace lumora::solver::detail {

using Packing = std::vector<std::vector<std::size_t>>;

// In every function below, order lists distinct indices into sizes, largest
// size first, each with 0 < size <= capacity.

// ceil(total / capacity); totals may exceed 64 bits.
std::size_t VolumeBound(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                        std::uint64_t capacity);

// The best of the volume bound, the Martello-Toth bound and bounds from
// dual feasible functions. Stops early once it reaches enough, since no
// packing can use fewer bins than one already found.
std::size_t StrongBound(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                        std::uint64_t capacity, std::size_t enough);

Packing BestFitDecreasing(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          std::uint64_t capacity);

// Each bin gets the largest item left plus the fullest fill of its room that
// a few rounds of swaps find. Returns an empty packing once more than limit
// bins would be needed or the deadline passes.
Packing LargestFirstFills(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          std::uint64_t capacity, std::size_t limit, Deadline deadline);

enum class SearchResult { Packed, Impossible, GaveUp };

// Exact search for a packing into at most bins bins: Packed with the packing
// in out, Impossible once every way has been ruled out, GaveUp when the
// deadline or the node limit came first. A breadth above 0 tries only that
// many of the fullest ways to complete each bin: a quick dive for a better
// packing that can no longer rule anything out.
SearchResult PackIntoBins(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          std::uint64_t capacity, std::size_t bins, Deadline deadline,
                          std::uint64_t nodeLimit, Packing& out, std::size_t breadth = 0);

} // namespace lumora::solver::detail

namespace lumora::solver::detail {

struct PatternOutcome {
    std::size_t bound = 0; // 0 when the relaxation was not tried
    // Whole discs the relaxation's solution uses at least once each, as
    // items; the items on none of them are left for other packings.
    Packing discs;
};

// A lower bound from the linear relaxation over whole-disc patterns, solved
// by column generation until the deadline. Much stronger than the bounds
// above when items are large (a few per disc), but costly with many
// distinct sizes.
// The discs of start, a packing of the same items, seed the patterns.
PatternOutcome PatternBound(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                            std::uint64_t capacity, Deadline deadline, const Packing& start = {});

} // namespace lumora::solver::detail
