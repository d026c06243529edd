#include "solver/DiscSolver.h"

#include <algorithm>
#include <new>

#include "solver/BinPacking.h"
#include "solver/FirstFit.h"
#include "solver/SubsetSum.h"

namespace lumora::solver {
namespace {

using detail::Deadline;
using Disc = std::vector<std::size_t>;
using detail::Packing;

constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);
// Candidate discs tried besides forcing large items; more finds fuller plans
// on small sets but costs a full fill each on large ones.
constexpr std::size_t kAlternativeLevels = 4;
constexpr std::size_t kAlternativesPerLevel = 3;
// The exact search checks whether what is left still fits only while that
// is small; each check is capped so one hard rest cannot eat the budget.
constexpr std::size_t kMaxRestForSearch = 200;
constexpr std::uint64_t kRestSearchNodes = 4000;
constexpr std::uint64_t kFirstSearchNodes = 1000;
constexpr std::size_t kDiveBreadth = 3;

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

// An equal share of the budget left for each of the discs still to fill.
Deadline Slice(Deadline deadline, std::size_t shares)
{
    return deadline.Share(1, std::max<std::size_t>(shares, 1));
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

std::uint64_t Used(const std::vector<std::uint64_t>& sizes, const Disc& disc)
{
    std::uint64_t used = 0;
    for (std::size_t item : disc) {
        used += sizes[item];
    }
    return used;
}

void AppendFullestFirst(const std::vector<std::uint64_t>& sizes, std::vector<Disc> bins, std::vector<Disc>& discs)
{
    std::vector<std::pair<std::uint64_t, std::size_t>> fullness; // (used, bin)
    for (std::size_t b = 0; b < bins.size(); ++b) {
        fullness.emplace_back(Used(sizes, bins[b]), b);
    }
    std::stable_sort(fullness.begin(), fullness.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& entry : fullness) {
        discs.push_back(std::move(bins[entry.second]));
    }
}

// Every disc but one completely full: no plan with as many discs can have
// fuller discs in any order, so the packing needs no more work.
bool FullButOne(const std::vector<std::uint64_t>& sizes, const Packing& packing, std::uint64_t capacity)
{
    std::size_t partial = 0;
    for (const auto& disc : packing) {
        partial += Used(sizes, disc) < capacity ? 1 : 0;
    }
    return partial <= 1;
}

// Each disc as full as it can be, in turn. Gives up as soon as the discs
// used plus the volume left show it cannot stay within limit discs. With
// largestFirst, each disc holds the largest item left and the fullest fill
// of the room beside it, which tends to need fewer discs than the fullest
// fills alone.
bool SequentialFills(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                     std::uint64_t capacity, std::size_t limit, Deadline deadline, std::vector<Disc>& discs,
                     bool largestFirst = false)
{
    std::vector<char> gone(sizes.size(), 0);
    std::vector<std::size_t> left = order;
    while (!left.empty()) {
        const std::size_t needed = CeilDiscs(sizes, left, capacity);
        if (discs.size() + needed > limit) {
            return false;
        }
        if (deadline.Passed()) {
            // Out of budget: one first-fit pass is cheap however many discs are left.
            auto bins = detail::FirstFit(sizes, left, capacity);
            if (discs.size() + bins.size() > limit) {
                return false;
            }
            AppendFullestFirst(sizes, std::move(bins), discs);
            return true;
        }
        const std::size_t largest = left.front();
        if (largestFirst) {
            gone[largest] = 1;
            left.erase(left.begin());
        }
        auto fill = detail::FillSubset(sizes, left, capacity - (largestFirst ? sizes[largest] : 0),
                                       Slice(deadline, needed));
        if (largestFirst) {
            fill.chosen.push_back(largest);
        }
        for (std::size_t item : fill.chosen) {
            gone[item] = 1;
        }
        discs.push_back(std::move(fill.chosen));
        left = Remaining(left, gone);
    }
    return true;
}

// Best fit decreasing within at most limit discs.
bool BestFit(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
             std::uint64_t capacity, std::size_t limit, Packing& out)
{
    Packing bins = detail::BestFitDecreasing(sizes, order, capacity);
    if (bins.size() > limit)
        return false;
    out = std::move(bins);
    return true;
}

// A packing of the items not in skip into at most limit discs, if the quick
// packings or a short exact search find one.
bool PackRest(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
              const std::vector<char>& skip, std::uint64_t capacity, std::size_t limit, Deadline deadline,
              Packing& out)
{
    const auto rest = Remaining(order, skip);
    if (detail::FirstFitCount(sizes, rest, {}, capacity, limit) <= limit) {
        out = detail::FirstFit(sizes, rest, capacity);
        return true;
    }
    if (detail::VolumeBound(sizes, rest, capacity) > limit) {
        return false;
    }
    if (BestFit(sizes, rest, capacity, limit, out)) {
        return true;
    }
    auto filled = detail::LargestFirstFills(sizes, rest, capacity, limit, deadline);
    if (!filled.empty()) {
        out = std::move(filled);
        return true;
    }
    return rest.size() <= kMaxRestForSearch &&
           detail::PackIntoBins(sizes, rest, capacity, limit, deadline, kRestSearchNodes, out) ==
               detail::SearchResult::Packed;
}

// Like SequentialFills, but a disc's contents are accepted only when the
// rest still packs into the discs left. A packing of the rest is kept at all
// times; taking its fullest disc is the fallback, so the count never grows
// beyond the packing it started from.
void GuidedFills(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                 std::uint64_t capacity, Packing packing, Deadline deadline, std::vector<Disc>& discs)
{
    std::vector<char> gone(sizes.size(), 0);
    std::vector<char> trial(sizes.size(), 0);
    for (std::vector<std::size_t> left = order; !left.empty(); left = Remaining(left, gone)) {
        if (FitsOnOne(sizes, left, capacity)) {
            discs.push_back(left);
            break;
        }
        if (deadline.Passed()) {
            AppendFullestFirst(sizes, std::move(packing), discs);
            break;
        }
        std::size_t fullest = 0;
        for (std::size_t b = 1; b < packing.size(); ++b) {
            if (Used(sizes, packing[b]) > Used(sizes, packing[fullest])) {
                fullest = b;
            }
        }
        Disc chosen = packing[fullest];
        const std::uint64_t fallbackUsed = Used(sizes, chosen);
        packing.erase(packing.begin() + static_cast<std::ptrdiff_t>(fullest));
        const std::size_t restLimit = packing.size();
        if (fallbackUsed == capacity) {
            for (std::size_t item : chosen) {
                gone[item] = 1;
            }
            discs.push_back(std::move(chosen));
            continue; // nothing fills a disc better than completely
        }

        // The largest items that fit together, as first fit would take them.
        Disc greedy;
        std::uint64_t greedyRoom = capacity;
        for (std::size_t item : left) {
            if (sizes[item] <= greedyRoom) {
                greedy.push_back(item);
                greedyRoom -= sizes[item];
            }
        }
        const auto discDeadline = Slice(deadline, restLimit + 1);
        // One candidate: the forced largest items plus an optimal fill of the
        // room they leave, optionally with one item kept out of that fill.
        enum class Outcome { Accepted, Rejected, NotFuller };
        auto attempt = [&](std::size_t forced, std::size_t banned, Disc& filled) {
            std::uint64_t room = capacity;
            std::fill(trial.begin(), trial.end(), 0);
            for (std::size_t k = 0; k < forced; ++k) {
                room -= sizes[greedy[k]];
                trial[greedy[k]] = 1;
            }
            if (banned != kNoItem) {
                trial[banned] = 1;
            }
            auto fill = detail::FillSubset(sizes, Remaining(left, trial), room, Slice(discDeadline, 2));
            if (capacity - room + fill.used <= fallbackUsed) {
                return Outcome::NotFuller;
            }
            if (banned != kNoItem) {
                trial[banned] = 0;
            }
            for (std::size_t item : fill.chosen) {
                trial[item] = 1;
            }
            for (std::size_t item : order) {
                trial[item] = trial[item] || gone[item];
            }
            filled = std::move(fill.chosen);
            Packing rest;
            if (!PackRest(sizes, order, trial, capacity, restLimit, discDeadline, rest)) {
                return Outcome::Rejected;
            }
            chosen.assign(greedy.begin(), greedy.begin() + static_cast<std::ptrdiff_t>(forced));
            chosen.insert(chosen.end(), filled.begin(), filled.end());
            packing = std::move(rest);
            return Outcome::Accepted;
        };
        // Force in more and more of the largest items; at the first levels
        // also try other fills of the same room, as equally full fills can
        // differ in what they leave behind.
        bool accepted = false;
        for (std::size_t forced = 0; forced <= greedy.size() && !accepted && !deadline.Passed();
             forced = forced < 4 ? forced + 1 : forced + forced / 2) {
            Disc filled;
            const Outcome outcome = attempt(forced, kNoItem, filled);
            accepted = outcome == Outcome::Accepted;
            if (outcome != Outcome::Rejected || forced >= kAlternativeLevels) {
                if (outcome == Outcome::NotFuller) {
                    break; // more forcing only empties the disc further
                }
                continue;
            }
            std::sort(filled.begin(), filled.end(), [&](std::size_t a, std::size_t b) { return sizes[a] < sizes[b]; });
            for (std::size_t k = 0; k < std::min(filled.size(), kAlternativesPerLevel) && !accepted; ++k) {
                if (deadline.Passed()) {
                    break;
                }
                Disc unused;
                accepted = attempt(forced, filled[k], unused) == Outcome::Accepted;
            }
        }
        for (std::size_t item : chosen) {
            gone[item] = 1;
        }
        discs.push_back(std::move(chosen));
    }
}

} // namespace

PlanResult PlanDiscs(const PlanRequest& request)
{
    try {
        detail::WorkMeter meter;
        const Deadline deadline(meter, request.budget);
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
            const std::uint64_t capacity = request.capacity;
            const auto order = detail::DecreasingOrder(sizes, items);
            Packing best = detail::FirstFit(sizes, order, capacity);
            result.volumeBound = std::max<std::size_t>(1, detail::VolumeBound(sizes, order, capacity));
            std::size_t lower = std::max(result.volumeBound, detail::StrongBound(sizes, order, capacity, best.size()));
            // Up to half the budget to settle the count; the rest orders the discs.
            const auto settled = deadline.Share(1, 2);
            if (best.size() > lower) {
                auto bestFit = detail::BestFitDecreasing(sizes, order, capacity);
                if (bestFit.size() < best.size()) {
                    best = std::move(bestFit);
                }
            }
            if (best.size() > lower) {
                auto filled = detail::LargestFirstFills(sizes, order, capacity, best.size() - 1, settled);
                if (!filled.empty()) {
                    best = std::move(filled);
                }
            }
            for (const bool largestFirst : {true, false}) {
                if (best.size() > lower) {
                    std::vector<Disc> filled;
                    const auto until = settled.Share(1, 3);
                    if (SequentialFills(sizes, order, capacity, best.size() - 1, until, filled, largestFirst)) {
                        best = std::move(filled);
                    }
                }
            }
            if (best.size() > lower) {
                const auto until = settled.Share(3, 4);
                auto relaxed = detail::PatternBound(sizes, order, capacity, until, best);
                lower = std::max(lower, relaxed.bound);
                // The relaxation's discs plus a quick packing of the rest.
                std::vector<char> placed(sizes.size(), 0);
                for (const auto& disc : relaxed.discs) {
                    for (std::size_t item : disc) {
                        placed[item] = 1;
                    }
                }
                if (!relaxed.discs.empty() && relaxed.discs.size() < best.size()) {
                    Packing rest;
                    if (PackRest(sizes, order, placed, capacity, best.size() - 1 - relaxed.discs.size(), until,
                                 rest)) {
                        relaxed.discs.insert(relaxed.discs.end(), rest.begin(), rest.end());
                        best = std::move(relaxed.discs);
                    }
                }
            }
            // Quick dives for a packing with one disc less take turns with
            // full searches at the bound, which either pack or rule it out;
            // each round doubles the nodes both may spend.
            std::uint64_t nodes = kFirstSearchNodes;
            std::size_t dived = 0; // disc count the last dive at this node limit aimed for
            while (best.size() > lower && !settled.Passed()) {
                Packing found;
                if (dived != best.size() - 1) {
                    dived = best.size() - 1;
                    const auto dive = detail::PackIntoBins(sizes, order, capacity, dived, settled, nodes, found,
                                                           kDiveBreadth);
                    if (dive == detail::SearchResult::Packed) {
                        best = std::move(found);
                        continue;
                    }
                }
                const auto proof = detail::PackIntoBins(sizes, order, capacity, lower, settled, nodes, found);
                if (proof == detail::SearchResult::Packed) {
                    best = std::move(found);
                } else if (proof == detail::SearchResult::Impossible) {
                    ++lower;
                } else {
                    nodes *= 2;
                    dived = 0;
                }
            }
            result.lowerBound = lower;
            // Half the budget left for the unconstrained fills; if they need
            // more discs, start over with the guided fills.
            const auto halfway = deadline.Share(1, 2);
            if (FullButOne(sizes, best, capacity)) {
                AppendFullestFirst(sizes, std::move(best), result.discs);
            } else if (!SequentialFills(sizes, order, capacity, best.size(), halfway, result.discs)) {
                result.discs.clear();
                GuidedFills(sizes, order, capacity, std::move(best), deadline, result.discs);
            }
            result.provenMinimal = result.discs.size() == result.lowerBound;
        } else if (!zeros.empty()) {
            result.lowerBound = 1;
            result.volumeBound = 1;
            result.provenMinimal = true;
        } else {
            result.provenMinimal = true;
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
