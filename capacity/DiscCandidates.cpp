#include "capacity/DiscCandidates.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "capacity/ImageFit.h"
#include "platform/syscalls/SystemCalls.h"
#include "platform/system/FileApi.h"
#include "platform/text/CodePage.h"
#include "solver/DiscSolver.h"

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

// Reads each file's size by its name within its folder, the folder opened
// once for all the rows it holds: the rows of a scan share one folder, and
// a full path would have the system walk every folder above it for each file.
class FolderSizeReader {
public:
    FolderSizeReader() = default;
    FolderSizeReader(const FolderSizeReader&) = delete;
    FolderSizeReader& operator=(const FolderSizeReader&) = delete;
    ~FolderSizeReader() { CloseFolder(); }

    std::optional<std::uint64_t> SizeOf(const CString& path)
    {
        const std::string& text = path.str();
        const std::size_t slash = FindLastSeparator(text);
        if (slash == std::string::npos || slash + 1 == text.size())
            return SizeByPath(path);
        const std::string_view folder(text.data(), slash + 1);
        if (folder != m_folderPath) {
            CloseFolder();
            m_folderPath = folder;
            m_folder = m_calls.Open(kCurrentFolder, m_folderPath.c_str(), OpenMode::FolderLookup);
        }
        if (m_folder < 0)
            return SizeByPath(path);
        FileStatus status;
        if (m_calls.LookAt(m_folder, text.c_str() + slash + 1, &status, true) != 0)
            return std::nullopt;
        return status.size;
    }

private:
    static std::optional<std::uint64_t> SizeByPath(const CString& path)
    {
        const std::optional<FileSizeAndTime> info = ReadFileSizeAndTime(path);
        if (!info)
            return std::nullopt;
        return static_cast<std::uint64_t>(info->size);
    }
    void CloseFolder()
    {
        if (m_folder >= 0)
            m_calls.Close(m_folder);
        m_folder = -1;
    }

    SystemCalls& m_calls = CurrentSystemCalls();
    std::string m_folderPath;
    SysHandle m_folder = -1;
};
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
    FolderSizeReader sizes;
    for (const DiscRow& row : rows) {
        const std::optional<std::uint64_t> size = sizes.SizeOf(row.path);
        if (!size)
            continue;
        const std::uint64_t sectors = SectorsOfFile(static_cast<std::int64_t>(*size));
        const lumora::imaging::ImageEntry entry{LeafName(row.path), *size};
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
