#include "platform/system/TimeFields.h"

#include <time.h>

bool LocalTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields)
{
    const __time64_t t = secondsSinceEpoch;
    return _localtime64_s(fields, &t) == 0;
}

bool UtcTimeFields(std::int64_t secondsSinceEpoch, std::tm* fields)
{
    const __time64_t t = secondsSinceEpoch;
    return _gmtime64_s(fields, &t) == 0;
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
