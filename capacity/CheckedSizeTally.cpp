/*
 * Keeps the total of the checked rows' KB cells up to date from change notifications. Each
 * notification that moves a row across the checked/unchecked line adds or subtracts that row's
 * cell, read with saturation, into a 128-bit sum. total_kb clamps that sum back into 64 bits.
 * MeterRuns counts nested holds, and Release reports a put-off recomputation only when the last
 * hold ends.
 */
#include "capacity/CheckedSizeTally.h"

#include <limits>

namespace {
// A cell holds what the scan wrote, but a hand-made or damaged one must not
// wrap: its figure stops at the 64-bit limits.
long long SaturatedCellKB(std::string_view text)
{
    constexpr unsigned long long kLimit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    std::size_t i = 0;
    // Accepts leading blanks and a single sign, then reads digits up to the first non-digit. So
    // "12 KB" reads as 12 and an empty cell reads as 0.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        // Once value*10+digit would pass kLimit, value is set to kLimit and stays there. A
        // 25-digit cell therefore reads as the largest long long, and a negative one as its
        // negation, rather than wrapping.
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}
} // namespace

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
    // Equal flags mean only selection, focus or the like changed, so the sum is left alone.
    if (wasChecked == isChecked)
        return;
    const WideKB kb = SaturatedCellKB(kbCell.view());
    m_totalKB += isChecked ? kb : -kb;
}

long long CheckedSizeTally::total_kb() const
{
    constexpr long long kMax = std::numeric_limits<long long>::max();
    constexpr long long kMin = std::numeric_limits<long long>::min();
    // For example, if the sum is 2^63, total_kb returns the largest long long and total_clamped
    // reports true.
    return m_totalKB > kMax ? kMax : m_totalKB < kMin ? kMin : static_cast<long long>(m_totalKB);
}

bool CheckedSizeTally::total_clamped() const
{
    return m_totalKB != static_cast<WideKB>(total_kb());
}

bool MeterRuns::Defer()
{
    if (m_holds == 0)
        return false;
    m_pending = true;
    return true;
}

bool MeterRuns::Hold::Release()
{
    if (!m_runs)
        return false;
    MeterRuns& runs = *m_runs;
    m_runs = nullptr;
    // Inner releases return false and leave m_pending set for the outermost one. m_runs was nulled
    // above, so the destructor's Release after an explicit one does nothing.
    if (--runs.m_holds > 0)
        return false;
    const bool due = runs.m_pending;
    runs.m_pending = false;
    return due;
}
