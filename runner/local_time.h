// Wall-clock times as the runner's JSON and the production record write them: ISO 8601,
// local time, milliseconds and the UTC offset ("2026-12-17T09:15:02.123+08:00").
#pragma once

#include <chrono>
#include <ctime>
#include <string>

std::string IsoLocalTime(std::chrono::system_clock::time_point time);

// The platform's calendar of a moment: local and UTC (localtime_r / localtime_s).
// False when the platform could not convert it.
bool LocalAndUtcCalendar(std::time_t time, std::tm& local, std::tm& utc);
