/*
 * Picks the fullest subset of items for one disc. Size-0 items are set aside, items above capacity
 * are dropped, and the rest go to FillSubset under a deadline that counts search steps. The
 * zero-size items are then merged back into the answer.
 */
#include "solver/DiscSolver.h"

#include <algorithm>
#include <new>

#include "solver/SubsetSum.h"

namespace lumora::solver {

FillResult FillOne(const FillRequest& request)
{
    try {
        detail::WorkMeter meter;
        const detail::Deadline deadline(meter, request.budget);
        std::vector<std::size_t> zeros;
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < request.sizes.size(); ++i) {
            if (request.sizes[i] == 0) {
                zeros.push_back(i);
            } else if (request.sizes[i] <= request.capacity) {
                items.push_back(i);
            }
        }
        detail::SubsetFill fill = detail::FillSubset(request.sizes, items, request.capacity, deadline);
        FillResult result;
        result.chosen = std::move(zeros);
        result.chosen.insert(result.chosen.end(), fill.chosen.begin(), fill.chosen.end());
        // The zero-size indices were placed first, so this sort restores the ascending order that
        // FillResult promises.
        std::sort(result.chosen.begin(), result.chosen.end());
        result.used = fill.used;
        result.upperBound = fill.upperBound;
        result.provenOptimal = fill.proven;
        result.timedOut = fill.timedOut;
        return result;
    } catch (const std::bad_alloc&) {
        FillResult empty;
        // When memory runs out, nothing is chosen and the bound stays at capacity, so no proof and
        // no tighter bound is claimed.
        empty.upperBound = request.capacity;
        return empty;
    }
}

} // namespace lumora::solver
