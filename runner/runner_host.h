// The headless runner as the ChannelHost of the channel jobs: workers on detached
// std::threads, indicator states and job ends passed to the run's output, job ends and
// log lines to the production record.
//
// Threads: the main thread constructs the host, dispatches, waits and closes it; the
// interrupt watch calls Stop; every ChannelHost call may come from any worker.
// Lock order: reportLock, then the output's and the record's own locks, then
// resultLock. reportLock is held while a report goes to the output, the record and
// the results, and by Close; nothing takes it under another lock. channelPendingLock
// is taken alone; resultLock is a leaf.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "channels/channel_host.h"
#include "channels/pending_channels.h"
#include "channels/worker_gate.h"
#include "protocol/controller_link.h"
#include "protocol/slim_lock.h"

class RunOutput;
class RunRecords;

namespace serial {
class Serial;
}

class RunnerHost : public ChannelHost {
  public:
    // A job's end goes to the output, then to the record; its log lines to the
    // record's log mirror.
    RunnerHost(serial::Serial& port, RunOutput& output, RunRecords& records,
               std::optional<std::chrono::milliseconds> burnLimit);

    bool MarkChannelPending(int channelIndex) override;
    MarkedChannels MarkIdleChannelsPending(const ChannelSet& candidates) override;
    int TakePendingChannel() override;
    void ChannelJobDone(int channelIndex) override;
    bool StartWorkerThread() override;
    void EnableChannelButton(int channelIndex, bool enabled) override;
    void SetChannelState(std::uint8_t channelIndex, ChannelState state) override;
    void AppendNote(const std::string& text, unsigned long colour) override;
    void JobEnded(const JobResult& result) override;
    std::optional<std::chrono::milliseconds> BurnLimit() const override { return burnLimit; }
    ControllerLink& Link() override { return link; }
    WorkerGate& Workers() override { return workers; }

    // As the window's close does: jobs stop before their next exchange. Lock-free, so
    // the interrupt watch may call it.
    void Stop();

    // Waits until count jobs have ended or bound passes; true when they have.
    bool WaitForJobs(std::size_t count, std::chrono::milliseconds bound);
    // The jobs' reports, in the order they ended.
    std::vector<JobResult> Results() const;
    // The jobs that took their channel so far.
    int Started();

    // The run reports its end: from now on nothing a worker still does reaches the
    // output or the record. Waits for a report in progress; returns the jobs' reports
    // as Results does, none of which can come after.
    std::vector<JobResult> Close();

  private:
    RunOutput& output;
    RunRecords& records;
    const std::optional<std::chrono::milliseconds> burnLimit;

    SlimLock reportLock;
    bool closed = false;  // (reportLock)
    int started = 0;      // (reportLock)

    SlimLock channelPendingLock;
    ChannelPendingFlags channelPending{};
    ChannelRunningFlags channelRunning{};
    WorkerGate workers;
    ControllerLink link;

    mutable SlimLock resultLock;  // guards results
    SlimCondition jobEnded;
    std::vector<JobResult> results;
};
