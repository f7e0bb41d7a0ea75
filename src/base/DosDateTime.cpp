/*
 * Packs a time_t into the DOS date-time word and unpacks it again, in local time through
 * localtime_r and mktime. SplitDosDateTime only pulls out the bit fields and checks nothing.
 * DosDateTimeToUnix checks those fields before building a tm.
 */
#include "base/DosDateTime.h"

namespace qv {

std::uint32_t UnixToDosDateTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    // (1 << 5 | 1) << 16 is month 1, day 1 of year offset 0, with a zero time word.
    if (tm.tm_year < 80) return (1u << 5 | 1u) << 16;
    const std::uint32_t date = static_cast<std::uint32_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // tm_sec / 2 drops odd seconds: 59 is stored as 29 and read back as 58.
    const std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return date << 16 | time;
}

DosParts SplitDosDateTime(std::uint32_t dos) {
    const std::uint32_t date = dos >> 16, time = dos & 0xFFFF;
    return {static_cast<int>(1980 + (date >> 9)), static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31),
            static_cast<int>(time >> 11),         static_cast<int>((time >> 5) & 63), static_cast<int>((time & 31) * 2)};
}

std::time_t DosDateTimeToUnix(std::uint32_t dos) {
    const DosParts p = SplitDosDateTime(dos);
    // A day past the month's length, such as 31 in a 30-day month, passes this check. mktime then
    // carries it into the next month.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.hour > 23 || p.minute > 59 || p.second > 59) return -1;
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // Lets mktime decide whether daylight saving applies at that local time.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

} // namespace qv
