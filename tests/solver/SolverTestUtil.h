#pragma once
// Plain reference answers the solver is checked against.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace lumora::solver::testing {

// Largest subset sum not above capacity, by trying every subset.
inline std::uint64_t BruteForceBest(const std::vector<std::uint64_t>& sizes, std::uint64_t capacity)
{
    std::uint64_t best = 0;
    const std::size_t n = sizes.size();
    for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
        std::uint64_t sum = 0;
        bool fits = true;
        for (std::size_t i = 0; i < n && fits; ++i) {
            if (mask >> i & 1) {
                fits = sizes[i] <= capacity - sum;
                sum += fits ? sizes[i] : 0;
            }
        }
        if (fits) {
            best = std::max(best, sum);
        }
    }
    return best;
}

// First fit decreasing, scanning bins one by one; only items <= capacity.
inline std::size_t NaiveFirstFitDecreasing(std::vector<std::uint64_t> sizes, std::uint64_t capacity)
{
    std::erase_if(sizes, [&](std::uint64_t s) { return s > capacity || s == 0; });
    std::sort(sizes.rbegin(), sizes.rend());
    std::vector<std::uint64_t> room;
    for (std::uint64_t s : sizes) {
        auto bin = std::find_if(room.begin(), room.end(), [&](std::uint64_t r) { return r >= s; });
        if (bin == room.end()) {
            room.push_back(capacity - s);
        } else {
            *bin -= s;
        }
    }
    return room.size();
}

// Whether the items fit into the given number of discs, by trying every
// placement (largest first, never two tries with an empty disc).
inline bool PacksExactly(std::vector<std::uint64_t> items, std::size_t discs, std::uint64_t capacity)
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

// The fewest discs that hold every item no larger than capacity; items of
// size 0 still need one disc.
inline std::size_t MinimumDiscs(const std::vector<std::uint64_t>& sizes, std::uint64_t capacity)
{
    std::vector<std::uint64_t> items;
    bool any = false;
    for (std::uint64_t s : sizes) {
        if (s <= capacity) {
            any = true;
            if (s > 0) {
                items.push_back(s);
            }
        }
    }
    if (!any) {
        return 0;
    }
    std::size_t discs = 1;
    while (!PacksExactly(items, discs, capacity)) {
        ++discs;
    }
    return discs;
}

inline std::vector<std::uint64_t> RandomSizes(std::mt19937_64& rng, std::size_t count, std::uint64_t low,
                                              std::uint64_t high)
{
    std::uniform_int_distribution<std::uint64_t> pick(low, high);
    std::vector<std::uint64_t> sizes(count);
    for (auto& s : sizes) {
        s = pick(rng);
    }
    return sizes;
}

} // namespace lumora::solver::testing
