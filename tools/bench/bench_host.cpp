/*
 * Stands in for a user interface so that channel jobs can run and be measured without one. It
 * keeps the pending and running marks under channelPendingLock and starts workers on threads of
 * their own. Final channel states and error lines are counted under verdictLock, and each final
 * state wakes WaitForVerdicts.
 */
#include "tools/bench/bench_host.h"

#include <thread>

#include "channels/channel_job.h"
#include "records/record_writer.h"

namespace {

constexpr unsigned long kRed = 255;

}  // namespace

BenchHost::BenchHost(serial::Serial& port)
    : link(&port, [this](std::string, unsigned long colour) {
          // Error lines are told by colour alone; those from the link and those from AppendNote
          // add to one total.
          if (colour == kRed) {
              std::lock_guard<std::mutex> hold(verdictLock);
              ++verdicts.errorLines;
          }
      }) {}

bool BenchHost::MarkChannelPending(int channelIndex) {
    return MarkPending(channelPendingLock, channelPending, channelRunning, channelIndex);
}

MarkedChannels BenchHost::MarkIdleChannelsPending(const ChannelSet& candidates) {
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, candidates);
}

void BenchHost::ChannelJobDone(int channelIndex) {
    EndRunning(channelPendingLock, channelRunning, channelIndex);
}

int BenchHost::TakePendingChannel() {
    return TakePending(channelPendingLock, channelPending, channelRunning);
}

bool BenchHost::StartWorkerThread() {
    // Nothing joins this thread and it uses the host throughout, so the host must stay alive until
    // WaitForWorkers finds the workers idle.
    std::thread([this] { RunChannelWorker(*this); }).detach();
    return true;
}

void BenchHost::EnableChannelButton(int, bool) {}

void BenchHost::SetChannelState(std::uint8_t, ChannelState state) {
    // Other states pass uncounted, so only success or failure moves the totals.
    if (state != CHANNEL_SUCCEEDED && state != CHANNEL_FAILED) {
        return;
    }
    // Read before taking the lock, so time spent waiting for it is not added to the verdict's.
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard<std::mutex> hold(verdictLock);
        ++(state == CHANNEL_SUCCEEDED ? verdicts.succeeded : verdicts.failed);
        verdicts.last = now;
    }
    verdictShown.notify_all();
}

void BenchHost::JobEnded(const JobResult& result) {
    if (records != nullptr) {
        records->Add(result, AttemptContext{"bench", "bench", 115200});
    }
}

void BenchHost::AppendNote(const std::string& text, unsigned long colour) {
    if (records != nullptr) {
        records->AppendLogLine(std::chrono::system_clock::now(), text);
    }
    if (colour == kRed) {
        std::lock_guard<std::mutex> hold(verdictLock);
        ++verdicts.errorLines;
    }
}

void BenchHost::ResetVerdicts() {
    std::lock_guard<std::mutex> hold(verdictLock);
    verdicts = Verdicts{};
}

BenchHost::Verdicts BenchHost::WaitForVerdicts(int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> hold(verdictLock);
    // On timeout the counts so far are returned, so a caller must compare their sum with count to
    // tell.
    verdictShown.wait_for(hold, bound,
                          [&] { return verdicts.succeeded + verdicts.failed >= count; });
    return verdicts;
}

void BenchHost::WaitForWorkers(std::chrono::milliseconds bound) {
    workers.WaitUntilIdle(bound);
}
