/*
 * Records, for each path, whether a file exists along with its size, creation time and last write
 * time, and later compares a fresh look against that record. Take replaces the whole record.
 * FirstChanged walks the given paths in order and returns the first recorded one whose look
 * differs in any field.
 */
#include "packaging/PlanSnapshot.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/system/FileApi.h"

namespace {
// The last write, to the file system's resolution: a file rewritten in place
// keeps its size and its creation time, never this.
std::int64_t ModifiedTicks(const CString& path)
{
    const std::string& bytes = path.str();
    // The CString's bytes are taken as UTF-8 to build the path; an unreadable time gives 0.
    const std::filesystem::path name(std::u8string(reinterpret_cast<const char8_t*>(bytes.data()), bytes.size()));
    std::error_code error;
    const auto written = std::filesystem::last_write_time(name, error);
    return error ? 0 : static_cast<std::int64_t>(written.time_since_epoch().count());
}
} // namespace

PlanSnapshot::Seen PlanSnapshot::Look(const CString& path)
{
    // A missing file keeps the zero, exists=false defaults, so a file missing at both looks
    // compares as unchanged.
    Seen seen;
    if (const std::optional<FileSizeAndTime> look = ReadFileSizeAndTime(path.c_str())) {
        seen.exists = true;
        seen.size = look->size;
        seen.time = look->creationTime;
        seen.modified = ModifiedTicks(path);
    }
    return seen;
}

void PlanSnapshot::Take(const std::vector<CString>& paths)
{
    m_files.clear();
    for (const CString& path : paths)
        m_files[path.str()] = Look(path);
}

std::optional<CString> PlanSnapshot::FirstChanged(const std::vector<CString>& paths) const
{
    for (const CString& path : paths) {
        const auto seen = m_files.find(path.str());
        // Paths that the snapshot never saw are never reported as changed.
        if (seen == m_files.end())
            continue;
        const Seen now = Look(path);
        if (now.exists != seen->second.exists || now.size != seen->second.size || now.time != seen->second.time ||
            now.modified != seen->second.modified)
            return path;
    }
    return std::nullopt;
}
