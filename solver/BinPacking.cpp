#include "solver/BinPacking.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>

namespace lumora::solver::detail {
namespace {

// Sums of sizes reach past 64 bits when the capacity is near 2^63.
__extension__ using Wide = unsigned __int128;

constexpr std::size_t kMaxBoundEvaluations = 8'000'000; // item visits spent on dual feasible functions
constexpr std::uint64_t kMaxDualK = 12;
// The exact search branches over sets of equal sizes; beyond this many
// distinct sizes a single bin has too many completions to list.
constexpr std::size_t kMaxSearchGroups = 2000;
constexpr std::size_t kMaxCompletions = 20000;
// Budget steps charged for the work of a search node, of one fill tried while
// completing a bin and of one bin of the quick fills, about in proportion to
// what each takes.
constexpr std::uint64_t kStepsPerNode = 200;
constexpr std::uint64_t kStepsPerFill = 10;
constexpr std::uint64_t kStepsPerBin = 200;
constexpr int kMaxSwapRounds = 12;

std::size_t CeilDiv(Wide total, std::uint64_t capacity)
{
    return static_cast<std::size_t>((total + capacity - 1) / capacity);
}

// Items of equal size, largest size first.
struct Groups {
    std::vector<std::uint64_t> value;
    std::vector<std::uint64_t> count;
};

Groups GroupSizes(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order)
{
    Groups groups;
    for (std::size_t item : order) {
        if (groups.value.empty() || groups.value.back() != sizes[item]) {
            groups.value.push_back(sizes[item]);
            groups.count.push_back(0);
        }
        ++groups.count.back();
    }
    return groups;
}

// Martello-Toth L2. For a threshold k, items above capacity - k each need
// a bin of their own, items above half need one each too, and items from k
// to half can only use what those leave free plus whole new bins.
std::size_t MartelloTothBound(const Groups& g, std::uint64_t capacity)
{
    const std::size_t n = g.value.size();
    std::vector<Wide> volume(n + 1, 0);
    std::vector<Wide> items(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        volume[i + 1] = volume[i] + static_cast<Wide>(g.value[i]) * g.count[i];
        items[i + 1] = items[i] + g.count[i];
    }
    // Groups with value above t come first.
    auto above = [&](std::uint64_t t) {
        return static_cast<std::size_t>(
            std::partition_point(g.value.begin(), g.value.end(), [t](std::uint64_t v) { return v > t; }) -
            g.value.begin());
    };
    const std::size_t big = above(capacity / 2);
    std::size_t best = 0;
    auto evaluate = [&](std::uint64_t k, std::size_t from) {
        const std::size_t own = above(capacity - k);
        const Wide n2 = items[big] - items[own];
        const Wide free2 = n2 * capacity - (volume[big] - volume[own]);
        const Wide small = volume[from] - volume[big];
        const Wide extra = small > free2 ? CeilDiv(small - free2, capacity) : 0;
        best = std::max(best, static_cast<std::size_t>(items[big] + extra));
    };
    evaluate(0, n);
    for (std::size_t i = big; i < n; ++i) {
        evaluate(g.value[i], i + 1);
    }
    return best;
}

// A dual feasible function maps sizes so that whatever fits in one bin still
// fits after mapping; the mapped volume then bounds the bin count.
template <typename Map>
std::size_t DualBound(const Groups& g, Wide mappedCapacity, Map map)
{
    Wide total = 0;
    for (std::size_t i = 0; i < g.value.size(); ++i) {
        total += map(g.value[i]) * g.count[i];
    }
    return static_cast<std::size_t>((total + mappedCapacity - 1) / mappedCapacity);
}

// Fekete-Schepers functions: u_k on top of the threshold map U_eps, and phi_eps.
std::size_t DualFunctionBound(const Groups& g, std::uint64_t capacity, std::size_t enough)
{
    std::vector<std::uint64_t> eps{0};
    for (std::size_t i = g.value.size(); i-- > 0;) {
        if (g.value[i] > capacity / 2) {
            break;
        }
        eps.push_back(g.value[i]);
    }
    const std::size_t perFunction = std::max<std::size_t>(g.value.size(), 1);
    const std::size_t affordable = std::max<std::size_t>(kMaxBoundEvaluations / perFunction / (kMaxDualK + 1), 8);
    if (eps.size() > affordable) {
        // Spread the thresholds we can afford evenly over the candidates.
        std::vector<std::uint64_t> some;
        for (std::size_t k = 0; k < affordable; ++k) {
            some.push_back(eps[k * (eps.size() - 1) / (affordable - 1)]);
        }
        eps = std::move(some);
    }
    const Wide c = capacity;
    // 64-bit division is much cheaper, and enough below 2^59 sectors.
    const bool narrow = capacity < (std::uint64_t{1} << 59);
    std::size_t best = 0;
    for (std::uint64_t e : eps) {
        auto threshold = [&](std::uint64_t w) -> std::uint64_t {
            if (w < e) {
                return 0;
            }
            return w > capacity - e ? capacity : w;
        };
        for (std::uint64_t k = 1; k <= kMaxDualK; ++k) {
            best = std::max(best, DualBound(g, c * k, [&](std::uint64_t w) -> Wide {
                const std::uint64_t v = threshold(w);
                if (narrow) {
                    const std::uint64_t scaled = v * (k + 1);
                    return scaled % capacity == 0 ? v * k : scaled / capacity * capacity;
                }
                const Wide scaled = static_cast<Wide>(v) * (k + 1);
                return scaled % c == 0 ? static_cast<Wide>(v) * k : scaled / c * c;
            }));
        }
        if (e > 0) {
            const Wide m = capacity / e;
            best = std::max(best, DualBound(g, m, [&](std::uint64_t w) -> Wide {
                if (w > capacity - w) {
                    return m - (capacity - w) / e;
                }
                return w >= e ? 1 : 0;
            }));
        }
        if (best >= enough) {
            break;
        }
    }
    return best;
}

// Bin completion: every bin starts with the largest item left and is
// completed by one of the fills of its room that no other fill dominates.
class CompletionSearch {
public:
    CompletionSearch(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                     std::uint64_t capacity, Deadline deadline, std::uint64_t nodeLimit,
                     std::size_t breadth)
        : m_capacity(capacity), m_deadline(deadline), m_nodeLimit(nodeLimit), m_breadth(breadth)
    {
        const Groups g = GroupSizes(sizes, order);
        m_value = g.value;
        m_left = g.count;
        m_members.resize(m_value.size());
        std::size_t at = 0;
        for (std::size_t group = 0; group < m_value.size(); ++group) {
            for (std::uint64_t k = 0; k < g.count[group]; ++k) {
                m_members[group].push_back(order[at++]);
            }
        }
        m_itemsLeft = order.size();
        for (std::size_t item : order) {
            m_total += sizes[item];
        }
    }

    SearchResult Run(std::size_t bins, Packing& out)
    {
        if (m_value.size() > kMaxSearchGroups) {
            // Counted as a search that used all its nodes, so that callers
            // that retry with more nodes still reach their deadline.
            m_deadline.Spend(m_nodeLimit > WorkMeter::kMost / kStepsPerNode ? WorkMeter::kMost
                                                                               : m_nodeLimit * kStepsPerNode);
            return SearchResult::GaveUp;
        }
        const Wide room = static_cast<Wide>(bins) * m_capacity;
        if (m_total > room) {
            return SearchResult::Impossible;
        }
        if (!Node(bins, room - m_total)) {
            const bool exhaustive = !m_stopped && !m_truncated && m_breadth == 0;
            return exhaustive ? SearchResult::Impossible : SearchResult::GaveUp;
        }
        std::vector<std::size_t> next(m_value.size(), 0);
        out.clear();
        for (const auto& bin : m_bins) {
            auto& disc = out.emplace_back();
            for (const auto& [group, count] : bin) {
                for (std::uint64_t k = 0; k < count; ++k) {
                    disc.push_back(m_members[group][next[group]++]);
                }
            }
        }
        return SearchResult::Packed;
    }

private:
    struct Completion {
        std::vector<std::pair<std::size_t, std::uint64_t>> picks; // (group, count)
        std::uint64_t sum;
    };

    bool OutOfBudget()
    {
        ++m_nodes;
        if (m_nodes > m_nodeLimit || m_deadline.Spend(kStepsPerNode)) {
            m_stopped = true;
        }
        return m_stopped;
    }

    bool Node(std::size_t binsLeft, Wide slack)
    {
        if (m_itemsLeft == 0) {
            return true;
        }
        if (binsLeft == 0 || OutOfBudget()) {
            return false;
        }
        Groups rest;
        for (std::size_t i = 0; i < m_value.size(); ++i) {
            if (m_left[i] > 0) {
                rest.value.push_back(m_value[i]);
                rest.count.push_back(m_left[i]);
            }
        }
        if (MartelloTothBound(rest, m_capacity) > binsLeft) {
            return false;
        }
        std::size_t first = 0;
        while (m_left[first] == 0) {
            ++first;
        }
        --m_left[first];
        --m_itemsLeft;
        const std::uint64_t room = m_capacity - m_value[first];
        // Fuller than this, or the waste would exceed what the bins allow.
        const std::uint64_t least = slack >= room ? 0 : room - static_cast<std::uint64_t>(slack);
        m_suffix.assign(m_value.size() + 1, 0);
        for (std::size_t i = m_value.size(); i-- > first;) {
            m_suffix[i] = m_suffix[i + 1] + static_cast<Wide>(m_value[i]) * m_left[i];
        }
        std::vector<Completion> found;
        m_take.assign(m_value.size(), 0);
        m_floor = 0;
        Enumerate(first, 0, room, least, found);
        std::stable_sort(found.begin(), found.end(),
                         [](const Completion& a, const Completion& b) { return a.sum > b.sum; });
        for (Completion& c : found) {
            for (const auto& [group, count] : c.picks) {
                m_left[group] -= count;
                m_itemsLeft -= count;
            }
            c.picks.emplace_back(first, 1);
            m_bins.push_back(c.picks);
            if (Node(binsLeft - 1, slack - (room - c.sum))) {
                return true;
            }
            m_bins.pop_back();
            c.picks.pop_back();
            for (const auto& [group, count] : c.picks) {
                m_left[group] += count;
                m_itemsLeft += count;
            }
            if (m_stopped) {
                break;
            }
        }
        ++m_left[first];
        ++m_itemsLeft;
        return false;
    }

    // Lists fills of room by groups g onwards with a sum of at least least.
    void Enumerate(std::size_t g, std::uint64_t sum, std::uint64_t room, std::uint64_t least,
                   std::vector<Completion>& found)
    {
        if (found.size() >= kMaxCompletions) {
            m_truncated = true;
            return;
        }
        // Dominated fills are dropped without counting, so watch the budget here too.
        if (m_deadline.Spend(kStepsPerFill)) {
            m_stopped = true;
        }
        if (m_stopped) {
            return;
        }
        if (static_cast<Wide>(sum) + m_suffix[g] < least) {
            return;
        }
        if (static_cast<Wide>(sum) + m_suffix[g] < m_floor) {
            m_truncated = true;
            return;
        }
        if (g == m_value.size()) {
            if (!Dominated(room - sum)) {
                Completion c;
                for (std::size_t i = 0; i < m_value.size(); ++i) {
                    if (m_take[i] > 0) {
                        c.picks.emplace_back(i, m_take[i]);
                    }
                }
                c.sum = sum;
                Keep(std::move(c), found);
            }
            return;
        }
        const std::uint64_t v = m_value[g];
        const std::uint64_t most = std::min(m_left[g], (room - sum) / v);
        for (std::uint64_t c = most + 1; c-- > 0;) {
            // An item left out that fits must not fit in the final gap either.
            const std::uint64_t need = c < m_left[g] && v <= room ? std::max(least, room - v + 1) : least;
            m_take[g] = c;
            Enumerate(g + 1, sum + c * v, room, need, found);
            if (m_truncated || m_stopped) {
                break;
            }
        }
        m_take[g] = 0;
    }

    // With a breadth, only the fullest completions stay, and once there are
    // enough of them anything less full is not worth listing.
    void Keep(Completion c, std::vector<Completion>& found)
    {
        if (m_breadth == 0 || found.size() < m_breadth) {
            found.push_back(std::move(c));
        } else {
            m_truncated = true;
            auto least = std::min_element(found.begin(), found.end(),
                                          [](const Completion& a, const Completion& b) { return a.sum < b.sum; });
            if (c.sum > least->sum) {
                *least = std::move(c);
            }
        }
        if (m_breadth > 0 && found.size() == m_breadth) {
            const auto least = std::min_element(found.begin(), found.end(), [](const Completion& a,
                                                                              const Completion& b) {
                return a.sum < b.sum;
            });
            m_floor = least->sum + 1;
        }
    }

    // Another item left over could replace one or two chosen ones and make
    // the bin at least as full, so this fill need not be tried.
    bool Dominated(std::uint64_t gap) const
    {
        auto spare = [&](std::size_t i) { return m_left[i] > m_take[i]; };
        // A free item in [low, high]?
        auto freeBetween = [&](std::uint64_t low, std::uint64_t high) {
            auto it = std::partition_point(m_value.begin(), m_value.end(),
                                           [high](std::uint64_t v) { return v > high; });
            for (; it != m_value.end() && *it >= low; ++it) {
                if (spare(static_cast<std::size_t>(it - m_value.begin()))) {
                    return true;
                }
            }
            return false;
        };
        std::vector<std::size_t> picked;
        for (std::size_t i = 0; i < m_value.size(); ++i) {
            if (m_take[i] > 0) {
                picked.push_back(i);
                if (freeBetween(m_value[i] + 1, m_value[i] + gap)) {
                    return true;
                }
            }
        }
        if (picked.size() > 24) {
            return false;
        }
        for (std::size_t a = 0; a < picked.size(); ++a) {
            for (std::size_t b = a; b < picked.size(); ++b) {
                if (a == b && m_take[picked[a]] < 2) {
                    continue;
                }
                const std::uint64_t pair = m_value[picked[a]] + m_value[picked[b]];
                if (freeBetween(pair, pair + gap)) {
                    return true;
                }
            }
        }
        return false;
    }

    std::uint64_t m_capacity;
    Deadline m_deadline;
    std::uint64_t m_nodeLimit;
    std::size_t m_breadth;
    std::uint64_t m_floor = 0;
    std::uint64_t m_nodes = 0;
    bool m_stopped = false;
    bool m_truncated = false;
    Wide m_total = 0;
    std::size_t m_itemsLeft = 0;
    std::vector<std::uint64_t> m_value;
    std::vector<std::uint64_t> m_left;
    std::vector<std::uint64_t> m_take;
    std::vector<Wide> m_suffix;
    std::vector<std::vector<std::size_t>> m_members;
    std::vector<std::vector<std::pair<std::size_t, std::uint64_t>>> m_bins;
};

using Pool = std::set<std::pair<std::uint64_t, std::size_t>>; // (size, item)

constexpr std::size_t kAnyItem = std::numeric_limits<std::size_t>::max();

// The largest free item of size at most limit, or end.
Pool::iterator LargestUpTo(Pool& pool, std::uint64_t limit)
{
    auto it = pool.upper_bound({limit, kAnyItem});
    return it == pool.begin() ? pool.end() : std::prev(it);
}

// Fills room from the pool, then swaps items in and out while that closes
// the gap: one for one, two for one and one for two. Swaps need free items
// larger than chosen ones, so when typical is set the fill takes items near
// the share of the room each remaining slot should get, rather than the
// largest, and only the last slot takes the largest that fits.
void FillRoom(Pool& pool, std::uint64_t room, std::uint64_t typical,
              std::vector<std::pair<std::uint64_t, std::size_t>>& bin)
{
    while (!pool.empty()) {
        auto it = LargestUpTo(pool, room);
        const std::uint64_t slots = typical > 0 ? room / typical : 0;
        if (slots >= 2) {
            const std::uint64_t share = room / slots;
            auto above = pool.lower_bound({share, 0});
            it = above == pool.begin() ? above : std::prev(above);
            if (above != pool.end() && above->first <= room &&
                (it == above || above->first - share < share - it->first)) {
                it = above;
            }
        }
        if (it == pool.end() || it->first > room) {
            break;
        }
        room -= it->first;
        bin.push_back(*it);
        pool.erase(it);
    }
    const std::size_t fixed = 1; // the item the bin was opened with stays
    for (int round = 0; round < kMaxSwapRounds && room > 0; ++round) {
        std::uint64_t bestGain = 0;
        std::vector<std::size_t> out;            // positions in bin
        std::vector<Pool::iterator> in;
        auto consider = [&](std::uint64_t removed, std::vector<std::size_t> outs, std::vector<Pool::iterator> ins,
                            std::uint64_t added) {
            if (added > removed && added - removed > bestGain) {
                bestGain = added - removed;
                out = std::move(outs);
                in = std::move(ins);
            }
        };
        const std::size_t n = bin.size();
        for (std::size_t a = fixed; a < n && bestGain < room; ++a) {
            const std::uint64_t z = bin[a].first;
            auto y = LargestUpTo(pool, z + room);
            if (y != pool.end()) {
                consider(z, {a}, {y}, y->first);
            }
            // One out, two in: the first of the two among the smallest free
            // items, the second the largest that still fits beside it.
            int tries = 0;
            for (auto y1 = pool.begin(); y1 != pool.end() && y1->first <= z + room && tries < 8 && bestGain < room;
                 ++y1, ++tries) {
                auto y2 = LargestUpTo(pool, z + room - y1->first);
                if (y2 == y1) {
                    y2 = y2 == pool.begin() ? pool.end() : std::prev(y2);
                }
                if (y2 != pool.end() && y2->first >= y1->first) {
                    consider(z, {a}, {y1, y2}, y1->first + y2->first);
                }
            }
        }
        const std::size_t from = n > 40 ? n - 40 : fixed; // pairs among the smallest chosen
        for (std::size_t a = std::max(from, fixed); a < n && bestGain < room; ++a) {
            for (std::size_t b = a + 1; b < n && bestGain < room; ++b) {
                const std::uint64_t pair = bin[a].first + bin[b].first;
                auto y = LargestUpTo(pool, pair + room);
                if (y != pool.end()) {
                    consider(pair, {a, b}, {y}, y->first);
                }
            }
        }
        if (bestGain == 0) {
            break;
        }
        std::sort(out.rbegin(), out.rend());
        std::vector<std::pair<std::uint64_t, std::size_t>> added;
        for (auto it : in) {
            added.push_back(*it);
            pool.erase(it);
        }
        for (std::size_t position : out) {
            pool.insert(bin[position]);
            bin.erase(bin.begin() + static_cast<std::ptrdiff_t>(position));
        }
        bin.insert(bin.end(), added.begin(), added.end());
        room -= bestGain;
    }
}

} // namespace

std::size_t VolumeBound(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                        std::uint64_t capacity)
{
    Wide total = 0;
    for (std::size_t item : order) {
        total += sizes[item];
    }
    return CeilDiv(total, capacity);
}

std::size_t StrongBound(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                        std::uint64_t capacity, std::size_t enough)
{
    std::size_t best = VolumeBound(sizes, order, capacity);
    if (best >= enough) {
        return best;
    }
    const Groups groups = GroupSizes(sizes, order);
    best = std::max(best, MartelloTothBound(groups, capacity));
    if (best >= enough) {
        return best;
    }
    return std::max(best, DualFunctionBound(groups, capacity, enough));
}

Packing BestFitDecreasing(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          std::uint64_t capacity)
{
    Packing bins;
    std::multimap<std::uint64_t, std::size_t> room; // free space -> bin
    for (std::size_t item : order) {
        auto it = room.lower_bound(sizes[item]);
        std::size_t bin = bins.size();
        std::uint64_t free = capacity;
        if (it != room.end()) {
            bin = it->second;
            free = it->first;
            room.erase(it);
        } else {
            bins.emplace_back();
        }
        bins[bin].push_back(item);
        room.emplace(free - sizes[item], bin);
    }
    return bins;
}

Packing LargestFirstFills(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          std::uint64_t capacity, std::size_t limit, Deadline deadline)
{
    Pool pool;
    for (std::size_t item : order) {
        pool.emplace(sizes[item], item);
    }
    // Many items per bin: aim at typical sizes; few: largest first, which
    // pairs large items with the small ones that complete them.
    for (const bool balanced : {true, false}) {
        Pool left = pool;
        Wide volume = 0;
        for (const auto& entry : left) {
            volume += entry.first;
        }
        Packing bins;
        std::vector<std::pair<std::uint64_t, std::size_t>> bin;
        bool fits = true;
        while (!left.empty()) {
            if (bins.size() == limit || deadline.Spend(kStepsPerBin)) {
                fits = false;
                break;
            }
            const std::uint64_t typical = balanced ? static_cast<std::uint64_t>(volume / left.size()) : 0;
            bin.assign(1, *std::prev(left.end()));
            left.erase(std::prev(left.end()));
            FillRoom(left, capacity - bin.front().first, typical, bin);
            auto& disc = bins.emplace_back();
            for (const auto& entry : bin) {
                disc.push_back(entry.second);
                volume -= entry.first;
            }
        }
        if (fits) {
            return bins;
        }
    }
    return {};
}

SearchResult PackIntoBins(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          std::uint64_t capacity, std::size_t bins, Deadline deadline,
                          std::uint64_t nodeLimit, Packing& out, std::size_t breadth)
{
    CompletionSearch search(sizes, order, capacity, deadline, nodeLimit, breadth);
    return search.Run(bins, out);
}

} // namespace lumora::solver::detail
