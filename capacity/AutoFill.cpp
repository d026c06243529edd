#include "capacity/AutoFill.h"

#include <chrono>

#include "solver/DiscSolver.h"

std::optional<std::vector<int>> ChooseFill(const DiscCandidates& candidates)
{
    if (candidates.pinnedSectors > candidates.capacity)
        return std::nullopt;
    lumora::solver::FillRequest request;
    request.sizes = candidates.sectors;
    request.capacity = candidates.capacity - candidates.pinnedSectors;
    request.budget = std::chrono::milliseconds(300);
    lumora::solver::FillResult fill = lumora::solver::FillOne(request);
    std::vector<int> rows;
    rows.reserve(fill.chosen.size());
    for (std::size_t index : fill.chosen)
        rows.push_back(candidates.rows[index]);
    return rows;
}

DiscPlan PlanDiscMemos(const DiscCandidates& candidates, int rowCount, int memoLimit)
{
    lumora::solver::PlanRequest request;
    request.sizes = candidates.sectors;
    request.capacity = candidates.capacity;
    request.budget = std::chrono::milliseconds(2000);
    lumora::solver::PlanResult plan = lumora::solver::PlanDiscs(request);

    DiscPlan result;
    result.discCount = plan.discs.size();
    const std::size_t kept = std::min<std::size_t>(plan.discs.size(), static_cast<std::size_t>(memoLimit));
    for (std::size_t disc = 0; disc < kept; ++disc) {
        std::vector<char> checks(static_cast<std::size_t>(rowCount), 0);
        for (std::size_t index : plan.discs[disc])
            checks[static_cast<std::size_t>(candidates.rows[index])] = 1;
        result.memoChecks.push_back(std::move(checks));
    }
    return result;
}

CString TooLargeText(std::size_t count)
{
    CString text;
    if (count > 0)
        text.Format("目標値より大きいファイルが%d個あります。どのディスクにも入らないため、対象から外しました。", count);
    return text;
}

CString TooManyDiscsText(std::size_t discCount, int memoLimit)
{
    CString text;
    if (discCount > static_cast<std::size_t>(memoLimit))
        text.Format("ディスクが%d枚必要です。メモは最大20件のため、最初の20枚分をメモにしました。", discCount);
    return text;
}
