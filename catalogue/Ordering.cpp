#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"

void CPackingDlg::RenumberRows()
{
    for (int row = 0; row < m_listFiles->GetItemCount(); ++row)
        m_listFiles->SetItemData(row, row);
}

int CPackingDlg::CompareRows(LPARAM key1, LPARAM key2, LPARAM dialog)
{
    const auto* self = reinterpret_cast<const CPackingDlg*>(dialog);
    const CString& text1 = self->m_listFiles->ItemText(static_cast<int>(key1), self->m_nSortColumn);
    const CString& text2 = self->m_listFiles->ItemText(static_cast<int>(key2), self->m_nSortColumn);
    const bool ascendingNumbers = self->m_bSortToggle == 0;
    switch (self->m_nSortColumn) {
    case kColumnKB:
    case kColumnMB: {
        long long number1 = ParseLeadingInteger(text1.view());
        long long number2 = ParseLeadingInteger(text2.view());
        return ascendingNumbers ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
    }
    case kColumnGB: {
        double number1 = ParseLeadingReal(text1);
        double number2 = ParseLeadingReal(text2);
        return ascendingNumbers ? (number1 > number2 ? 1 : 0) : (number1 < number2 ? 1 : 0);
    }
    default: {
        // Bytes as unsigned values, no locale: the text columns run opposite
        // to the number columns for the same toggle.
        int order = self->m_bSortToggle ? text1.str().compare(text2.str()) : text2.str().compare(text1.str());
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    }
}

void CPackingDlg::OnColumnclickFileList(NMHDR* header, LRESULT* result)
{
    *result = 0;
    m_bSortToggle = m_bSortToggle == 0 ? 1 : 0;
    m_nSortColumn = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
    RenumberRows();
    m_listFiles->SortItems(&CPackingDlg::CompareRows, reinterpret_cast<LPARAM>(this));
    *result = 0;
}
