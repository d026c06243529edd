#pragma once
// The meter's figures: the target from the disc kind or the typed size, the
// texts of total and target in the display unit, and the difference with its
// colour and the fill bar's position.
#include <optional>

#include "capacity/CapacityTables.h"
#include "platform/text/CString.h"

// A size in KB as the display unit shows it: whole units, or two decimals in GB.
CString UnitText(long long kb, int unit);

// The width of a size column (0 KB, 1 MB, 2 GB among the size columns) in a unit.
int SizeColumnWidth(int sizeColumn, int unit);

struct MeterTarget {
    long long kb = 0;
    // A preset disc kind rewrites the target box with its own figure.
    std::optional<CString> shownText;
    // The typed size counts, and is kept between runs.
    bool custom = false;
};
MeterTarget ResolveTarget(int media, int unit, const CString& typedText);

struct MeterDifference {
    CString text;
    bool shortage = false;
    int barPosition = 0;
};
// Only for a nonzero target: without one the difference box keeps what it shows.
// A total held at its limit (totalAtLeast) makes any shortage a least one.
MeterDifference DifferenceFor(long long totalKB, long long targetKB, int unit, bool totalAtLeast = false);

// The total's text; one held at its limit says that the sum is larger.
CString TotalText(long long totalKB, int unit, bool totalAtLeast);
