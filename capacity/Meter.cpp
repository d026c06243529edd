#include <cmath>

#include "capacity/CapacityTables.h"
#include "catalogue/FileCells.h"
#include "dialogs/PackingDlg.h"
#include "settings/RegistryKey.h"

namespace {
CString UnitText(long long kb, int unit)
{
    CString text;
    if (UnitShowsDecimals(unit))
        text.Format("%.2f", static_cast<double>(kb) / static_cast<double>(UnitDivisor(unit)));
    else
        text.Format("%d", kb / UnitDivisor(unit));
    return text;
}

long long TruncatedKB(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return 9200000000000000000LL;
    if (value <= -9.2e18)
        return -9200000000000000000LL;
    return static_cast<long long>(value);
}
} // namespace

void CPackingDlg::RecalcCapacity()
{
    UpdateData(TRUE);

    const int unit = m_cbUnit->GetCurSel();
    m_listFiles->SetColumnWidth(kColumnKB, unit == kUnitKB ? 80 : 0);
    m_listFiles->SetColumnWidth(kColumnMB, unit == kUnitMB ? 80 : 0);
    m_listFiles->SetColumnWidth(kColumnGB, UnitShowsDecimals(unit) ? 80 : 0);
    CRegistryKey settings(kSettingsKey);
    settings.CreateKey(kHiveCurrentUser);
    settings.WriteDword(kHiveCurrentUser, kValueUnit, static_cast<DWORD>(unit));

    const int media = m_cbMedia->GetCurSel();
    bool custom = false;
    if (media >= 0 && media < static_cast<int>(kPresetTargetKB.size())) {
        m_nTargetKB = kPresetTargetKB[static_cast<std::size_t>(media)];
    } else {
        m_nTargetKB = 0;
        custom = !m_strTarget.IsEmpty();
    }
    settings.WriteDword(kHiveCurrentUser, kValueMedia, static_cast<DWORD>(media));

    if (m_nTargetKB != 0)
        m_strTarget = UnitText(m_nTargetKB, unit);
    if (custom) {
        m_nTargetKB = TruncatedKB(ParseLeadingReal(m_strTarget) * static_cast<double>(UnitDivisor(unit)));
        settings.WriteString(kHiveCurrentUser, kValueTarget, m_strTarget);
    }

    if (m_listFiles->GetItemCount() == 0) {
        m_strTotal = "0";
        m_reDifference->set_text("0");
        m_reDifference->SetBackgroundColor(true, 0);
        m_progress->SetPos(0);
        UpdateData(FALSE);
        return;
    }

    // The list keeps the sum of the checked rows' KB cells as they change:
    // the figure a walk over every row would give, without the walk.
    m_nTotalKB = m_listFiles->checked_sum();
    m_strTotal = UnitText(m_nTotalKB, unit);

    if (m_nTargetKB != 0) {
        const long long difference = m_nTargetKB - m_nTotalKB;
        const bool shortage = difference < 0;
        m_reDifference->SetBackgroundColor(!shortage, shortage ? kShortageColour : 0);
        CString text;
        if (UnitShowsDecimals(unit))
            text.Format(shortage ? "%.2f 不足" : "%.2f 余裕", static_cast<double>(difference) / 1048576.0);
        else
            text.Format(shortage ? "%d 不足" : "%d 余裕", difference / UnitDivisor(unit));
        m_reDifference->set_text(text);
        int position = 100;
        if (difference > 0)
            position = static_cast<int>(static_cast<double>(m_nTotalKB) / static_cast<double>(m_nTargetKB) * 100.0);
        m_progress->SetPos(position);
    }
    UpdateData(FALSE);
}

void CPackingDlg::OnSelchangeUnit()
{
    UpdateData(TRUE);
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
    if (reinterpret_cast<NMLISTVIEW*>(header)->uNewState >= INDEXTOSTATEIMAGEMASK(1))
        RecalcCapacity();
}
