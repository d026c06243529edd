#pragma once
// Units and disc kinds of the capacity meter.
#include <array>

inline constexpr int kUnitKB = 0;
inline constexpr int kUnitMB = 1;

// KB in one unit: KB, MB, and GB for any other selection.
constexpr long long UnitDivisor(int unitIndex)
{
    return unitIndex == kUnitKB ? 1 : unitIndex == kUnitMB ? 1024 : 1048576;
}
constexpr bool UnitShowsDecimals(int unitIndex)
{
    return unitIndex != kUnitKB && unitIndex != kUnitMB;
}

// DVD-R, DVD-RAM, CD-R 700, CD-R 650 in KB; index 4 is the size the user types.
inline constexpr std::array<long long, 4> kPresetTargetKB = { 4596100, 4473049, 716800, 665600 };
inline constexpr int kMediaCustom = 4;

inline constexpr unsigned kShortageColour = 0x000000FF;
