#include "packaging/PlanSnapshot.h"

#include "platform/system/FileApi.h"

PlanSnapshot::Seen PlanSnapshot::Look(const CString& path)
{
    Seen seen;
    if (const std::optional<FileSizeAndTime> look = ReadFileSizeAndTime(path.c_str())) {
        seen.exists = true;
        seen.size = look->size;
        seen.time = look->creationTime;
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
        if (seen == m_files.end())
            continue;
        const Seen now = Look(path);
        if (now.exists != seen->second.exists || now.size != seen->second.size || now.time != seen->second.time)
            return path;
    }
    return std::nullopt;
}
