#pragma once
// Single-disc fill on a subset of items, shared by FillOne and PlanDiscs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora::solver::detail {

using Clock = std::chrono::steady_clock;

// Turns a budget into a deadline without overflowing the clock.
Clock::time_point DeadlineAfter(std::chrono::milliseconds budget);

struct SubsetFill {
    std::vector<std::size_t> chosen; // indices into sizes, in no particular order
    std::uint64_t used = 0;
    std::uint64_t upperBound = 0;
    bool proven = false;
    bool timedOut = false;
};

// items: distinct indices into sizes with size > 0; those larger than
// capacity are never chosen.
SubsetFill FillSubset(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& items,
                      std::uint64_t capacity, Clock::time_point deadline);

} // namespace lumora::solver::detail
