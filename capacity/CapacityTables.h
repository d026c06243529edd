#pragma once
// Units and disc kinds of the capacity meter.
#include <array>
#include <cstddef>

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

// The larger discs come after the typed size, so that a saved index keeps the
// kind it named: DVD±R DL (the DVD-R DL figure, the smaller of the two),
// BD-R 25 GB and BD-R DL 50 GB, each its 2048-byte sectors in KB.
inline constexpr std::array<long long, 3> kLargeDiscTargetKB = { 4171712LL * 2, 12219392LL * 2, 24438784LL * 2 };
inline constexpr int kMediaFirstLargeDisc = kMediaCustom + 1;
inline constexpr int kMediaCount = kMediaFirstLargeDisc + static_cast<int>(kLargeDiscTargetKB.size());

// The KB of a disc kind; 0 for the typed size and for an index outside the list.
constexpr long long PresetTargetKB(int media)
{
    if (media >= 0 && media < static_cast<int>(kPresetTargetKB.size()))
        return kPresetTargetKB[static_cast<std::size_t>(media)];
    if (media >= kMediaFirstLargeDisc && media < kMediaCount)
        return kLargeDiscTargetKB[static_cast<std::size_t>(media - kMediaFirstLargeDisc)];
    return 0;
}

inline constexpr unsigned kShortageColour = 0x000000FF;
