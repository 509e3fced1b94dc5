// The log pane's time stamps.
#pragma once

#include <windows.h>

#include <string>

// Local time of day as hours, separator, minutes, separator, seconds, each at least
// two digits ("09:05:07" with ":"); hours 0 to 23, no date, no milliseconds.
std::wstring FormatTimeOfDay(const std::wstring& separator);
// The same for a given time (tests).
std::wstring FormatTimeOfDay(const SYSTEMTIME& time, const std::wstring& separator);
