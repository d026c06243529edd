#include "capacity/DiscCandidates.h"

#include <algorithm>
#include <optional>

#include "platform/system/FileApi.h"
#include "solver/DiscSolver.h"

std::uint64_t SectorsOfFile(std::int64_t bytes)
{
    return std::max<std::uint64_t>(1, lumora::solver::SectorsForBytes(static_cast<std::uint64_t>(bytes)));
}

std::uint64_t SectorsOfTargetKB(long long targetKB)
{
    // Divided before multiplied: the largest targets would wrap the other way round.
    static_assert(lumora::solver::kSectorBytes % 1024 == 0);
    return targetKB <= 0 ? 0 : static_cast<std::uint64_t>(targetKB) / (lumora::solver::kSectorBytes / 1024);
}

DiscCandidates CollectDiscCandidates(const std::vector<DiscRow>& rows, long long targetKB)
{
    DiscCandidates candidates;
    candidates.capacity = SectorsOfTargetKB(targetKB);
    for (const DiscRow& row : rows) {
        std::optional<FileSizeAndTime> info = ReadFileSizeAndTime(row.path);
        if (!info)
            continue;
        const std::uint64_t sectors = SectorsOfFile(info->size);
        if (row.pinned) {
            // Held at the limit: a wrapped sum would fit pins that cannot fit.
            candidates.pinnedSectors = sectors > UINT64_MAX - candidates.pinnedSectors
                                           ? UINT64_MAX
                                           : candidates.pinnedSectors + sectors;
        } else if (sectors > candidates.capacity) {
            ++candidates.tooLarge;
        } else {
            candidates.rows.push_back(row.row);
            candidates.sectors.push_back(sectors);
        }
    }
    return candidates;
}
