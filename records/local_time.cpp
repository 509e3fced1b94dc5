/*
 * Formats a LocalTime as fixed-width, zero-padded text and counts the days from 1970-01-01 to a
 * civil date.
 */
#include "records/local_time.h"

#include <cstdio>
#include <cstdlib>

std::string IsoTimestamp(const LocalTime& t) {
    // The sign is printed on its own, so hours and minutes must not be negative: -210 gives
    // "-03:30".
    const int offset = std::abs(t.utcOffsetMinutes);
    char text[48];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string DayName(const LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", t.year, t.month, t.day);
    return text;
}

std::string TimeOfDayText(const LocalTime& t) {
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

long long DaysFromCivil(int year, int month, int day) {
    // Howard Hinnant's days_from_civil.
    const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
    // Years run from March here, so a leap day comes last: 1970-01-01 is day 306 of year 1969,
    // giving 4 * 146097 + 135080 - 719468 = 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
