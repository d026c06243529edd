/*
 * Checks that file times well before 1970, at 1970 and past 2038 format to the right year and
 * month, holding the current time fixed while formatting and setting it back to zero afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/system/Time.h"

namespace {

// Mid-month moments: whatever the offset from UTC, the month is the same.
TEST(FileTime, DatesBeforeAndAfter1970AreShown)
{
    SetFixedCurrentTimeForTesting(1'700'000'000);
    const struct {
        std::int64_t seconds;
        const char* expected;
    } cases[] = {
        { -299'160'000, "1960/07" },
        { -2'207'736'000, "1900/01" },
        { 1'252'800, "1970/01" },
        { 950'616'000, "2000/02" },
        { 4'108'795'200, "2100/03" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFileTimeWithCurrentOffset(c.seconds, "%Y/%m").str(), c.expected) << c.seconds;
    SetFixedCurrentTimeForTesting(0);
}

} // namespace
