// Local civil time of a wall-clock instant, and the texts the record and the log
// mirror write from it. The conversion is the platform's (local_time_posix.cpp,
// local_time_win32.cpp); the texts are portable.
#pragma once

#include <chrono>
#include <string>

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetMinutes = 0;  // local time minus UTC
};

// The local time at instant, with the offset in force then.
LocalTime ToLocalTime(std::chrono::system_clock::time_point instant);

// "2026-12-17T09:15:02.123+08:00"
std::string IsoTimestamp(const LocalTime& time);
// "2026-12-17": the name of the day's files.
std::string DayName(const LocalTime& time);
// "09:15:02"
std::string TimeOfDayText(const LocalTime& time);

// Days since 1970-01-01 of a civil date (proleptic Gregorian); for the offset.
long long DaysFromCivil(int year, int month, int day);
