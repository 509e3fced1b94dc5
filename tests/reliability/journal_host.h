// A ChannelHost that keeps one journal per channel job: every button change,
// indicator state and log line a job causes (the link's own reports included), in
// order, told apart by the worker thread that caused it. Jobs of many channels run at
// once, so one shared record could not say which job a line like "Timeout..." or
// "串口没有链接...." belongs to.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channels/channel_host.h"
#include "channels/pending_channels.h"
#include "channels/worker_gate.h"
#include "protocol/controller_link.h"
#include "protocol/slim_lock.h"

struct JobEvent {
    enum Kind { Disable, Enable, State, Note };

    JobEvent(Kind kind, int state = -1, std::string text = {}, unsigned long colour = 0)
        : kind(kind), state(state), text(std::move(text)), colour(colour) {}

    Kind kind;
    int state = -1;            // State
    std::string text;          // Note
    unsigned long colour = 0;  // Note

    std::string Describe() const;
};

// One exchange on the line as the link reported it (ControllerLink::Observe), in the
// order the exchanges ran.
struct LineExchange {
    ExchangeReport report;
    long job = -1;  // index into Journals(); -1 when no job's thread ran it
};

struct JobJournal {
    int channelIndex = -1;
    std::vector<JobEvent> events;
    std::optional<JobResult> result;  // the job's own report, once it ended

    std::string Describe() const;
};

class JournalHost : public ChannelHost {
  public:
    JournalHost();
    // Stops the jobs still running and waits a bounded time for them, so that a test
    // that fails half-way does not pull the host from under its workers.
    ~JournalHost() override;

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

    // Binds the link to a port (or none) with this host's journals as its log, the way
    // the port panel does: under exchangeLock, with no exchange running. Every
    // exchange from then on is kept (Exchanges).
    void Bind(serial::Serial* port);

    // Every job so far, in the order the jobs took their channels.
    std::vector<JobJournal> Journals() const;
    // Events that came from a thread running no job (expected: none).
    std::vector<JobEvent> Strays() const;
    // Every exchange since Bind, in the order they ran.
    std::vector<LineExchange> Exchanges() const;

    // Polls until no worker is left; false when the bound passes first.
    bool WaitForWorkers(std::chrono::milliseconds bound);

  private:
    void Record(JobEvent event);

    ControllerLink link;
    WorkerGate workers;
    SlimLock channelPendingLock;
    ChannelPendingFlags channelPending{};
    ChannelRunningFlags channelRunning{};

    // Guards the four below. Taken under the link's exchangeLock (its log callback and
    // observer run there), never the other way round.
    mutable SlimLock recordLock;
    std::vector<JobJournal> journals;
    std::map<std::thread::id, std::size_t> jobOfThread;  // index into journals
    std::vector<JobEvent> strays;
    std::vector<LineExchange> exchanges;
};
