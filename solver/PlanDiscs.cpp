#include "solver/DiscSolver.h"

#include <algorithm>
#include <new>

#include "solver/FirstFit.h"
#include "solver/SubsetSum.h"

namespace lumora::solver {
namespace {

using detail::Clock;
using Disc = std::vector<std::size_t>;

// ceil(sum / capacity) without forming the sum, which may not fit in 64 bits.
std::size_t CeilDiscs(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& items,
                      std::uint64_t capacity)
{
    std::size_t whole = 0;
    std::uint64_t part = 0;
    for (std::size_t item : items) {
        whole += static_cast<std::size_t>(sizes[item] / capacity);
        const std::uint64_t rest = sizes[item] % capacity;
        if (rest >= capacity - part) {
            ++whole;
            part = rest - (capacity - part);
        } else {
            part += rest;
        }
    }
    return whole + (part > 0 ? 1 : 0);
}

bool FitsOnOne(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& items, std::uint64_t capacity)
{
    std::uint64_t total = 0;
    for (std::size_t item : items) {
        if (sizes[item] > capacity - total) {
            return false;
        }
        total += sizes[item];
    }
    return true;
}

// An equal share of the time left for each of the discs still to fill.
Clock::time_point Slice(Clock::time_point deadline, std::size_t shares)
{
    const auto now = Clock::now();
    if (now >= deadline) {
        return now;
    }
    return now + (deadline - now) / static_cast<long>(std::max<std::size_t>(shares, 1));
}

std::vector<std::size_t> Remaining(const std::vector<std::size_t>& order, const std::vector<char>& gone)
{
    std::vector<std::size_t> left;
    for (std::size_t item : order) {
        if (!gone[item]) {
            left.push_back(item);
        }
    }
    return left;
}

// Each disc as full as it can be, in turn. Gives up as soon as the discs
// used plus the volume left show it cannot stay within limit discs.
bool SequentialFills(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                     std::uint64_t capacity, std::size_t limit, Clock::time_point deadline, std::vector<Disc>& discs)
{
    std::vector<char> gone(sizes.size(), 0);
    std::vector<std::size_t> left = order;
    while (!left.empty()) {
        const std::size_t needed = CeilDiscs(sizes, left, capacity);
        if (discs.size() + needed > limit) {
            return false;
        }
        auto fill = detail::FillSubset(sizes, left, capacity, Slice(deadline, needed));
        for (std::size_t item : fill.chosen) {
            gone[item] = 1;
        }
        discs.push_back(std::move(fill.chosen));
        left = Remaining(left, gone);
    }
    return true;
}

// Like SequentialFills, but a disc's contents are accepted only when first
// fit decreasing still packs the rest into the discs left. Taking first fit's
// own first bin always passes (first fit on the rest then yields its
// remaining bins unchanged), so the count never exceeds first fit's.
void GuidedFills(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                 std::uint64_t capacity, std::size_t discsLeft, Clock::time_point deadline, std::vector<Disc>& discs)
{
    std::vector<char> gone(sizes.size(), 0);
    std::vector<char> trial(sizes.size(), 0);
    for (std::vector<std::size_t> left = order; !left.empty(); left = Remaining(left, gone)) {
        if (FitsOnOne(sizes, left, capacity)) {
            discs.push_back(left);
            break;
        }
        const auto bins = detail::FirstFit(sizes, left, capacity);
        const Disc& first = bins.front();
        std::uint64_t firstUsed = 0;
        for (std::size_t item : first) {
            firstUsed += sizes[item];
        }
        Disc chosen = first;
        const std::size_t restLimit = std::max<std::size_t>(discsLeft, 1) - 1;
        const auto discDeadline = Slice(deadline, discsLeft);
        // Force in more and more of first fit's largest items, then fill the rest optimally.
        for (std::size_t forced = 0; forced < first.size();
             forced = forced < 4 ? forced + 1 : forced + forced / 2) {
            if (Clock::now() >= deadline) {
                break;
            }
            std::uint64_t room = capacity;
            std::fill(trial.begin(), trial.end(), 0);
            for (std::size_t k = 0; k < forced; ++k) {
                room -= sizes[first[k]];
                trial[first[k]] = 1;
            }
            const auto others = Remaining(left, trial);
            auto fill = detail::FillSubset(sizes, others, room, Slice(discDeadline, 2));
            if (capacity - room + fill.used <= firstUsed) {
                break; // first fit's own bin is at least as full and always passes
            }
            for (std::size_t item : fill.chosen) {
                trial[item] = 1;
            }
            for (std::size_t item : order) {
                trial[item] = trial[item] || gone[item];
            }
            if (detail::FirstFitCount(sizes, order, trial, capacity, restLimit) <= restLimit) {
                chosen.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(forced));
                chosen.insert(chosen.end(), fill.chosen.begin(), fill.chosen.end());
                break;
            }
        }
        for (std::size_t item : chosen) {
            gone[item] = 1;
        }
        discs.push_back(std::move(chosen));
        discsLeft = restLimit;
    }
}

} // namespace

PlanResult PlanDiscs(const PlanRequest& request)
{
    try {
        const auto deadline = detail::DeadlineAfter(request.budget);
        const auto& sizes = request.sizes;
        PlanResult result;
        std::vector<std::size_t> zeros;
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            if (sizes[i] == 0) {
                zeros.push_back(i);
            } else if (sizes[i] <= request.capacity) {
                items.push_back(i);
            } else {
                result.tooLarge.push_back(i);
            }
        }
        if (!items.empty()) {
            result.lowerBound = std::max<std::size_t>(1, CeilDiscs(sizes, items, request.capacity));
            const auto order = detail::DecreasingOrder(sizes, items);
            const std::size_t firstFitCount = detail::FirstFitCount(sizes, order, {}, request.capacity, items.size());
            // Half the time for the unconstrained fills; if they need more
            // discs than first fit, start over with the guided fills.
            const auto halfway = Clock::now() + (deadline - Clock::now()) / 2;
            if (!SequentialFills(sizes, order, request.capacity, firstFitCount, halfway, result.discs)) {
                result.discs.clear();
                GuidedFills(sizes, order, request.capacity, firstFitCount, deadline, result.discs);
            }
        } else if (!zeros.empty()) {
            result.lowerBound = 1;
        }
        if (!zeros.empty()) {
            if (result.discs.empty()) {
                result.discs.emplace_back();
            }
            result.discs.front().insert(result.discs.front().end(), zeros.begin(), zeros.end());
        }
        for (auto& disc : result.discs) {
            std::sort(disc.begin(), disc.end());
        }
        return result;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace lumora::solver
