// StatisticsModel: what the statistics window shows of one scope (today, or this
// console's last start-all batch), as the report library's figures give it. The window
// formats these values and computes none of them: a figure that is empty here has
// nothing to count and shows as an empty cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/job_outcome.h"

struct StatisticsRow {
    int channel = 0;  // 1-based; 0 in the totals row
    long long attempts = 0;
    long long succeeded = 0;
    long long failed = 0;  // counted in yield and not succeeded
    long long notConnected = 0;
    long long interrupted = 0;
    std::optional<double> yield;  // 0..1
    std::optional<double> medianBurnMs;
    std::optional<long long> currentFailureRun;  // none in the totals row
    std::optional<JobOutcome> lastOutcome;
    bool weak = false;  // well below the station's mean (the library's rule)
    bool off = false;   // switched off in this console (its channel menu)
    // The socket's insertions since its last replacement and the life they are held
    // against (none: not counted, or still being counted; none in the totals row).
    std::optional<std::uint64_t> insertions;
    std::optional<std::uint64_t> socketLife;
};

struct StatisticsFailure {
    JobStep step = JobStep::LinkCheck;
    std::optional<int> code;
    std::string reason;  // UTF-8
    long long count = 0;
};

struct StatisticsModel {
    std::string station;                         // UTF-8
    std::string port;                            // empty: none chosen yet
    std::optional<double> yield;                 // the station's yield, 0..1
    std::optional<long long> succeededLastHour;  // devices in the last 60 minutes
    std::optional<double> devicesPerHour;        // average over the hours with attempts
    long long attempts = 0;
    std::vector<StatisticsRow> channels;  // one per channel, by channel number
    StatisticsRow totals;
    std::vector<StatisticsFailure> failures;  // most frequent first
    long long skippedRows = 0;                // rows that did not parse
    std::string error;                        // the records could not be read: why (UTF-8)
    bool reading = false;                     // today's file is still being read
};
