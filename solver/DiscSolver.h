#pragma once
// Choosing which items go on a disc. Everything is counted in whole 2048-byte
// sectors; the caller turns byte sizes into sectors with SectorsForBytes.
// Both entry points always return a valid answer: the budget only limits how
// long the solver keeps trying to prove or improve it. It is a count of search
// steps, not a time, so the same items give the same answer and the same
// verdict on a busy machine as on an idle one.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora::solver {

inline constexpr std::uint64_t kSectorBytes = 2048;

// Roughly the steps an ordinary desktop searches in a millisecond.
inline constexpr std::uint64_t kStepsPerMillisecond = 500'000;

constexpr std::uint64_t StepsForMilliseconds(std::uint64_t ms)
{
    return ms * kStepsPerMillisecond;
}

// An empty file takes no data sectors: its directory record lives in the
// file-system area, which the caller accounts for separately.
constexpr std::uint64_t SectorsForBytes(std::uint64_t bytes)
{
    return bytes / kSectorBytes + (bytes % kSectorBytes != 0 ? 1 : 0);
}

struct FillRequest {
    std::vector<std::uint64_t> sizes;      // candidate items, in sectors
    std::uint64_t capacity = 0;            // free sectors to fill
    std::uint64_t budget = StepsForMilliseconds(300); // steps for the exact search
};

struct FillResult {
    std::vector<std::size_t> chosen; // indices into sizes, ascending
    std::uint64_t used = 0;          // sum of chosen sizes, never above capacity
    std::uint64_t upperBound = 0;    // no subset can use more than this
    bool provenOptimal = false;      // used == upperBound
    bool timedOut = false;           // the budget ran out before a proof
};

// The subset with the largest sum not above capacity. Items of size 0 are
// always chosen; items larger than capacity never are.
FillResult FillOne(const FillRequest& request);

struct PlanRequest {
    std::vector<std::uint64_t> sizes;
    std::uint64_t capacity = 0;
    std::uint64_t budget = StepsForMilliseconds(2000);
};

struct PlanResult {
    std::vector<std::vector<std::size_t>> discs; // disc 1 first; indices ascending
    std::vector<std::size_t> tooLarge;            // larger than capacity, on no disc
    // No plan of the items that fit can use fewer discs than this: the best
    // of the bounds computed and of what the search ruled out. At least 1
    // when any item fits, since even items of size 0 need a disc to go on.
    std::size_t lowerBound = 0;
    // ceil(total / capacity) over the items that fit (at least 1 likewise);
    // lowerBound is never below it.
    std::size_t volumeBound = 0;
    // discs.size() == lowerBound: no plan uses fewer discs. When false, the
    // budget ran out first (or the search could not decide) and the plan may
    // or may not be minimal.
    bool provenMinimal = false;
};

// Spreads the items over as few discs as possible (never more than first
// fit decreasing needs, and the minimum whenever the search finishes within
// the budget), then fills disc 1 as fully as possible, then disc 2, and so
// on. Items of size 0 go on disc 1. Should memory run out, the result is
// empty rather than partial.
PlanResult PlanDiscs(const PlanRequest& request);

} // namespace lumora::solver
