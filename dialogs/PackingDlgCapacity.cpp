// The main dialog's meter, check commands, memos, automatic fill and disc plan.
#include "capacity/AutoFill.h"
#include "capacity/Meter.h"
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "platform/desktop/Desktop.h"
#include "settings/SavedSettings.h"

void CPackingDlg::RecalcCapacity()
{
    // Pulls the unit, media and typed target from the controls before they are read below.
    UpdateData(TRUE);

    const int unit = m_cbUnit->GetCurSel();
    m_listFiles->SetColumnWidth(kColumnKB, SizeColumnWidth(0, unit));
    m_listFiles->SetColumnWidth(kColumnMB, SizeColumnWidth(1, unit));
    m_listFiles->SetColumnWidth(kColumnGB, SizeColumnWidth(2, unit));
    const int media = m_cbMedia->GetCurSel();
    // The resolved target may rewrite the shown text. The text is saved with the choices only when
    // the target is a custom one.
    const MeterTarget target = ResolveTarget(media, unit, m_strTarget);
    m_nTargetKB = target.kb;
    if (target.shownText)
        m_strTarget = *target.shownText;
    SaveMeterChoices(unit, media, target.custom ? &m_strTarget : nullptr);

    // With no rows, the meter shows zero and the bar empties. The target difference is never
    // worked out, and m_nTotalKB keeps its earlier value.
    if (m_listFiles->GetItemCount() == 0) {
        m_strTotal = "0";
        m_reDifference->set_text("0");
        m_reDifference->SetBackgroundColor(true, 0);
        m_progress->SetPos(0);
        UpdateData(FALSE);
        return;
    }

    m_nTotalKB = m_checkedSize.total_kb();
    // A clamped total means the true sum is at least this much, and the shown texts say so.
    const bool totalAtLeast = m_checkedSize.total_clamped();
    m_strTotal = TotalText(m_nTotalKB, unit, totalAtLeast);
    // A zero target leaves the difference box and the bar as an earlier run set them.
    if (m_nTargetKB != 0) {
        const MeterDifference difference = DifferenceFor(m_nTotalKB, m_nTargetKB, unit, totalAtLeast);
        // Only a shortage is painted kShortageColour.
        m_reDifference->SetBackgroundColor(!difference.shortage, difference.shortage ? kShortageColour : 0);
        m_reDifference->set_text(difference.text);
        m_progress->SetPos(difference.barPosition);
    }
    UpdateData(FALSE);
}

void CPackingDlg::OnSelchangeUnit()
{
    UpdateData(TRUE);
    // A target typed in one unit would mean a different size in another, so it is dropped.
    // UpdateData(FALSE) writes the empty text out before RecalcCapacity reads the controls back
    // in.
    m_strTarget.Empty();
    m_nTargetKB = 0;
    UpdateData(FALSE);
    RecalcCapacity();
}

void CPackingDlg::OnChangeTarget()
{
    RecalcCapacity();
}

void CPackingDlg::OnItemchangedFileList(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
    // Every change is passed to m_checkedSize with the row's KB cell, even one that does not
    // change the check state.
    m_checkedSize.ItemChanged(*change, m_listFiles->ItemText(change->iItem, kColumnKB));
    // The meter runs only when the new state carries a state image, that is a check box state, and
    // no hold defers it.
    if (change->uNewState >= INDEXTOSTATEIMAGEMASK(1) && !m_meterRuns.Defer())
        RecalcCapacity();
}

void CPackingDlg::OnClearChecks()
{
    BeginWaitCursor();
    // While the hold lives, row notifications do not run the meter one row at a time. Release
    // tells whether a run is still owed.
    MeterRuns::Hold hold(m_meterRuns);
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row) {
        m_listFiles->SetCheck(row, FALSE);
        Desktop::StillBusy();
    }
    if (hold.Release())
        RecalcCapacity();
    EndWaitCursor();
}

void CPackingDlg::OnCheckHighlighted()
{
    BeginWaitCursor();
    MeterRuns::Hold hold(m_meterRuns);
    int row = m_listFiles->GetNextItem(-1, LVNI_SELECTED);
    while (row != -1) {
        // The next highlighted row is found before this one is checked.
        const int next = m_listFiles->GetNextItem(row, LVNI_SELECTED);
        m_listFiles->SetCheck(row, TRUE);
        row = next;
        Desktop::StillBusy();
    }
    if (hold.Release())
        RecalcCapacity();
    EndWaitCursor();
}

std::vector<CString> CPackingDlg::CheckedCells(int column) const
{
    std::vector<CString> cells;
    // Reserving by checked_count avoids regrowth. Cells come back in row order, top to bottom.
    cells.reserve(static_cast<std::size_t>(m_listFiles->checked_count()));
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row) {
        if (m_listFiles->GetCheck(row))
            cells.push_back(m_listFiles->ItemText(row, column));
        Desktop::StillBusy();
    }
    return cells;
}

void CPackingDlg::OnAddMemo()
{
    UpdateData(TRUE);
    // Reading a million rows' names takes a while: the window paints meanwhile.
    BeginWaitCursor();
    // A full memo book skips the costly read. The empty list still goes to Add, whose result
    // decides what is shown.
    std::vector<CString> names = m_memos.full() ? std::vector<CString>() : CheckedCells(kColumnName);
    EndWaitCursor();
    // The count is taken before the names are moved away.
    const int fileCount = static_cast<int>(names.size());
    // The memo keeps the names read from the rows instead of a copy of them.
    const MemoBook::AddResult added = m_memos.Add(m_listFiles->GetItemCount(), std::move(names));
    if (added != MemoBook::AddResult::Added) {
        AfxMessageBox(MemoBook::RefusalText(added), MB_OK);
        return;
    }
    const int number = m_memos.count();
    // The label records the difference text of this moment. OnPlanDiscs therefore runs
    // RecalcCapacity before each OnAddMemo.
    m_lbMemos->InsertString(number - 1, MemoBook::Label(number, fileCount, m_reDifference->text()));
    UpdateData(FALSE);
}

void CPackingDlg::OnClearMemos()
{
    m_memos.Clear();
    // The plan snapshot goes with the memos, so ReadyForDiscSet later compares only files planned
    // after this.
    m_planSnapshot.Clear();
    m_lbMemos->ResetContent();
}

void CPackingDlg::OnSelchangeMemo()
{
    const CStringList* memo = m_memos.Recall(m_lbMemos->GetCurSel());
    // With no memo for the current selection, the checks stay as they are.
    if (!memo)
        return;
    // A recall of many rows takes a while: the window paints meanwhile.
    BeginWaitCursor();
    // The run after the loop covers every change the loop made.
    MeterRuns::Hold hold(m_meterRuns);
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row) {
        // Rows are matched by name, so every row whose name is in the memo is checked.
        m_listFiles->SetCheck(row, memo->FindText(m_listFiles->ItemView(row, kColumnName)) ? TRUE : FALSE);
        Desktop::StillBusy();
    }
    hold.Release();
    RecalcCapacity();
    EndWaitCursor();
}

// Returns a refusal text, or nullptr once the candidates are filled. RecalcCapacity runs first so
// that m_nTargetKB matches the controls.
const char* CPackingDlg::CollectDiscCandidates(DiscCandidates& candidates, bool checkedRowsArePinned)
{
    const int rows = m_listFiles->GetItemCount();
    if (rows == 0)
        return kNoRowsText;
    RecalcCapacity();
    if (m_nTargetKB <= 0)
        return kNoTargetText;
    // Two or more highlighted rows limit the candidates to those rows. A single highlighted row
    // limits nothing. Pinned rows are always kept.
    const bool highlightedOnly = m_listFiles->GetSelectedCount() >= 2;
    std::vector<DiscRow> discRows;
    for (int row = 0; row < rows; ++row) {
        const bool pinned = checkedRowsArePinned && m_listFiles->GetCheck(row) != 0;
        if (!pinned && highlightedOnly && !m_listFiles->GetItemState(row, LVIS_SELECTED))
            continue;
        discRows.push_back(DiscRow { row, pinned, m_listFiles->ItemText(row, kColumnPath) });
        Desktop::StillBusy();
    }
    // Every size is read from the disk again, which takes long for many files.
    const long long targetKB = m_nTargetKB;
    candidates = Desktop::BusyWith([&discRows, targetKB] { return ::CollectDiscCandidates(discRows, targetKB); });
    return nullptr;
}

void CPackingDlg::ApplyChecks(const std::vector<char>& wanted)
{
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row) {
        // wanted needs one entry for each row. Only rows whose check differs are touched.
        const BOOL checked = wanted[static_cast<std::size_t>(row)] ? TRUE : FALSE;
        if ((m_listFiles->GetCheck(row) != 0) != (checked != 0))
            m_listFiles->SetCheck(row, checked);
        Desktop::StillBusy();
    }
}

namespace {
void ShowIfAny(const CString& text, UINT type)
{
    if (!text.IsEmpty())
        AfxMessageBox(text, type);
}
} // namespace

void CPackingDlg::OnAutoFill()
{
    BeginWaitCursor();
    DiscCandidates candidates;
    const char* refusal = CollectDiscCandidates(candidates, true);
    // The checked rows are pinned. If their sectors alone exceed the capacity, nothing is filled.
    if (!refusal && candidates.pinnedSectors > candidates.capacity)
        refusal = kPinnedOverTargetText;
    std::optional<FillChoice> choice;
    if (!refusal) {
        choice = Desktop::BusyWith([&candidates] { return ChooseFill(candidates); });
        // An empty choice is reported as pinned files that do not fit as an image.
        if (!choice)
            refusal = kPinnedImageOverTargetText;
    }
    if (refusal) {
        EndWaitCursor();
        AfxMessageBox(refusal, MB_OK);
        return;
    }
    const FillChoice& fill = *choice;
    // The fill only adds checks and never removes one. The notes are shown after the wait cursor
    // ends.
    for (int row : fill.rows) {
        m_listFiles->SetCheck(row, TRUE);
        Desktop::StillBusy();
    }
    EndWaitCursor();
    ShowIfAny(TooLargeText(candidates.tooLarge), MB_OK | MB_ICONINFORMATION);
    ShowIfAny(UnprovenFillText(fill.unprovenSectors), MB_OK | MB_ICONINFORMATION);
}

void CPackingDlg::OnPlanDiscs()
{
    BeginWaitCursor();
    // Every file of the plan is placed by the plan: checks are no pins here.
    DiscCandidates candidates;
    if (const char* refusal = CollectDiscCandidates(candidates, false)) {
        EndWaitCursor();
        AfxMessageBox(refusal, MB_OK);
        return;
    }

    // Without a file that fits there is no plan: the user's memos and checks stay.
    if (candidates.rows.empty()) {
        EndWaitCursor();
        ShowIfAny(TooLargeText(candidates.tooLarge), MB_OK | MB_ICONINFORMATION);
        // When no file was too large, the list simply held nothing that fits.
        if (candidates.tooLarge == 0)
            AfxMessageBox(kNothingFitsText, MB_OK);
        return;
    }
    const int rowCount = m_listFiles->GetItemCount();
    const DiscPlan plan = Desktop::BusyWith(
        [&candidates, rowCount] { return PlanDiscMemos(candidates, rowCount, MemoBook::kCapacity); });
    if (plan.memoChecks.empty()) {
        EndWaitCursor();
        AfxMessageBox(kNothingFitsText, MB_OK);
        return;
    }
    // This also clears the plan snapshot, which is taken again below.
    OnClearMemos();
    // For each disc, the rows are checked, the meter is brought up to date for the label, and
    // OnAddMemo stores the checked names.
    for (const std::vector<char>& checks : plan.memoChecks) {
        ApplyChecks(checks);
        RecalcCapacity();
        OnAddMemo();
    }
    std::vector<CString> planned;
    // All discs' paths are joined into one list, in memo order.
    for (const std::vector<CString>& disc : MemoPaths())
        planned.insert(planned.end(), disc.begin(), disc.end());
    // Each planned file is looked at on the disk, to tell a later change.
    m_planSnapshot = Desktop::BusyWith([&planned] {
        PlanSnapshot snapshot;
        snapshot.Take(planned);
        return snapshot;
    });
    EndWaitCursor();

    ShowIfAny(TooManyDiscsText(plan.discCount, MemoBook::kCapacity), MB_OK);
    ShowIfAny(TooLargeText(candidates.tooLarge), MB_OK | MB_ICONINFORMATION);
    ShowIfAny(UnprovenPlanText(plan), MB_OK | MB_ICONINFORMATION);
    // Selecting the first memo recalls its checks, so the list ends showing disc one.
    if (m_memos.count() > 0) {
        m_lbMemos->SetCurSel(0);
        OnSelchangeMemo();
    }
}
