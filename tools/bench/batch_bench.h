// Burns all 24 channels: at once through the start-all dispatch, then one channel
// job after another as a simple tool would.
#pragma once

#include <cstdint>
#include <string>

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
    // With a records folder: all 24 at once again, each job recorded and each line
    // mirrored; and from the press until the last record was on the disk.
    BatchRun allWithRecords;
    double recordsOnDiskSeconds = 0;
    std::uint64_t recordsWritten = 0;
};

// burnMs is the simulator's burn time; it bounds how long to wait for the verdicts.
// recordsFolder empty: no run with records.
BatchFigures RunBatch(serial::Serial& port, std::uint32_t burnMs,
                      const std::string& recordsFolder = {});
