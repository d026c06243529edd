#include <chrono>

#include "capacity/DiscCandidates.h"
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "platform/system/FileApi.h"
#include "solver/DiscSolver.h"

namespace {
using lumora::solver::SectorsForBytes;

// A file takes whole sectors; an empty one is counted as one, so that the
// meter, which counts every file as at least 1 KB, never shows a shortage.
std::uint64_t SectorsOf(std::int64_t bytes)
{
    return std::max<std::uint64_t>(1, SectorsForBytes(static_cast<std::uint64_t>(bytes)));
}

void ReportTooLarge(std::size_t count)
{
    if (count == 0)
        return;
    CString text;
    text.Format("目標値より大きいファイルが%d個あります。どのディスクにも入らないため、対象から外しました。", count);
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
}
} // namespace

bool CPackingDlg::CollectDiscCandidates(DiscCandidates& candidates, bool checkedRowsArePinned)
{
    const int rows = m_listFiles->GetItemCount();
    if (rows == 0) {
        AfxMessageBox("ファイルがありません。先に手順（１）でフォルダを読み込んでください。", MB_OK);
        return false;
    }
    RecalcCapacity();
    if (m_nTargetKB <= 0) {
        AfxMessageBox("目標値が設定されていません。ディスクの種類を選ぶか、任意サイズを入力してください。", MB_OK);
        return false;
    }
    candidates.capacity = static_cast<std::uint64_t>(m_nTargetKB) * 1024 / lumora::solver::kSectorBytes;
    const bool highlightedOnly = m_listFiles->GetSelectedCount() >= 2;
    for (int row = 0; row < rows; ++row) {
        const bool pinned = checkedRowsArePinned && m_listFiles->GetCheck(row) != 0;
        if (!pinned && highlightedOnly && !m_listFiles->GetItemState(row, LVIS_SELECTED))
            continue;
        // Sizes are taken afresh: the file may have changed since the scan.
        std::optional<FileSizeAndTime> info = ReadFileSizeAndTime(m_listFiles->ItemText(row, kColumnPath));
        if (!info)
            continue;
        const std::uint64_t sectors = SectorsOf(info->size);
        if (pinned) {
            candidates.pinnedSectors += sectors;
        } else if (sectors > candidates.capacity) {
            ++candidates.tooLarge;
        } else {
            candidates.rows.push_back(row);
            candidates.sectors.push_back(sectors);
        }
    }
    return true;
}

void CPackingDlg::OnAutoFill()
{
    DiscCandidates candidates;
    if (!CollectDiscCandidates(candidates, true))
        return;
    if (candidates.pinnedSectors > candidates.capacity) {
        AfxMessageBox("チェック済みのファイルだけで目標値を超えています。チェックを減らしてから実行してください。",
                      MB_OK);
        return;
    }
    BeginWaitCursor();
    lumora::solver::FillRequest request;
    request.sizes = candidates.sectors;
    request.capacity = candidates.capacity - candidates.pinnedSectors;
    request.budget = std::chrono::milliseconds(300);
    lumora::solver::FillResult fill = lumora::solver::FillOne(request);
    for (std::size_t index : fill.chosen)
        m_listFiles->SetCheck(candidates.rows[index], TRUE);
    EndWaitCursor();
    ReportTooLarge(candidates.tooLarge);
}

void CPackingDlg::ApplyChecks(const std::vector<char>& wanted)
{
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row) {
        const BOOL checked = wanted[static_cast<std::size_t>(row)] ? TRUE : FALSE;
        if ((m_listFiles->GetCheck(row) != 0) != (checked != 0))
            m_listFiles->SetCheck(row, checked);
    }
}

void CPackingDlg::OnPlanDiscs()
{
    // Every file of the plan is placed by the plan: checks are no pins here.
    DiscCandidates candidates;
    if (!CollectDiscCandidates(candidates, false))
        return;

    BeginWaitCursor();
    lumora::solver::PlanRequest request;
    request.sizes = candidates.sectors;
    request.capacity = candidates.capacity;
    request.budget = std::chrono::milliseconds(2000);
    lumora::solver::PlanResult plan = lumora::solver::PlanDiscs(request);

    m_nMemoCount = 0;
    m_lbMemos->ResetContent();
    std::vector<char> wanted(static_cast<std::size_t>(m_listFiles->GetItemCount()), 0);
    const std::size_t kept = std::min<std::size_t>(plan.discs.size(), kMaxMemos);
    for (std::size_t disc = 0; disc < kept; ++disc) {
        std::fill(wanted.begin(), wanted.end(), 0);
        for (std::size_t index : plan.discs[disc])
            wanted[static_cast<std::size_t>(candidates.rows[index])] = 1;
        ApplyChecks(wanted);
        RecalcCapacity();
        OnAddMemo();
    }
    EndWaitCursor();

    if (plan.discs.size() > static_cast<std::size_t>(kMaxMemos)) {
        CString text;
        text.Format("ディスクが%d枚必要です。メモは最大20件のため、最初の20枚分をメモにしました。",
                    plan.discs.size());
        AfxMessageBox(text, MB_OK);
    }
    ReportTooLarge(candidates.tooLarge);
    if (m_nMemoCount > 0) {
        m_lbMemos->SetCurSel(0);
        OnSelchangeMemo();
    }
}
