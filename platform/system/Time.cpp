/*
 * Formats moments with strftime after breaking them down through TimeFields.h, and keeps the
 * program's clock, which tests may pin. File times add today's UTC offset and are then broken down
 * as UTC, so every date shifts by the same amount.
 */
#include "platform/system/Time.h"

#include "platform/system/TimeFields.h"

namespace {
// While nonzero, GetCurrentTime returns this second instead of std::time.
std::int64_t g_fixedNow = 0;

CString FormatBrokenDown(const std::tm& fields, const char* format)
{
    char buffer[128];
    // A result over 127 bytes, or an empty one, gives 0 and so an empty CString.
    std::size_t length = std::strftime(buffer, sizeof buffer, format, &fields);
    return length ? CString(buffer, length) : CString();
}
} // namespace

CString FormatLocalTime(std::int64_t secondsSinceEpoch, const char* format)
{
    std::tm fields {};
    if (!LocalTimeFields(secondsSinceEpoch, &fields))
        return {};
    return FormatBrokenDown(fields, format);
}

CString FormatFileTimeWithCurrentOffset(std::int64_t secondsSinceEpoch, const char* format)
{
    // The offset is taken at GetCurrentTime, so a pinned clock pins it too.
    const long offset = UtcOffsetAt(CTime::GetCurrentTime().seconds());
    std::tm fields {};
    if (!UtcTimeFields(secondsSinceEpoch + offset, &fields))
        return {};
    // Before 1900 the conversion falls back to the start of 1970.
    if (fields.tm_year < 0)
        return FormatLocalTime(0, format);
    return FormatBrokenDown(fields, format);
}

CTime CTime::GetCurrentTime()
{
    return CTime(g_fixedNow ? g_fixedNow : static_cast<std::int64_t>(std::time(nullptr)));
}

void SetFixedCurrentTimeForTesting(std::int64_t secondsSinceEpoch)
{
    g_fixedNow = secondsSinceEpoch;
}
