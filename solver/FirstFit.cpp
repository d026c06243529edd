/*
 * Runs first fit over a max-tree of free space, so each item finds its bin in logarithmic time.
 * FirstFit records the bins, while FirstFitCount only counts them and caps the tree at limit bins
 * so it can stop early. DecreasingOrder supplies the largest-first order.
 */
#include "solver/FirstFit.h"

#include <algorithm>

namespace lumora::solver::detail {
namespace {

// Max-tree over the free space of a row of bins. Bins not yet opened are
// empty, so the leftmost bin with room is exactly the first-fit choice and
// each placement costs O(log bins) instead of a scan.
class BinTree {
public:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    BinTree(std::size_t bins, std::uint64_t capacity)
    {
        // Leaves are rounded up to a power of two. For example, 5 bins give 8 leaves, and the 3
        // spare leaves keep 0 free, so Place never picks them.
        while (m_leaves < bins) {
            m_leaves *= 2;
        }
        m_free.assign(2 * m_leaves, 0);
        std::fill(m_free.begin() + static_cast<std::ptrdiff_t>(m_leaves),
                  m_free.begin() + static_cast<std::ptrdiff_t>(m_leaves + bins), capacity);
        // Each inner node holds the most free space below it. With a single leaf, the loop body
        // never runs.
        for (std::size_t node = m_leaves - 1; node >= 1; --node) {
            m_free[node] = std::max(m_free[2 * node], m_free[2 * node + 1]);
        }
    }

    std::size_t Place(std::uint64_t size)
    {
        if (m_free[1] < size) {
            return kNone;
        }
        std::size_t node = 1;
        // Going left whenever the left subtree has room yields the leftmost fitting bin. With
        // capacity 10 and sizes 6 then 5, bins 0 and 1 have 4 and 5 free, so an item of size 4
        // goes into bin 0.
        while (node < m_leaves) {
            node *= 2;
            if (m_free[node] < size) {
                ++node;
            }
        }
        m_free[node] -= size;
        // Refreshes each ancestor up to the root. The loop ends when up reaches 0.
        for (std::size_t up = node / 2; up >= 1; up /= 2) {
            m_free[up] = std::max(m_free[2 * up], m_free[2 * up + 1]);
        }
        return node - m_leaves;
    }

private:
    std::size_t m_leaves = 1;
    std::vector<std::uint64_t> m_free;
};

} // namespace

std::vector<std::size_t> DecreasingOrder(const std::vector<std::uint64_t>& sizes, std::vector<std::size_t> items)
{
    std::sort(items.begin(), items.end(), [&](std::size_t a, std::size_t b) {
        return sizes[a] != sizes[b] ? sizes[a] > sizes[b] : a < b;
    });
    return items;
}

std::vector<std::vector<std::size_t>> FirstFit(const std::vector<std::uint64_t>& sizes,
                                               const std::vector<std::size_t>& order, std::uint64_t capacity)
{
    std::vector<std::vector<std::size_t>> bins;
    if (order.empty()) {
        return bins;
    }
    BinTree tree(order.size(), capacity);
    for (std::size_t item : order) {
        const std::size_t bin = tree.Place(sizes[item]);
        if (bin == BinTree::kNone) {
            continue; // larger than capacity: the caller promised this never happens
        }
        // Unopened bins are full, so first fit opens them left to right and bins grows by at most
        // one here.
        if (bin >= bins.size()) {
            bins.resize(bin + 1);
        }
        bins[bin].push_back(item);
    }
    return bins;
}

std::size_t FirstFitCount(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                          const std::vector<char>& skip, std::uint64_t capacity, std::size_t limit)
{
    std::size_t present = 0;
    for (std::size_t item : order) {
        present += skip.empty() || !skip[item] ? 1 : 0;
    }
    if (present == 0) {
        return 0;
    }
    // With items present but no room for any bin, the count already exceeds the limit, so this
    // returns limit + 1.
    if (limit == 0) {
        return 1;
    }
    // The tree holds only limit bins, so a failed placement means more than limit bins are needed.
    BinTree tree(std::min(present, limit), capacity);
    std::size_t used = 0;
    for (std::size_t item : order) {
        if (!skip.empty() && skip[item]) {
            continue;
        }
        const std::size_t bin = tree.Place(sizes[item]);
        if (bin == BinTree::kNone) {
            return limit + 1;
        }
        used = std::max(used, bin + 1);
    }
    return used;
}

} // namespace lumora::solver::detail
