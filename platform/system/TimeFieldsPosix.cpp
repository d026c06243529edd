/*
 * Breaks moments down with the reentrant POSIX calls, which fill the caller's tm rather than a
 * shared one.
 */
#include "platform/system/TimeFields.h"

bool LocalTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields)
{
    const auto t = static_cast<std::time_t>(secondsSinceEpoch);
    return localtime_r(&t, fields) != nullptr;
}

bool UtcTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields)
{
    const auto t = static_cast<std::time_t>(secondsSinceEpoch);
    return gmtime_r(&t, fields) != nullptr;
}

long UtcOffsetAt(std::int64_t secondsSinceEpoch)
{
    std::tm fields {};
    // tm_gmtoff is seconds east of UTC.
    return LocalTimeFields(secondsSinceEpoch, &fields) ? fields.tm_gmtoff : 0;
}
