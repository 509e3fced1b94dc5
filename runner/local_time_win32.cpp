/*
 * Uses the Windows calls: result argument first, zero on success.
 */
#include "runner/local_time.h"

bool LocalAndUtcCalendar(std::time_t time, std::tm& local, std::tm& utc) {
    return ::localtime_s(&local, &time) == 0 && ::gmtime_s(&utc, &time) == 0;
}
