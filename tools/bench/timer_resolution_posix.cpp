// POSIX sleeps already have sub-millisecond resolution: nothing to hold.
#include "tools/bench/timer_resolution.h"

TimerResolution::TimerResolution() = default;

TimerResolution::~TimerResolution() = default;
