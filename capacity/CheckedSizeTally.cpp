#include "capacity/CheckedSizeTally.h"

bool StateImageCountsAsChecked(UINT state)
{
    return (state & LVIS_STATEIMAGEMASK) != INDEXTOSTATEIMAGEMASK(1);
}

void CheckedSizeTally::ItemChanged(const NMLISTVIEW& change, const CString& kbCell)
{
    if (!(change.uChanged & LVIF_STATE))
        return;
    // A change that leaves the state image alone reports no image on either side.
    const bool wasChecked = StateImageCountsAsChecked(change.uOldState);
    const bool isChecked = StateImageCountsAsChecked(change.uNewState);
    if (wasChecked == isChecked)
        return;
    const long long kb = ParseLeadingInteger(kbCell.view());
    m_totalKB += isChecked ? kb : -kb;
}
