// Holds the system timer at 1 ms resolution for its lifetime, as the console does
// for its whole run, so that the reply wait's 1 ms sleeps last about 1 ms.
#pragma once

class TimerResolution {
  public:
    TimerResolution();
    ~TimerResolution();
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};
