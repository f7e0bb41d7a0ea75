/*
 * Checks how local times are packed into DOS date-time words, and how impossible values and early
 * years are handled.
 */
#include "base/DosDateTime.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(DosDateTime, PacksLocalTimeInTwoSecondSteps) {
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    const std::uint32_t dos = UnixToDosDateTime(t);
    EXPECT_EQ(dos >> 16, (44u << 9) | (2u << 5) | 29u);
    // Seconds are stored in two-second units, so 59 becomes 29 and reads back as 58, one second
    // earlier.
    EXPECT_EQ(dos & 0xFFFF, (23u << 11) | (59u << 5) | 29u);
    EXPECT_EQ(DosDateTimeToUnix(dos), t - 1);
}

TEST(DosDateTime, RejectsImpossibleValuesAndClampsEarlyYears) {
    EXPECT_EQ(DosDateTimeToUnix(0), -1);  // month 0, day 0
    EXPECT_EQ(DosDateTimeToUnix((1u << 5 | 1u) << 16 | (24u << 11)), -1);
    EXPECT_EQ(UnixToDosDateTime(0) >> 16, (1u << 5) | 1u);
}
