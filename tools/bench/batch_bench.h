// Burns all 24 channels: at once through the start-all dispatch, then one channel
// job after another as a simple tool would.
#pragma once

#include <cstdint>

namespace serial {
class Serial;
}

struct BatchRun {
    double seconds = 0;  // from the first request to the last verdict
    int succeeded = 0;
    int failed = 0;
    int errorLines = 0;
};

struct BatchFigures {
    BatchRun allAtOnce;
    BatchRun oneAtATime;
};

// burnMs is the simulator's burn time; it bounds how long to wait for the verdicts.
BatchFigures RunBatch(serial::Serial& port, std::uint32_t burnMs);
