// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>

namespace tavro::testing {

// 1994-05-31 06:22 UTC and friends, for listings and stamps with known dates.
inline std::time_t utcTime(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return timegm(&parts);
}

}  // namespace tavro::testing
