/*
 * Checks the conversion between local date-times and milliseconds counted from 1970-01-01
 * 08:00:00, and the two text formats.
 */
#include "common/time_stamps.h"

#include <gtest/gtest.h>

namespace facedesk {
namespace {

TEST(TimeStamps, ConvertAroundTheEightOClockBase) {
    EXPECT_EQ(DateTimeToMs(makeLocalDateTime(1970, 1, 1, 8, 0, 1)), 1000);
    // 86400000 ms is exactly 24 hours, so the result is the base moved on by one day.
    EXPECT_EQ(MsToDateTime(86400000), makeLocalDateTime(1970, 1, 2, 8));
    // Before the base the difference is still positive.
    EXPECT_EQ(DateTimeToMs(makeLocalDateTime(1970, 1, 1, 7, 59, 59)), 1000);
    const std::int64_t stamp = 1700000000123;
    EXPECT_EQ(DateTimeToMs(MsToDateTime(stamp)), stamp);
}

TEST(TimeStamps, FormatsLeaveOutTheTimeAtExactMidnightOnly) {
    EXPECT_EQ(formatShortDateTime(makeLocalDateTime(2024, 3, 5, 9, 7, 2)), "2024-03-05 09:07:02");
    EXPECT_EQ(formatShortDateTime(makeLocalDateTime(2024, 3, 5)), "2024-03-05");
    // A fraction of a second past midnight brings the time back, though it prints as zeros.
    EXPECT_EQ(formatShortDateTime(makeLocalDateTime(2024, 3, 5, 0, 0, 0, 1)),
              "2024-03-05 00:00:00");
    EXPECT_EQ(formatFullDateTime(makeLocalDateTime(2024, 3, 5)), "2024-03-05 00:00:00");
}

}  // namespace
}  // namespace facedesk
