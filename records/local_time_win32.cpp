// Local time from the system's time-zone rules (SystemTimeToTzSpecificLocalTime, with
// the daylight-saving rule of the instant's year).
#include <windows.h>

#include "records/local_time_win32.h"

// Converts the instant to a UTC SYSTEMTIME, lets Windows shift it to local time, and takes the
// offset from the difference of the two; FromSystemTime copies the fields.
LocalTime ToLocalTime(std::chrono::system_clock::time_point instant) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(instant.time_since_epoch()).count();
    // FILETIME counts 100 ns since 1601-01-01.
    constexpr long long kEpochDifferenceMs = 11644473600000LL;
    // From milliseconds to the 100 ns steps of FILETIME, whose two halves are filled separately
    // below.
    const unsigned long long ticks =
        static_cast<unsigned long long>(ms + kEpochDifferenceMs) * 10000ULL;
    FILETIME file{static_cast<DWORD>(ticks & 0xFFFFFFFFULL), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    if (!::FileTimeToSystemTime(&file, &utc) ||
        !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
        local = utc;  // no zone information: UTC, and the offset says so
    }
    LocalTime t = FromSystemTime(local);
    // Counting whole days keeps the offset right across midnight: 23:30 UTC and 07:30 the next day
    // locally differ by 28800 s, 480 minutes.
    const long long utcSeconds = DaysFromCivil(utc.wYear, utc.wMonth, utc.wDay) * 86400 +
                                 utc.wHour * 3600LL + utc.wMinute * 60LL + utc.wSecond;
    const long long localSeconds = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600LL +
                                   t.minute * 60LL + t.second;
    t.utcOffsetMinutes = static_cast<int>((localSeconds - utcSeconds) / 60);
    return t;
}

// The offset keeps its default of 0, which ToLocalTime overwrites.
LocalTime FromSystemTime(const SYSTEMTIME& local) {
    LocalTime t;
    t.year = local.wYear;
    t.month = local.wMonth;
    t.day = local.wDay;
    t.hour = local.wHour;
    t.minute = local.wMinute;
    t.second = local.wSecond;
    t.millisecond = local.wMilliseconds;
    return t;
}
