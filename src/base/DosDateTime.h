// DOS packed date-time (date in the high word, time in the low word), local time.
#pragma once

#include <cstdint>
#include <ctime>

namespace qv {

// Seconds are kept in 2-second steps; years before 1980 clamp to 1980-01-01 00:00.
std::uint32_t UnixToDosDateTime(std::time_t t);
// Returns -1 for a value that is no valid date (month 0, day 0, hour 24 ...).
std::time_t DosDateTimeToUnix(std::uint32_t dos);

struct DosParts {
    int year, month, day, hour, minute, second;
};
DosParts SplitDosDateTime(std::uint32_t dos);

} // namespace qv
