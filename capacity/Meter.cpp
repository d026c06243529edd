#include "capacity/Meter.h"

#include <cmath>

namespace {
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

CString UnitText(long long kb, int unit)
{
    CString text;
    if (UnitShowsDecimals(unit))
        text.Format("%.2f", static_cast<double>(kb) / static_cast<double>(UnitDivisor(unit)));
    else
        text.Format("%d", kb / UnitDivisor(unit));
    return text;
}

int SizeColumnWidth(int sizeColumn, int unit)
{
    const bool shown = sizeColumn == 0 ? unit == kUnitKB : sizeColumn == 1 ? unit == kUnitMB : UnitShowsDecimals(unit);
    return shown ? 80 : 0;
}

MeterTarget ResolveTarget(int media, int unit, const CString& typedText)
{
    MeterTarget target;
    if (media >= 0 && media < static_cast<int>(kPresetTargetKB.size())) {
        target.kb = kPresetTargetKB[static_cast<std::size_t>(media)];
        target.shownText = UnitText(target.kb, unit);
        return target;
    }
    target.custom = !typedText.IsEmpty();
    if (target.custom)
        target.kb = TruncatedKB(ParseLeadingReal(typedText) * static_cast<double>(UnitDivisor(unit)));
    return target;
}

MeterDifference DifferenceFor(long long totalKB, long long targetKB, int unit)
{
    MeterDifference difference;
    const long long surplus = targetKB - totalKB;
    difference.shortage = surplus < 0;
    if (UnitShowsDecimals(unit))
        difference.text.Format(difference.shortage ? "%.2f 不足" : "%.2f 余裕", static_cast<double>(surplus) / 1048576.0);
    else
        difference.text.Format(difference.shortage ? "%d 不足" : "%d 余裕", surplus / UnitDivisor(unit));
    difference.barPosition = 100;
    if (surplus > 0)
        difference.barPosition = static_cast<int>(static_cast<double>(totalKB) / static_cast<double>(targetKB) * 100.0);
    return difference;
}
