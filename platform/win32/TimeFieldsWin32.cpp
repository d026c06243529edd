#include "platform/system/TimeFields.h"

#include <time.h>

#include <chrono>

bool LocalTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields)
{
    const __time64_t t = secondsSinceEpoch;
    return _localtime64_s(fields, &t) == 0;
}

bool UtcTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields)
{
    // The C library here refuses moments before 1970, which files can carry;
    // the calendar is worked out directly instead.
    using namespace std::chrono;
    const sys_seconds moment { seconds { secondsSinceEpoch } };
    const sys_days day = floor<days>(moment);
    const year_month_day date { day };
    if (!date.ok())
        return false;
    const hh_mm_ss<seconds> time { moment - day };
    *fields = std::tm {};
    fields->tm_year = static_cast<int>(date.year()) - 1900;
    fields->tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    fields->tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    fields->tm_hour = static_cast<int>(time.hours().count());
    fields->tm_min = static_cast<int>(time.minutes().count());
    fields->tm_sec = static_cast<int>(time.seconds().count());
    fields->tm_wday = static_cast<int>(weekday { day }.c_encoding());
    fields->tm_yday = static_cast<int>((day - sys_days { date.year() / January / 1 }).count());
    return true;
}

long UtcOffsetAt(std::int64_t secondsSinceEpoch)
{
    // The local fields read back as if they were UTC differ from the moment
    // by the offset; the C library here keeps no tm_gmtoff.
    std::tm fields {};
    if (!LocalTimeFields(secondsSinceEpoch, &fields))
        return 0;
    const __time64_t asUtc = _mkgmtime64(&fields);
    return asUtc == -1 ? 0 : static_cast<long>(asUtc - secondsSinceEpoch);
}
