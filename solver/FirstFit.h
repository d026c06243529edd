#pragma once
// First fit over a fixed item order. With the order from DecreasingOrder this
// is first fit decreasing, the yardstick for the number of discs.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumora::solver::detail {

// Largest first; equal sizes by ascending index, so results are repeatable.
std::vector<std::size_t> DecreasingOrder(const std::vector<std::uint64_t>& sizes, std::vector<std::size_t> items);

// Every item in order must be <= capacity. Bins list items in placement order.
std::vector<std::vector<std::size_t>> FirstFit(const std::vector<std::uint64_t>& sizes,
                                               const std::vector<std::size_t>& order, std::uint64_t capacity);

// Bins first fit needs for the items of order whose skip flag (by item index)
// is not set; stops early and returns limit + 1 once more than limit are needed.
std::size_t FirstFitCount(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          const std::vector<char>& skip, std::uint64_t capacity, std::size_t limit);

} // namespace lumora::solver::detail
