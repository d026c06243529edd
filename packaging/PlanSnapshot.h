#pragma once
// The size and time of every file a disc plan placed, to tell later whether
// the plan still describes the files.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/text/CString.h"

class PlanSnapshot {
public:
    void Take(const std::vector<CString>& paths);
    void Clear() { m_files.clear(); }
    bool empty() const { return m_files.empty(); }

    // The first of paths that the plan saw and that changed since (size or
    // time, or gone); nullopt when none did.
    std::optional<CString> FirstChanged(const std::vector<CString>& paths) const;

private:
    struct Seen {
        bool exists = false;
        std::int64_t size = 0;
        std::int64_t time = 0;
        std::int64_t modified = 0;
    };
    static Seen Look(const CString& path);
    std::map<std::string, Seen> m_files;
};
