#include "runner/runner_host.h"

#include <system_error>
#include <thread>

#include "channels/channel_job.h"
#include "runner/run_output.h"
#include "runner/run_records.h"

RunnerHost::RunnerHost(serial::Serial& port, RunOutput& output, RunRecords& records,
                       std::optional<std::chrono::milliseconds> burnLimit)
    : output(output),
      records(records),
      burnLimit(burnLimit),
      link(&port, [this](std::string text, unsigned long colour) { AppendNote(text, colour); }) {}

void RunnerHost::MarkChannelPending(int channelIndex) {
    MarkPending(channelPendingLock, channelPending, channelIndex);
}

void RunnerHost::MarkAllChannelsPending() {
    MarkAllPending(channelPendingLock, channelPending);
}

int RunnerHost::TakePendingChannel() {
    return TakePending(channelPendingLock, channelPending);
}

bool RunnerHost::StartWorkerThread() {
    try {
        // Detached: the WorkerGate counts the workers, and the run waits for them.
        std::thread([this] { RunChannelWorker(*this); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void RunnerHost::EnableChannelButton(int channelIndex, bool enabled) {
    // A job disables its channel's button as it takes the channel: its start.
    if (!enabled) {
        output.JobStarted(channelIndex, std::chrono::system_clock::now());
    }
}

void RunnerHost::SetChannelState(std::uint8_t channelIndex, ChannelState state) {
    output.StateChanged(channelIndex, state);
}

void RunnerHost::AppendNote(const std::string& text, unsigned long /*colour*/) {
    records.LogLine(text);
}

void RunnerHost::JobEnded(const JobResult& result) {
    output.JobEnded(result);
    records.Add(result);
    {
        std::lock_guard<SlimLock> hold(resultLock);
        results.push_back(result);
    }
    jobEnded.notify_all();
}

void RunnerHost::Stop() {
    workers.RequestStop();
    link.StopAccepting();
}

bool RunnerHost::WaitForJobs(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<SlimLock> hold(resultLock);
    jobEnded.wait_for(hold, bound, [&] { return results.size() >= count; });
    return results.size() >= count;
}

std::vector<JobResult> RunnerHost::Results() const {
    std::lock_guard<SlimLock> hold(resultLock);
    return results;
}
