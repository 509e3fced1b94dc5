// Local time from localtime_r (TZ and the system's zone files).
#include <time.h>

#include "records/local_time.h"

// Splits the instant into whole seconds and milliseconds, lets localtime_r give the civil fields,
// and derives the offset from them.
LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
    long long seconds = ms / 1000;
    long long millis = ms % 1000;
    // Division rounds toward zero: -1 ms must become second -1 and 999 ms.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const time_t whole = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&whole, &local);
    LocalTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.millisecond = static_cast<int>(millis);
    // The local fields are counted as if they were UTC; 09:15 against 01:15 UTC gives 28800 s, 480
    // minutes.
    const long long localSeconds = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600LL +
                                   t.minute * 60LL + t.second;
    t.utcOffsetMinutes = static_cast<int>((localSeconds - seconds) / 60);
    return t;
}
