/*
 * Sorts what concurrent workers do into one journal per job. TakePendingChannel opens a journal
 * and ties it to the calling thread; from then on Record files that thread's events there, and
 * events of a thread without a job go to the strays. Bind routes the link's log and exchange
 * reports through the same thread lookup, so both must arrive on the worker's own thread.
 */
#include "journal_host.h"

#include "channels/channel_job.h"

std::string JobEvent::Describe() const {
    switch (kind) {
        case Disable:
            return "disable";
        case Enable:
            return "enable";
        case State:
            return "state " + std::to_string(state);
        case Note:
            return "note [" + text + "] " + std::to_string(colour);
    }
    return "?";
}

std::string JobJournal::Describe() const {
    std::string text = "channel index " + std::to_string(channelIndex) + ":";
    for (const JobEvent& e : events) {
        text += "\n    " + e.Describe();
    }
    return text;
}

// Until Bind is called the link has no port, and its log lines are discarded.
JournalHost::JournalHost() : link(nullptr, [](std::string, unsigned long) {}) {}

JournalHost::~JournalHost() {
    workers.RequestStop();
    link.StopAccepting();
    WaitForWorkers(std::chrono::seconds(30));
}

bool JournalHost::MarkChannelPending(int channelIndex) {
    return MarkPending(channelPendingLock, channelPending, channelRunning, channelIndex);
}

MarkedChannels JournalHost::MarkIdleChannelsPending(const ChannelSet& candidates) {
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, candidates);
}

void JournalHost::ChannelJobDone(int channelIndex) {
    EndRunning(channelPendingLock, channelRunning, channelIndex);
}

int JournalHost::TakePendingChannel() {
    const int channelIndex = TakePending(channelPendingLock, channelPending, channelRunning);
    std::lock_guard<SlimLock> hold(recordLock);
    // A thread id can come back after its thread ended: a new job starts a new journal.
    if (channelIndex < 0) {
        // The worker found no channel, so anything it still records counts as a stray.
        jobOfThread.erase(std::this_thread::get_id());
    } else {
        // The size before push_back is the index of the new journal; both steps stay under one
        // hold of recordLock.
        jobOfThread[std::this_thread::get_id()] = journals.size();
        journals.push_back({channelIndex, {}, std::nullopt});
    }
    return channelIndex;
}

bool JournalHost::StartWorkerThread() {
    // A detached thread cannot be joined, so the destructor waits through the worker gate.
    std::thread([this] { RunChannelWorker(*this); }).detach();
    return true;
}

// The channel number is ignored: the calling thread alone picks the journal.
void JournalHost::EnableChannelButton(int, bool enabled) {
    Record({enabled ? JobEvent::Enable : JobEvent::Disable});
}

void JournalHost::SetChannelState(std::uint8_t, ChannelState state) {
    Record({JobEvent::State, state});
}

void JournalHost::AppendNote(const std::string& text, unsigned long colour) {
    Record({JobEvent::Note, -1, text, colour});
}

// Without a job the result is dropped, unlike an event, which Record keeps as a stray.
void JournalHost::JobEnded(const JobResult& result) {
    std::lock_guard<SlimLock> hold(recordLock);
    const auto job = jobOfThread.find(std::this_thread::get_id());
    if (job != jobOfThread.end()) {
        journals[job->second].result = result;
    }
}

void JournalHost::Bind(serial::Serial* port) {
    // Held across both calls, so that no exchange runs with the new port but without the observer.
    ExchangeGuard hold(link.exchangeLock);
    link.Rebind(port, [this](std::string text, unsigned long colour) { AppendNote(text, colour); });
    link.Observe([this](const ExchangeReport& report) {
        std::lock_guard<SlimLock> hold(recordLock);
        const auto job = jobOfThread.find(std::this_thread::get_id());
        exchanges.push_back(
            {report, job == jobOfThread.end() ? -1 : static_cast<long>(job->second)});
    });
}

void JournalHost::Record(JobEvent event) {
    std::lock_guard<SlimLock> hold(recordLock);
    const auto job = jobOfThread.find(std::this_thread::get_id());
    if (job == jobOfThread.end()) {
        strays.push_back(std::move(event));
    } else {
        journals[job->second].events.push_back(std::move(event));
    }
}

// Returns a copy made under the lock, so a caller can read it while workers go on recording.
std::vector<JobJournal> JournalHost::Journals() const {
    std::lock_guard<SlimLock> hold(recordLock);
    return journals;
}

std::vector<JobEvent> JournalHost::Strays() const {
    std::lock_guard<SlimLock> hold(recordLock);
    return strays;
}

std::vector<LineExchange> JournalHost::Exchanges() const {
    std::lock_guard<SlimLock> hold(recordLock);
    return exchanges;
}

bool JournalHost::WaitForWorkers(std::chrono::milliseconds bound) {
    return workers.WaitUntilIdle(bound);
}
