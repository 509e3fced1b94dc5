// A ChannelHost without a window: buttons and log lines go nowhere (red lines are
// counted), verdicts are counted with the time of the last one, and workers run on
// detached std::threads as the console's do on Win32 threads.
//
// Threads: every override may run on any worker; verdictLock guards the verdict
// record and is taken alone. channelPendingLock is taken alone, as in the console.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "channels/channel_host.h"
#include "channels/pending_channels.h"
#include "channels/worker_gate.h"
#include "protocol/controller_link.h"
#include "protocol/slim_lock.h"

class RecordWriter;
namespace serial {
class Serial;
}

class BenchHost : public ChannelHost {
  public:
    using Clock = std::chrono::steady_clock;

    explicit BenchHost(serial::Serial& port);

    bool MarkChannelPending(int channelIndex) override;
    MarkedChannels MarkIdleChannelsPending(const ChannelSet& candidates) override;
    int TakePendingChannel() override;
    void ChannelJobDone(int channelIndex) override;
    bool StartWorkerThread() override;
    void EnableChannelButton(int channelIndex, bool enabled) override;
    void SetChannelState(std::uint8_t channelIndex, ChannelState state) override;
    void AppendNote(const std::string& text, unsigned long colour) override;
    // Verdicts are counted from the log lines, as an operator reads them; with a
    // record writer, each job's end is recorded there, as the console does.
    void JobEnded(const JobResult& result) override;
    ControllerLink& Link() override { return link; }
    WorkerGate& Workers() override { return workers; }

    struct Verdicts {
        int succeeded = 0;
        int failed = 0;
        int errorLines = 0;  // red lines from the jobs and the link
        Clock::time_point last{};
    };

    // Records every job and mirrors every log line into writer (nullptr: none); set
    // while no job runs.
    void SetRecords(RecordWriter* writer) { records = writer; }

    // Clears the verdict record before a run.
    void ResetVerdicts();
    // Waits until count verdicts are recorded or bound passes; the record as it then is.
    Verdicts WaitForVerdicts(int count, std::chrono::milliseconds bound);
    // Polls until no worker is left or bound passes.
    void WaitForWorkers(std::chrono::milliseconds bound);

  private:
    SlimLock channelPendingLock;
    ChannelPendingFlags channelPending{};
    ChannelRunningFlags channelRunning{};
    WorkerGate workers;
    ControllerLink link;

    RecordWriter* records = nullptr;

    std::mutex verdictLock;
    std::condition_variable verdictShown;
    Verdicts verdicts;
};
