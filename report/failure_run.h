// Runs of failures as a summary of a stretch of one channel's attempts in order of
// `ended`: each source (a day file, a live feed) keeps one FailureRun per channel,
// and stretches are joined in time order at the end, so nothing grows with the rows
// (stretches of files that overlap in time are made again from their rows merged in
// order of `ended`: record_scan.h).
// Only attempts counted in yield take part: the others neither extend nor end a run.
#pragma once

#include <algorithm>

struct FailureRun {
    long long counted = 0;  // attempts counted in yield in the stretch
    long long firstEndedMs = 0;
    long long lastEndedMs = 0;
    long long leading = 0;   // failures before the first success (all of them if none)
    long long longest = 0;   // the longest run inside the stretch
    long long trailing = 0;  // failures after the last success: the current run
    bool anySuccess = false;

    void Add(bool succeeded, long long endedMs) {
        if (counted == 0) {
            firstEndedMs = endedMs;
        }
        lastEndedMs = endedMs;
        ++counted;
        if (succeeded) {
            anySuccess = true;
            trailing = 0;
            return;
        }
        if (!anySuccess) {
            ++leading;
        }
        ++trailing;
        longest = std::max(longest, trailing);
    }
};

// The stretch `earlier` followed by `later`.
inline FailureRun JoinRuns(const FailureRun& earlier, const FailureRun& later) {
    if (earlier.counted == 0) {
        return later;
    }
    if (later.counted == 0) {
        return earlier;
    }
    FailureRun joined;
    joined.counted = earlier.counted + later.counted;
    joined.firstEndedMs = earlier.firstEndedMs;
    joined.lastEndedMs = later.lastEndedMs;
    joined.leading = earlier.anySuccess ? earlier.leading : earlier.leading + later.leading;
    joined.trailing = later.anySuccess ? later.trailing : earlier.trailing + later.trailing;
    joined.longest = std::max({earlier.longest, later.longest, earlier.trailing + later.leading});
    joined.anySuccess = earlier.anySuccess || later.anySuccess;
    return joined;
}
