/*
 * The dialog's commands that change many checks at once and that keep memos of the checked files.
 * Memos live in m_memoSlots beside the m_lbMemos list box, and m_nMemoCount keeps the two in step:
 * adding fills the slot at that index and then advances it, and recalling accepts only indices
 * below it. Only recalling a memo calls RecalcCapacity itself.
 */
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"

void CPackingDlg::OnClearChecks()
{
    BeginWaitCursor();
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row)
        m_listFiles->SetCheck(row, FALSE);
    EndWaitCursor();
}

void CPackingDlg::OnCheckHighlighted()
{
    BeginWaitCursor();
    // Walks the selected rows from -1 until GetNextItem reports -1, taking each next row before
    // checking the current one.
    int row = m_listFiles->GetNextItem(-1, LVNI_SELECTED);
    while (row != -1) {
        int next = m_listFiles->GetNextItem(row, LVNI_SELECTED);
        m_listFiles->SetCheck(row, TRUE);
        row = next;
    }
    EndWaitCursor();
}

void CPackingDlg::OnAddMemo()
{
    UpdateData(TRUE);
    if (m_nMemoCount >= kMaxMemos) {
        AfxMessageBox("メモとして保存できるのは最大20件までです", MB_OK);
        return;
    }
    // The slot is emptied before the checks below run, so a refused add leaves it empty. The count
    // is not advanced in that case, so recall cannot reach the slot.
    CStringList& slot = m_memoSlots[static_cast<std::size_t>(m_nMemoCount)];
    slot.RemoveAll();
    const int rows = m_listFiles->GetItemCount();
    if (rows == 0) {
        AfxMessageBox("一つ以上のファイルを選択してください", MB_OK);
        return;
    }
    int counted = 0;
    for (int row = 0; row < rows; ++row) {
        if (m_listFiles->GetCheck(row)) {
            slot.AddTail(m_listFiles->ItemText(row, kColumnName));
            ++counted;
        }
    }
    if (counted == 0) {
        AfxMessageBox("ファイルが一つも選択されていません。メモに登録できませんでした。", MB_OK);
        return;
    }
    CString label;
    // Memo numbers start at 1, so the third memo with 5 checked files is labelled No.3 with count
    // 5. The label also carries the difference text the meter shows at that moment.
    label.Format("メモNo.%d ファイル数 %d %s", m_nMemoCount + 1, counted, m_reDifference->text());
    m_lbMemos->InsertString(m_nMemoCount, label);
    ++m_nMemoCount;
    UpdateData(FALSE);
}

void CPackingDlg::OnClearMemos()
{
    // Only the count and the list box are reset. Old slot contents become unreachable, and
    // OnAddMemo empties each slot before it is reused.
    m_nMemoCount = 0;
    m_lbMemos->ResetContent();
}

void CPackingDlg::OnSelchangeMemo()
{
    const int selected = m_lbMemos->GetCurSel();
    if (selected < 0 || selected >= m_nMemoCount)
        return;
    const CStringList& slot = m_memoSlots[static_cast<std::size_t>(selected)];
    if (slot.IsEmpty())
        return;
    const int rows = m_listFiles->GetItemCount();
    for (int row = 0; row < rows; ++row)
        m_listFiles->SetCheck(row, slot.Find(m_listFiles->ItemText(row, kColumnName)) ? TRUE : FALSE);
    RecalcCapacity();
}
