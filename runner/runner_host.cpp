/*
 * Carries one run's channel jobs from pending mark to reported end. Workers take channels through
 * the shared pending and running flags, then report starts, states, notes and ends back here.
 * Those reports pass through reportLock, where the closed flag decides whether they still reach
 * the output and the record. The main thread waits on the results and calls Close last.
 */
#include "runner/runner_host.h"

#include <system_error>
#include <thread>

#include "channels/channel_job.h"
#include "runner/run_output.h"
#include "runner/run_records.h"

// The link's notes come back through AppendNote, which takes reportLock, so the link must not be
// called with that lock held.
RunnerHost::RunnerHost(serial::Serial& port, RunOutput& output, RunRecords& records,
                       std::optional<std::chrono::milliseconds> burnLimit)
    : output(output),
      records(records),
      burnLimit(burnLimit),
      link(&port, [this](std::string text, unsigned long colour) { AppendNote(text, colour); }) {}

bool RunnerHost::MarkChannelPending(int channelIndex) {
    return MarkPending(channelPendingLock, channelPending, channelRunning, channelIndex);
}

MarkedChannels RunnerHost::MarkIdleChannelsPending(const ChannelSet& candidates) {
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, candidates);
}

int RunnerHost::TakePendingChannel() {
    return TakePending(channelPendingLock, channelPending, channelRunning);
}

void RunnerHost::ChannelJobDone(int channelIndex) {
    EndRunning(channelPendingLock, channelRunning, channelIndex);
}

// False means no thread could be created; the channels marked pending stay marked, as nothing is
// undone here.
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
        std::lock_guard<SlimLock> hold(reportLock);
        // Counted even after Close, unlike the report below, so Started can exceed the starts the
        // output was told of.
        ++started;
        if (!closed) {
            output.JobStarted(channelIndex, std::chrono::system_clock::now());
        }
    }
}

int RunnerHost::Started() {
    std::lock_guard<SlimLock> hold(reportLock);
    return started;
}

void RunnerHost::SetChannelState(std::uint8_t channelIndex, ChannelState state) {
    std::lock_guard<SlimLock> hold(reportLock);
    if (!closed) {
        output.StateChanged(channelIndex, state);
    }
}

void RunnerHost::AppendNote(const std::string& text, unsigned long /*colour*/) {
    std::lock_guard<SlimLock> hold(reportLock);
    if (!closed) {
        records.LogLine(text);
    }
}

// One hold of reportLock spans all three deliveries, so concurrent job ends appear in the same
// order in each.
void RunnerHost::JobEnded(const JobResult& result) {
    {
        // The output, the record and the results take the report together, or not at
        // all: a job that ends after the run's end is in none of them.
        std::lock_guard<SlimLock> hold(reportLock);
        if (closed) {
            return;
        }
        output.JobEnded(result);
        records.Add(result);
        std::lock_guard<SlimLock> holdResults(resultLock);
        results.push_back(result);
    }
    // Notified with both locks released, so a woken waiter can take resultLock at once.
    jobEnded.notify_all();
}

void RunnerHost::Stop() {
    workers.RequestStop();
    link.StopAccepting();
}

bool RunnerHost::WaitForJobs(std::size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<SlimLock> hold(resultLock);
    // The predicate is tested before sleeping and after each wake, so ends that came earlier
    // count: with 2 results and a count of 3, one more end suffices.
    jobEnded.wait_for(hold, bound, [&] { return results.size() >= count; });
    return results.size() >= count;
}

std::vector<JobResult> RunnerHost::Results() const {
    std::lock_guard<SlimLock> hold(resultLock);
    return results;
}

std::vector<JobResult> RunnerHost::Close() {
    std::lock_guard<SlimLock> hold(reportLock);
    closed = true;
    // Results takes resultLock inside reportLock, the same order as JobEnded, so the two cannot
    // deadlock.
    return Results();
}
