/*
 * Keeps what channel jobs report to their host as one ordered record that tests read back as
 * copies. One lock guards the events and the job results, another goes with the pending and
 * running flags that marking, taking and ending a job share. Workers run on detached threads, so a
 * test waits for them to finish before it judges the record or lets the host go.
 */
#include "recording_host.h"

#include <thread>

#include "channels/channel_job.h"

std::string HostEvent::Describe() const {
    switch (kind) {
        case Enable:
            return "enable " + std::to_string(channelIndex);
        case Disable:
            return "disable " + std::to_string(channelIndex);
        case State:
            return "state " + std::to_string(channelIndex) + " " + std::to_string(state);
        case Note:
            return "note [" + text + "] " + std::to_string(colour);
    }
    return "?";
}

// The link starts with a callback that drops its reports; NoteCallback makes the one that puts
// them into the record.
RecordingHost::RecordingHost() : link(nullptr, [](std::string, unsigned long) {}) {}

bool RecordingHost::MarkChannelPending(int channelIndex) {
    return MarkPending(channelPendingLock, channelPending, channelRunning, channelIndex);
}

MarkedChannels RecordingHost::MarkIdleChannelsPending(const ChannelSet& candidates) {
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, candidates);
}

void RecordingHost::ChannelJobDone(int channelIndex) {
    EndRunning(channelPendingLock, channelRunning, channelIndex);
}

int RecordingHost::TakePendingChannel() {
    return TakePending(channelPendingLock, channelPending, channelRunning);
}

void RecordingHost::FailThreadStarts(std::set<int> calls) {
    failingThreadStarts = std::move(calls);
    threadStarts = 0;
}

bool RecordingHost::StartWorkerThread() {
    // The count goes up before the lookup, so the first call is number 1: with {2}, the first call
    // starts a thread, the second returns false and the third starts one again.
    if (failingThreadStarts.count(++threadStarts) != 0) {
        return false;
    }
    // The detached thread keeps a reference to this host, which must therefore outlive it.
    std::thread([this] { RunChannelWorker(*this); }).detach();
    return true;
}

void RecordingHost::EnableChannelButton(int channelIndex, bool enabled) {
    std::lock_guard<SlimLock> hold(recordLock);
    events.push_back({enabled ? HostEvent::Enable : HostEvent::Disable, channelIndex});
}

void RecordingHost::SetChannelState(std::uint8_t channelIndex, ChannelState state) {
    // Indices 0 to 23 are recorded; 24 and above leave no event.
    if (channelIndex > 23) {
        return;
    }
    std::lock_guard<SlimLock> hold(recordLock);
    events.push_back({HostEvent::State, channelIndex, state});
}

void RecordingHost::AppendNote(const std::string& text, unsigned long colour) {
    std::lock_guard<SlimLock> hold(recordLock);
    // A note carries channel index -1, which keeps it out of EventsOf for a real channel.
    events.push_back({HostEvent::Note, -1, -1, text, colour});
}

void RecordingHost::JobEnded(const JobResult& result) {
    std::lock_guard<SlimLock> hold(recordLock);
    results.push_back(result);
}

std::vector<JobResult> RecordingHost::Results() const {
    std::lock_guard<SlimLock> hold(recordLock);
    return results;
}

LogCallback RecordingHost::NoteCallback() {
    return [this](std::string text, unsigned long colour) { AppendNote(text, colour); };
}

std::vector<HostEvent> RecordingHost::Events() const {
    std::lock_guard<SlimLock> hold(recordLock);
    return events;
}

std::vector<HostEvent> RecordingHost::EventsOf(int channelIndex) const {
    std::vector<HostEvent> mine;
    for (const HostEvent& e : Events()) {
        if (e.channelIndex == channelIndex) {
            mine.push_back(e);
        }
    }
    return mine;
}

std::vector<std::string> RecordingHost::Notes() const {
    std::vector<std::string> notes;
    for (const HostEvent& e : Events()) {
        if (e.kind == HostEvent::Note) {
            notes.push_back(e.text);
        }
    }
    return notes;
}

ChannelPendingFlags RecordingHost::Pending() {
    std::lock_guard<SlimLock> hold(channelPendingLock);
    return channelPending;
}

bool RecordingHost::WaitForWorkers(std::chrono::milliseconds bound) {
    return workers.WaitUntilIdle(bound);
}
