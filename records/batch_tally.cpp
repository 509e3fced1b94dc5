/*
 * Moves each batch job from expected to running and then into a count by outcome. Start raises
 * expected, JobStarted shifts one job to running, and JobEnded counts it and returns the summary
 * from the call that empties both arrays. A job is counted only if its calls arrive in that order.
 */
#include "records/batch_tally.h"

#include <numeric>

int BatchSummary::Total() const {
    return std::accumulate(counts.begin(), counts.end(), 0);
}

void BatchTally::Start(Clock::time_point now, const std::bitset<kChannelCount>& channels) {
    if (channels.none()) {
        return;
    }
    std::lock_guard<SlimLock> hold(lock);
    if (!open) {
        open = true;
        started = now;
        summary = BatchSummary{};
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Adds rather than sets: a channel started by two presses owes the batch two jobs.
        expected[i] += channels[i] ? 1 : 0;
    }
}

void BatchTally::JobStarted(int channelIndex) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    std::lock_guard<SlimLock> hold(lock);
    const auto i = static_cast<std::size_t>(channelIndex);
    // Without an expectation the job is not entered in running, which keeps jobs started outside a
    // batch from being counted as its own.
    if (expected[i] > 0) {
        --expected[i];
        ++running[i];
    }
}

std::optional<BatchSummary> BatchTally::JobEnded(const JobResult& result, Clock::time_point now) {
    if (result.channelIndex < 0 || result.channelIndex >= kChannelCount) {
        return std::nullopt;
    }
    std::lock_guard<SlimLock> hold(lock);
    const auto i = static_cast<std::size_t>(result.channelIndex);
    if (!open || running[i] == 0) {
        return std::nullopt;  // a job of no batch
    }
    --running[i];
    ++summary.counts[static_cast<std::size_t>(result.outcome)];
    for (std::size_t c = 0; c < expected.size(); ++c) {
        if (expected[c] > 0 || running[c] > 0) {
            return std::nullopt;
        }
    }
    // Both arrays are all zero here, as the next batch needs.
    open = false;
    summary.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started);
    return summary;
}
