#include <algorithm>
#include <cmath>

#include "solver/BinPacking.h"

namespace lumora::solver::detail {
namespace {

// Each simplex step costs the square of the distinct sizes.
constexpr std::size_t kMaxPatternSizes = 400;
constexpr std::uint64_t kMaxPricingNodes = 200'000;
// With many items per disc the volume bound is close already, and finding
// the best pattern gets slow.
constexpr std::size_t kMaxItemsPerDisc = 12;
constexpr int kMaxIterations = 20'000;
constexpr double kTolerance = 1e-9;
// Floating-point sums may be off in the last bits; the bound gives that up
// rather than ever claim a disc too many.
constexpr double kSafety = 1e-7;
constexpr double kPerturbation = 1e-6;

struct Pricing {
    double best = 0;  // value of pattern
    double bound = 0; // no pattern is worth more
    std::vector<std::uint64_t> pattern;
};

// The pattern of sizes that fits one disc and is worth most at the given
// prices: a bounded knapsack, by depth-first search with the fractional
// bound. If the search is cut short, bound is the fractional bound itself.
class Pricer {
public:
    std::uint64_t nodes() const { return m_nodes; }

    Pricer(const std::vector<std::uint64_t>& weight, const std::vector<std::uint64_t>& limit, std::uint64_t capacity)
        : m_weight(weight), m_limit(limit), m_capacity(capacity)
    {
    }

    Pricing Run(const std::vector<double>& price)
    {
        m_order.clear();
        for (std::size_t i = 0; i < price.size(); ++i) {
            if (price[i] > 0) {
                m_order.push_back(i);
            }
        }
        std::sort(m_order.begin(), m_order.end(), [&](std::size_t a, std::size_t b) {
            return price[a] / static_cast<double>(m_weight[a]) > price[b] / static_cast<double>(m_weight[b]);
        });
        m_price = &price;
        m_nodes = 0;
        m_result = Pricing{};
        m_result.pattern.assign(price.size(), 0);
        m_take.assign(price.size(), 0);
        const double root = Fractional(0, m_capacity);
        Search(0, m_capacity, 0);
        m_result.bound = m_nodes > kMaxPricingNodes ? std::max(root, m_result.best) : m_result.best;
        return m_result;
    }

private:
    double Fractional(std::size_t from, std::uint64_t room) const
    {
        double value = 0;
        for (std::size_t k = from; k < m_order.size() && room > 0; ++k) {
            const std::size_t i = m_order[k];
            const std::uint64_t whole = std::min(m_limit[i], room / m_weight[i]);
            value += static_cast<double>(whole) * (*m_price)[i];
            room -= whole * m_weight[i];
            if (whole < m_limit[i]) {
                value += (*m_price)[i] * static_cast<double>(room) / static_cast<double>(m_weight[i]);
                break;
            }
        }
        return value;
    }

    void Search(std::size_t k, std::uint64_t room, double value)
    {
        if (value > m_result.best) {
            m_result.best = value;
            m_result.pattern = m_take;
        }
        if (k == m_order.size() || ++m_nodes > kMaxPricingNodes) {
            return;
        }
        if (value + Fractional(k, room) <= m_result.best * (1 + 1e-12)) {
            return;
        }
        const std::size_t i = m_order[k];
        const std::uint64_t most = std::min(m_limit[i], room / m_weight[i]);
        for (std::uint64_t c = most + 1; c-- > 0;) {
            m_take[i] = c;
            Search(k + 1, room - c * m_weight[i], value + static_cast<double>(c) * (*m_price)[i]);
        }
        m_take[i] = 0;
    }

    const std::vector<std::uint64_t>& m_weight;
    const std::vector<std::uint64_t>& m_limit;
    std::uint64_t m_capacity;
    const std::vector<double>* m_price = nullptr;
    std::vector<std::size_t> m_order;
    std::vector<std::uint64_t> m_take;
    std::uint64_t m_nodes = 0;
    Pricing m_result;
};

} // namespace

PatternOutcome PatternBound(const std::vector<std::uint64_t>& sizes, const std::vector<std::size_t>& order,
                            std::uint64_t capacity, Deadline deadline, const Packing& start)
{
    std::vector<std::uint64_t> weight;
    std::vector<std::uint64_t> demand;
    for (std::size_t item : order) {
        if (weight.empty() || weight.back() != sizes[item]) {
            weight.push_back(sizes[item]);
            demand.push_back(0);
        }
        ++demand.back();
    }
    const std::size_t m = weight.size();
    if (m == 0 || m > kMaxPatternSizes || order.size() > kMaxItemsPerDisc * VolumeBound(sizes, order, capacity)) {
        return {};
    }
    // Minimise the number of discs over patterns covering every demand,
    // starting from discs of a single size each. Column -1 - i stands for
    // the surplus of size i.
    std::vector<double> inverse(m * m, 0);
    std::vector<double> level(m);
    std::vector<double> cost(m, 1);
    std::vector<std::vector<std::uint64_t>> basis(m, std::vector<std::uint64_t>(m, 0)); // empty: a surplus
    for (std::size_t i = 0; i < m; ++i) {
        const std::uint64_t fit = std::min(demand[i], capacity / weight[i]);
        inverse[i * m + i] = 1.0 / static_cast<double>(fit);
        // A slight uneven excess on each demand keeps the steps from
        // stalling at zero length; the bound is taken with the true demands.
        const double excess = kPerturbation * (1 + static_cast<double>(i % 7));
        level[i] = (static_cast<double>(demand[i]) + excess) / static_cast<double>(fit);
        basis[i][i] = fit;
    }
    // The given discs enter first while they lower the count: they bring
    // the prices near their final values, which column generation alone
    // reaches slowly.
    std::vector<std::vector<std::uint64_t>> seeds;
    for (const auto& disc : start) {
        std::vector<std::uint64_t> pattern(m, 0);
        for (std::size_t item : disc) {
            const auto at = std::partition_point(weight.begin(), weight.end(),
                                                 [&](std::uint64_t w) { return w > sizes[item]; });
            if (at != weight.end() && *at == sizes[item]) {
                ++pattern[static_cast<std::size_t>(at - weight.begin())];
            }
        }
        seeds.push_back(std::move(pattern));
    }
    std::size_t seeded = 0;
    std::vector<double> column(m);
    std::vector<double> step(m);
    // One simplex step bringing in column; false when no row can leave.
    auto pivotIn = [&](double enteringCost, const std::vector<std::uint64_t>& pattern) {
        std::size_t leave = m;
        double ratio = 0;
        for (std::size_t r = 0; r < m; ++r) {
            double u = 0;
            for (std::size_t j = 0; j < m; ++j) {
                u += inverse[r * m + j] * column[j];
            }
            step[r] = u;
            if (u > kTolerance && (leave == m || level[r] / u < ratio)) {
                leave = r;
                ratio = level[r] / u;
            }
        }
        if (leave == m) {
            return false;
        }
        for (std::size_t r = 0; r < m; ++r) {
            level[r] = r == leave ? ratio : std::max(0.0, level[r] - ratio * step[r]);
        }
        const double pivot = step[leave];
        for (std::size_t j = 0; j < m; ++j) {
            inverse[leave * m + j] /= pivot;
        }
        for (std::size_t r = 0; r < m; ++r) {
            if (r != leave && step[r] != 0) {
                const double factor = step[r];
                for (std::size_t j = 0; j < m; ++j) {
                    inverse[r * m + j] -= factor * inverse[leave * m + j];
                }
            }
        }
        cost[leave] = enteringCost;
        basis[leave] = pattern;
        return true;
    };
    Pricer pricer(weight, demand, capacity);
    std::vector<double> price(m);
    double best = 0;
    // Each round prices the rows and pivots, then searches for a pattern.
    const std::uint64_t roundSteps = static_cast<std::uint64_t>(m) * m + 1;
    for (int iteration = 0; iteration < kMaxIterations && !deadline.Spend(roundSteps + pricer.nodes()); ++iteration) {
        for (std::size_t j = 0; j < m; ++j) {
            double p = 0;
            for (std::size_t r = 0; r < m; ++r) {
                p += cost[r] * inverse[r * m + j];
            }
            price[j] = p;
        }
        std::vector<std::uint64_t> seed;
        while (seeded < seeds.size() && seed.empty()) {
            double worth = 0;
            for (std::size_t i = 0; i < m; ++i) {
                worth += price[i] * static_cast<double>(seeds[seeded][i]);
            }
            if (worth > 1 + kTolerance) {
                seed = seeds[seeded];
            }
            ++seeded;
        }
        if (!seed.empty()) {
            std::fill(column.begin(), column.end(), 0);
            for (std::size_t i = 0; i < m; ++i) {
                column[i] = static_cast<double>(seed[i]);
            }
            if (!pivotIn(1, seed)) {
                break;
            }
            continue;
        }
        std::vector<double> clamped(price);
        for (double& p : clamped) {
            p = std::max(p, 0.0);
        }
        const Pricing pricing = pricer.Run(clamped);
        // Any nonnegative prices, scaled so no pattern is worth more than
        // one disc, bound the number of discs from below.
        double worth = 0;
        for (std::size_t i = 0; i < m; ++i) {
            worth += clamped[i] * static_cast<double>(demand[i]);
        }
        best = std::max(best, worth / std::max(1.0, pricing.bound));

        std::fill(column.begin(), column.end(), 0);
        double enteringCost = 0;
        const auto negative = std::min_element(price.begin(), price.end());
        if (*negative < -kTolerance) {
            column[static_cast<std::size_t>(negative - price.begin())] = -1;
        } else if (pricing.best > 1 + kTolerance) {
            for (std::size_t i = 0; i < m; ++i) {
                column[i] = static_cast<double>(pricing.pattern[i]);
            }
            enteringCost = 1;
        } else {
            break; // optimal: the bound above is the relaxation's value
        }
        if (!pivotIn(enteringCost, enteringCost > 0 ? pricing.pattern : std::vector<std::uint64_t>{})) {
            break;
        }
    }
    PatternOutcome outcome;
    const double safe = best - kSafety * std::max(1.0, best);
    outcome.bound = safe > 0 ? static_cast<std::size_t>(std::ceil(safe)) : 0;
    // The solution's patterns, most used first, as long as their items are
    // still there: with few items of each size the levels are fractions,
    // and rounding them down would keep next to nothing.
    std::vector<std::size_t> first(m, 0); // first item of each size, in order
    std::size_t at = 0;
    for (std::size_t i = 0; i < m; ++i) {
        first[i] = at;
        at += demand[i];
    }
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < m; ++r) {
        if (!basis[r].empty() && level[r] > kTolerance) {
            rows.push_back(r);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) { return level[a] > level[b]; });
    std::vector<std::uint64_t> used(m, 0);
    for (std::size_t r : rows) {
        for (double copies = std::ceil(level[r] - 1e-9); copies >= 1; --copies) {
            bool available = true;
            for (std::size_t i = 0; i < m && available; ++i) {
                available = used[i] + basis[r][i] <= demand[i];
            }
            if (!available) {
                break;
            }
            auto& disc = outcome.discs.emplace_back();
            for (std::size_t i = 0; i < m; ++i) {
                for (std::uint64_t k = 0; k < basis[r][i]; ++k) {
                    disc.push_back(order[first[i] + used[i]++]);
                }
            }
        }
    }
    return outcome;
}

} // namespace lumora::solver::detail
