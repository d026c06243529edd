#pragma once
// Calendar time as the program formats it.
#include <cstdint>
#include <ctime>

#include "platform/text/CString.h"

// Local time broken down and formatted with strftime; empty when it can't be.
CString FormatLocalTime(std::int64_t secondsSinceEpoch, const char* format);

// A file time shown as Windows shows it: the offset from UTC in force now is
// applied, whatever offset was in force at the file's date.
CString FormatFileTimeWithCurrentOffset(std::int64_t secondsSinceEpoch, const char* format);

class CTime {
public:
    explicit CTime(std::int64_t seconds = 0) : m_seconds(seconds) {}
    static CTime GetCurrentTime();
    CString Format(const char* format) const { return FormatLocalTime(m_seconds, format); }
    std::int64_t seconds() const { return m_seconds; }

private:
    std::int64_t m_seconds;
};

// Tests and the driver fix the clock; 0 releases it.
void SetFixedCurrentTimeForTesting(std::int64_t secondsSinceEpoch);
