// BatchTally: which jobs belong to a press of start-all, and their counts by outcome
// when the last of them has ended (the batch summary line).
//
// A press makes each channel it started expect one more job; the next job that takes
// a channel with an expectation belongs to the batch, and its end is counted. The
// batch is complete when no channel expects a job and no job of the batch runs. A
// press while a batch is open adds to it (the time runs from the first press); a
// press that started no channel changes nothing.
//
// Threads: every call may come from any thread; one internal lock, taken by nothing
// else and held for no call out.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <optional>

#include "channels/channel_table.h"
#include "channels/job_outcome.h"
#include "protocol/slim_lock.h"

struct BatchSummary {
    std::array<int, kJobOutcomeCount> counts{};  // by JobOutcome
    std::chrono::milliseconds elapsed{0};        // from the press to the last job's end

    int Count(JobOutcome outcome) const { return counts[static_cast<std::size_t>(outcome)]; }
    int Total() const;
    int NotSucceeded() const { return Total() - Count(JobOutcome::Succeeded); }
};

class BatchTally {
  public:
    using Clock = std::chrono::steady_clock;

    void Start(Clock::time_point now, const std::bitset<kChannelCount>& channels);
    void JobStarted(int channelIndex);
    // The summary when this job was the last of the open batch, else nothing.
    std::optional<BatchSummary> JobEnded(const JobResult& result, Clock::time_point now);

  private:
    SlimLock lock;
    bool open = false;
    Clock::time_point started;
    std::array<int, kChannelCount> expected{};
    std::array<int, kChannelCount> running{};
    BatchSummary summary;
};
