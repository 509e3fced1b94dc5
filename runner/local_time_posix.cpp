/*
 * Uses the reentrant POSIX calls, which return null on failure.
 */
#include "runner/local_time.h"

bool LocalAndUtcCalendar(std::time_t time, std::tm& local, std::tm& utc) {
    return ::localtime_r(&time, &local) != nullptr && ::gmtime_r(&time, &utc) != nullptr;
}
