/*
 * Adds the process's kernel and user times in seconds, or gives 0 on failure; the call also
 * demands places for creation and exit times.
 */
#include <windows.h>

#include "tools/bench/process_cpu_time.h"

namespace {

// FILETIME counts 100 ns units.
double Seconds(const FILETIME& t) {
    // Joins the two 32-bit halves.
    const ULONGLONG units = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return static_cast<double>(units) / 1e7;
}

}  // namespace

double ProcessCpuSeconds() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    return Seconds(kernel) + Seconds(user);
}
