// A ChannelHost for tests: records every call of a job in order, runs workers on
// detached std::threads (or fails to create them on chosen calls), and owns the
// pending flags, the worker gate and a link.
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_host.h"
#include "channels/pending_channels.h"
#include "channels/worker_gate.h"
#include "protocol/controller_link.h"
#include "protocol/slim_lock.h"

struct HostEvent {
    enum Kind { Enable, Disable, State, Note };

    HostEvent(Kind kind, int channelIndex = -1, int state = -1, std::string text = {},
              unsigned long colour = 0)
        : kind(kind),
          channelIndex(channelIndex),
          state(state),
          text(std::move(text)),
          colour(colour) {}

    Kind kind;
    int channelIndex = -1;  // Enable, Disable, State
    int state = -1;         // State
    std::string text;       // Note
    unsigned long colour = 0;

    std::string Describe() const;
};

class RecordingHost : public ChannelHost {
  public:
    RecordingHost();

    bool MarkChannelPending(int channelIndex) override;
    MarkedChannels MarkIdleChannelsPending(const ChannelSet& candidates) override;
    int TakePendingChannel() override;
    void ChannelJobDone(int channelIndex) override;
    bool StartWorkerThread() override;
    void EnableChannelButton(int channelIndex, bool enabled) override;
    void SetChannelState(std::uint8_t channelIndex, ChannelState state) override;
    void AppendNote(const std::string& text, unsigned long colour) override;
    void JobEnded(const JobResult& result) override;
    ControllerLink& Link() override { return link; }
    WorkerGate& Workers() override { return workers; }

    // The link's reports go into the same record, as in the window.
    LogCallback NoteCallback();

    std::vector<HostEvent> Events() const;
    std::vector<HostEvent> EventsOf(int channelIndex) const;
    std::vector<std::string> Notes() const;
    // The jobs' reports, in the order they ended.
    std::vector<JobResult> Results() const;
    ChannelPendingFlags Pending();

    // StartWorkerThread fails, as when no thread can be created, on these calls
    // (counted from 1 from now on).
    void FailThreadStarts(std::set<int> calls);

    // Polls until no worker is left; false when the bound passes first.
    bool WaitForWorkers(std::chrono::milliseconds bound);

    ControllerLink link;

  private:
    mutable SlimLock recordLock;  // guards events and results; taken alone
    std::vector<HostEvent> events;
    std::vector<JobResult> results;
    SlimLock channelPendingLock;
    ChannelPendingFlags channelPending{};
    ChannelRunningFlags channelRunning{};
    WorkerGate workers;
    // Written and read by the dispatching thread only.
    std::set<int> failingThreadStarts;
    int threadStarts = 0;
};
