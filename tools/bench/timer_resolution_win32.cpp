#include <windows.h>
// timeapi.h needs the types of windows.h first.
#include <timeapi.h>

#include "tools/bench/timer_resolution.h"

TimerResolution::TimerResolution() {
    ::timeBeginPeriod(1);
}

TimerResolution::~TimerResolution() {
    ::timeEndPeriod(1);
}
