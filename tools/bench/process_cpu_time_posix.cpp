/*
 * Adds the user and system time getrusage reports for this process, in seconds; a failed call
 * gives 0.
 */
#include <sys/resource.h>

#include "tools/bench/process_cpu_time.h"

namespace {

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

double ProcessCpuSeconds() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}
