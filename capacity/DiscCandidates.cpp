#include "capacity/DiscCandidates.h"

#include <algorithm>
#include <optional>

#include "capacity/ImageFit.h"
#include "platform/system/FileApi.h"
#include "solver/DiscSolver.h"
#include "platform/text/CodePage.h"

std::uint64_t SectorsOfFile(std::int64_t bytes)
{
    return std::max<std::uint64_t>(1, lumora::solver::SectorsForBytes(static_cast<std::uint64_t>(bytes)));
}

namespace {
std::string LeafName(const CString& path)
{
    const std::string& text = path.str();
    const std::size_t slash = FindLastSeparator(text);
    return slash == std::string::npos ? text : text.substr(slash + 1);
}
} // namespace

std::uint64_t SectorsOfTargetKB(long long targetKB)
{
    static_assert(lumora::solver::kSectorBytes == 2048);
    // Two KB to a sector; halving never wraps, where multiplying by 1024 would
    // for targets of 2^54 KB and more.
    return targetKB <= 0 ? 0 : static_cast<std::uint64_t>(targetKB) / 2;
}

DiscCandidates CollectDiscCandidates(const std::vector<DiscRow>& rows, long long targetKB)
{
    DiscCandidates candidates;
    candidates.capacity = SectorsOfTargetKB(targetKB);
    AloneFitMemo laidOut;
    for (const DiscRow& row : rows) {
        std::optional<FileSizeAndTime> info = ReadFileSizeAndTime(row.path);
        if (!info)
            continue;
        const std::uint64_t sectors = SectorsOfFile(info->size);
        const lumora::imaging::ImageEntry entry { LeafName(row.path), static_cast<std::uint64_t>(info->size) };
        if (row.pinned) {
            // Held at the limit: a wrapped sum would fit pins that cannot fit.
            candidates.pinnedSectors = sectors > UINT64_MAX - candidates.pinnedSectors
                                           ? UINT64_MAX
                                           : candidates.pinnedSectors + sectors;
            candidates.pinnedEntries.push_back(entry);
        } else if (sectors > candidates.capacity || !ImageAloneFits(entry, candidates.capacity, &laidOut)) {
            ++candidates.tooLarge;
        } else {
            candidates.rows.push_back(row.row);
            candidates.sectors.push_back(sectors);
            candidates.entries.push_back(entry);
        }
    }
    return candidates;
}
