#include "solver/SubsetSum.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <numeric>
#include <utility>

namespace lumora::solver::detail {
namespace {

// The bitset search needs one bit and one piece index per reachable sum;
// 2^22 sectors (8 GiB) covers every DVD and CD exactly in at most 17 MB.
// Larger targets are searched on sizes scaled down to that many cells.
constexpr std::uint64_t kMaxDpCells = std::uint64_t{1} << 22;
// Meet in the middle enumerates 2^(n/2) sums per half.
constexpr std::size_t kMaxSplitItems = 36;
// Up to this many items meet in the middle is cheaper than a bitset the
// size of a disc, which the plan would otherwise build for every disc.
constexpr std::size_t kFewItems = 24;
constexpr int kMaxSwapPasses = 16;
constexpr std::uint64_t kMaxModulus = 32;
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);
constexpr std::uint64_t kMaxResidueSteps = 4096;
// Bitset words processed between two looks at the budget.
constexpr std::uint64_t kWordsPerCheck = std::uint64_t{1} << 16;

struct Sized {
    std::uint64_t size;
    std::size_t index;
};

// Greedy by decreasing size, then one-for-one swaps that close the gap. With
// many items this alone nearly always reaches a full disc.
std::uint64_t GreedyWithSwaps(const std::vector<Sized>& desc, std::uint64_t capacity, std::vector<char>& taken,
                              Deadline deadline)
{
    std::uint64_t left = capacity;
    deadline.Spend(desc.size());
    for (std::size_t k = 0; k < desc.size(); ++k) {
        if (desc[k].size <= left) {
            taken[k] = 1;
            left -= desc[k].size;
        }
    }
    std::vector<std::pair<std::uint64_t, std::size_t>> kept; // (size, position), ascending
    for (int pass = 0; left > 0 && pass < kMaxSwapPasses; ++pass) {
        if (pass > 0 && deadline.Spend(desc.size())) {
            break;
        }
        kept.clear();
        for (std::size_t k = desc.size(); k-- > 0;) {
            if (taken[k]) {
                kept.emplace_back(desc[k].size, k);
            }
        }
        std::uint64_t bestGain = 0;
        std::size_t bestAdd = 0;
        std::size_t bestDrop = 0;
        for (std::size_t k = 0; k < desc.size() && bestGain < left; ++k) {
            if (taken[k]) {
                continue;
            }
            const std::uint64_t s = desc[k].size;
            // The swapped-out item must be smaller than s but within the gap of it.
            const std::uint64_t lowest = s > left ? s - left : 1;
            auto it = std::lower_bound(kept.begin(), kept.end(), std::make_pair(lowest, std::size_t{0}));
            if (it != kept.end() && it->first < s && s - it->first > bestGain) {
                bestGain = s - it->first;
                bestAdd = k;
                bestDrop = it->second;
            }
        }
        if (bestGain == 0) {
            break;
        }
        taken[bestAdd] = 1;
        taken[bestDrop] = 0;
        left -= bestGain;
    }
    // One chosen item out, two free ones in: reaches sums that no single swap
    // can, as when one odd-sized item is all that tells two sums apart.
    std::vector<std::pair<std::uint64_t, std::size_t>> free; // (size, position), ascending
    for (int pass = 0; left > 0 && pass < kMaxSwapPasses && !deadline.Spend(desc.size()); ++pass) {
        free.clear();
        for (std::size_t k = desc.size(); k-- > 0;) {
            if (!taken[k]) {
                free.emplace_back(desc[k].size, k);
            }
        }
        std::uint64_t bestGain = 0;
        std::size_t drop = 0;
        std::size_t add1 = 0;
        std::size_t add2 = 0;
        for (std::size_t k = 0; k < desc.size() && bestGain < left; ++k) {
            if (!taken[k]) {
                continue;
            }
            const std::uint64_t limit = desc[k].size + left;
            std::size_t a = 0;
            for (; a < free.size() && free[a].first < limit && bestGain < left; ++a) {
                // The largest partner within limit; never a with itself.
                auto it =
                    std::upper_bound(free.begin(), free.end(), std::make_pair(limit - free[a].first, kNoPosition));
                if (it != free.begin() && std::prev(it) - free.begin() == static_cast<std::ptrdiff_t>(a)) {
                    --it;
                }
                if (it == free.begin()) {
                    continue;
                }
                const auto& partner = *std::prev(it);
                const std::uint64_t sum = free[a].first + partner.first;
                if (sum > desc[k].size && sum - desc[k].size > bestGain) {
                    bestGain = sum - desc[k].size;
                    drop = k;
                    add1 = free[a].second;
                    add2 = partner.second;
                }
            }
            // Each partner is a binary search.
            if (deadline.Spend(a * 8 + 1)) {
                break;
            }
        }
        if (bestGain == 0) {
            break;
        }
        taken[drop] = 0;
        taken[add1] = 1;
        taken[add2] = 1;
        left -= bestGain;
    }
    return capacity - left;
}

// A group of equal-sized items taken together; splitting each group into
// 1, 2, 4, ... items lets any count be formed from O(log count) pieces.
struct Piece {
    std::uint64_t weight;
    std::size_t first; // position in the size-sorted list
    std::size_t count;
};

struct DpOutcome {
    bool complete = false;
    std::uint64_t best = 0;
    std::vector<std::size_t> pieces;
};

// Subset sum over a bitset of reachable sums, shifted word by word. from[j]
// records the piece that first reached sum j; the piece that reached j - w
// came strictly earlier, so walking back never reuses a piece. With pieces
// heaviest first, the answer uses the largest items it can, which later
// discs would find harder to place than small ones.
template <typename Index>
bool RunBitsetDp(const std::vector<Piece>& pieces, std::uint64_t cap, Deadline deadline, DpOutcome& out)
{
    const std::size_t words = static_cast<std::size_t>(cap / 64 + 1);
    std::unique_ptr<std::uint64_t[]> bits(new (std::nothrow) std::uint64_t[words]());
    std::unique_ptr<Index[]> from(new (std::nothrow) Index[static_cast<std::size_t>(cap) + 1]);
    if (!bits || !from) {
        return false;
    }
    const std::size_t lastWord = words - 1;
    const unsigned lastBit = static_cast<unsigned>(cap % 64);
    const std::uint64_t lastMask = lastBit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << lastBit) - 1;
    const std::size_t targetWord = static_cast<std::size_t>(cap / 64);
    bits[0] = 1;
    std::uint64_t reach = 0;
    std::uint64_t work = 0;
    bool hit = false;
    std::size_t p = 0;
    for (; p < pieces.size() && !hit; ++p) {
        if (p == 0 || work >= kWordsPerCheck) {
            const bool passed = deadline.Spend(work);
            work = 0;
            if (passed) {
                break;
            }
        }
        const std::uint64_t w = pieces[p].weight;
        reach = std::min(cap, reach + w);
        const std::size_t q = static_cast<std::size_t>(w / 64);
        const unsigned r = static_cast<unsigned>(w % 64);
        const std::size_t hi = static_cast<std::size_t>(reach / 64);
        // High to low so every word reads sources not yet updated for this piece.
        for (std::size_t i = hi + 1; i-- > q;) {
            std::uint64_t v = bits[i - q] << r;
            if (r != 0 && i > q) {
                v |= bits[i - q - 1] >> (64 - r);
            }
            std::uint64_t fresh = v & ~bits[i];
            if (i == lastWord) {
                fresh &= lastMask;
            }
            if (fresh != 0) {
                bits[i] |= fresh;
                const std::size_t base = i * 64;
                do {
                    from[base + static_cast<std::size_t>(std::countr_zero(fresh))] = static_cast<Index>(p);
                    fresh &= fresh - 1;
                } while (fresh != 0);
            }
        }
        work += hi - q + 1;
        hit = (bits[targetWord] >> lastBit) & 1;
    }
    deadline.Spend(work);
    out.complete = hit || p == pieces.size();
    if (hit) {
        out.best = cap;
    } else {
        for (std::size_t i = lastWord + 1; i-- > 0;) {
            const std::uint64_t v = i == lastWord ? bits[i] & lastMask : bits[i];
            if (v != 0) {
                out.best = i * 64 + static_cast<std::uint64_t>(63 - std::countl_zero(v));
                break;
            }
        }
    }
    for (std::uint64_t j = out.best; j > 0;) {
        const std::size_t piece = from[static_cast<std::size_t>(j)];
        out.pieces.push_back(piece);
        j -= pieces[piece].weight;
    }
    return true;
}

// Exact answer for few items however large the capacity.
std::uint64_t SplitSearch(const std::vector<Sized>& desc, std::uint64_t capacity, std::vector<char>& taken)
{
    auto sums = [&](std::size_t from, std::size_t to) {
        std::vector<std::pair<std::uint64_t, std::uint32_t>> list{{0, 0}};
        for (std::size_t k = from; k < to; ++k) {
            const std::uint64_t s = desc[k].size;
            if (s > capacity) {
                continue; // the plan passes whatever is left, fitting or not
            }
            const std::size_t known = list.size();
            for (std::size_t t = 0; t < known; ++t) {
                if (list[t].first <= capacity - s) {
                    list.emplace_back(list[t].first + s, list[t].second | (std::uint32_t{1} << (k - from)));
                }
            }
        }
        std::sort(list.begin(), list.end());
        return list;
    };
    const std::size_t half = desc.size() / 2;
    const auto low = sums(0, half);
    const auto high = sums(half, desc.size());
    std::uint64_t best = 0;
    std::uint32_t bestLow = 0;
    std::uint32_t bestHigh = 0;
    std::size_t j = high.size() - 1;
    for (const auto& [sum, mask] : low) {
        while (high[j].first > capacity - sum) {
            --j; // high[0] is the empty sum, so this stops
        }
        if (sum + high[j].first > best) {
            best = sum + high[j].first;
            bestLow = mask;
            bestHigh = high[j].second;
        }
    }
    std::fill(taken.begin(), taken.end(), 0);
    for (std::size_t k = 0; k < desc.size(); ++k) {
        const std::uint32_t bit = std::uint32_t{1} << (k < half ? k : k - half);
        taken[k] = (k < half ? bestLow : bestHigh) & bit ? 1 : 0;
    }
    return best;
}

// The largest sum up to cap (in units of divisor) whose remainder modulo
// each small modulus some subset can actually have. Catches sets where
// nearly every size shares a factor, which the common divisor misses.
std::uint64_t ResidueBound(const std::vector<Sized>& desc, std::uint64_t divisor, std::uint64_t cap)
{
    // reachable[m]: bit x set when some subset sum leaves remainder x; only
    // moduli with a remainder out of reach are kept.
    std::vector<std::uint64_t> reachable(kMaxModulus + 1, 0);
    for (std::uint64_t m = 2; m <= kMaxModulus; ++m) {
        const std::uint64_t all = (std::uint64_t{1} << m) - 1;
        std::uint64_t reach = 1;
        // Usually a handful of items already reach every remainder.
        for (std::size_t k = 0; k < desc.size() && reach != all; ++k) {
            const std::uint64_t r = (desc[k].size / divisor) % m;
            if (r != 0) {
                reach |= ((reach << r) | (reach >> (m - r))) & all;
            }
        }
        reachable[m] = reach == all ? 0 : reach;
    }
    std::uint64_t x = cap;
    for (std::uint64_t step = 0; step < kMaxResidueSteps && x > 0; ++step, --x) {
        bool possible = true;
        for (std::uint64_t m = 2; m <= kMaxModulus && possible; ++m) {
            possible = reachable[m] == 0 || (reachable[m] >> (x % m) & 1);
        }
        if (possible) {
            return x;
        }
    }
    return x;
}

} // namespace

SubsetFill FillSubset(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& items,
                      std::uint64_t capacity, Deadline deadline)
{
    SubsetFill out;
    std::uint64_t total = 0;
    bool allFit = true;
    for (std::size_t item : items) {
        if (sizes[item] > capacity - total) {
            allFit = false;
            break;
        }
        total += sizes[item];
    }
    if (allFit) {
        out.chosen = items;
        out.used = total;
        out.upperBound = total;
        out.proven = true;
        return out;
    }

    // Every sum is a multiple of the common divisor, so the bound drops to the
    // last multiple below capacity and the search can run on scaled sizes.
    std::uint64_t divisor = 0;
    for (std::size_t item : items) {
        divisor = std::gcd(divisor, sizes[item]);
    }
    std::uint64_t bound = capacity - capacity % divisor;

    std::vector<Sized> desc;
    desc.reserve(items.size());
    for (std::size_t item : items) {
        desc.push_back({sizes[item], item});
    }
    std::sort(desc.begin(), desc.end(), [](const Sized& a, const Sized& b) {
        return a.size != b.size ? a.size > b.size : a.index < b.index;
    });
    std::vector<char> taken(desc.size(), 0);
    std::uint64_t best = GreedyWithSwaps(desc, capacity, taken, deadline);
    if (best < bound) {
        bound = ResidueBound(desc, divisor, bound / divisor) * divisor;
    }
    out.proven = best == bound;
    out.upperBound = bound;

    if (!out.proven && deadline.Passed()) {
        out.timedOut = true;
    } else if (!out.proven && desc.size() > kFewItems &&
               (bound / divisor <= kMaxDpCells || desc.size() > kMaxSplitItems)) {
        // Past the cells, sizes are scaled down and rounded up: a sum that
        // fits scaled fits whole, but the search no longer proves anything.
        const bool scaled = bound / divisor > kMaxDpCells;
        const std::uint64_t scale = scaled ? bound / kMaxDpCells + 1 : divisor;
        const std::uint64_t cap = bound / scale;
        std::vector<Piece> pieces;
        for (std::size_t a = 0; a < desc.size();) {
            std::size_t b = a;
            while (b < desc.size() && desc[b].size == desc[a].size) {
                ++b;
            }
            const std::uint64_t unit = desc[a].size / scale + (scaled && desc[a].size % scale != 0 ? 1 : 0);
            for (std::size_t pos = a, step = 1; pos < b; pos += step, step *= 2) {
                step = std::min(step, b - pos);
                const std::uint64_t weight = unit * step;
                if (weight <= cap) {
                    pieces.push_back({weight, pos, step});
                }
            }
            a = b;
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const Piece& x, const Piece& y) { return x.weight > y.weight; });
        DpOutcome dp;
        const bool ran = pieces.size() <= 0xFFFF ? RunBitsetDp<std::uint16_t>(pieces, cap, deadline, dp)
                                                 : RunBitsetDp<std::uint32_t>(pieces, cap, deadline, dp);
        if (ran) {
            std::uint64_t found = 0;
            for (std::size_t piece : dp.pieces) {
                found += desc[pieces[piece].first].size * pieces[piece].count;
            }
            if (found > best) {
                best = found;
                std::fill(taken.begin(), taken.end(), 0);
                for (std::size_t piece : dp.pieces) {
                    for (std::size_t k = 0; k < pieces[piece].count; ++k) {
                        taken[pieces[piece].first + k] = 1;
                    }
                }
            }
            if (!dp.complete) {
                out.timedOut = true;
            } else if (!scaled) {
                out.proven = true;
                out.upperBound = best;
            } else {
                out.proven = best == out.upperBound;
            }
        }
    } else if (!out.proven && desc.size() <= kMaxSplitItems) {
        std::vector<char> exact(desc.size(), 0);
        const std::uint64_t found = SplitSearch(desc, capacity, exact);
        if (found > best) {
            best = found;
            taken = std::move(exact);
        }
        out.proven = true;
        out.upperBound = best;
    }

    out.used = best;
    for (std::size_t k = 0; k < desc.size(); ++k) {
        if (taken[k]) {
            out.chosen.push_back(desc[k].index);
        }
    }
    return out;
}

} // namespace lumora::solver::detail
