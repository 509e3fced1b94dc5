#include "runner/run_burns.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <set>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "channels/job_texts.h"
#include "protocol/controller_link.h"
#include "protocol/exchange_timeouts.h"
#include "records/end_deadline.h"
#include "records/record_writer.h"
#include "report/lot_progress.h"
#include "runner/interrupt_watch.h"
#include "runner/lot_cap.h"
#include "runner/run_output.h"
#include "runner/run_records.h"
#include "runner/run_sockets.h"
#include "runner/runner_host.h"
#include "runner/runner_texts.h"
#include "serial/serial.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTickPeriod{200};
// After a stop, a job ends within its exchange in flight (bounded by the drain, the
// write and the reply wait).
constexpr std::chrono::milliseconds kStopBound{kReplyTotalMs + 3000};
// The last records on the disk and the writer's end: longer than the writer's wait for
// the folder's lock, so that a lock held a moment longer still lets the rows through.
constexpr std::chrono::milliseconds kRecordsBound{5000};
static_assert(kRecordsBound > kRecordLockBound + RecordWriter::kSettleReserve);
// How long the end waits for the line folder: it never changes the exit code.
constexpr std::chrono::milliseconds kForwardBound{3000};

// A requested channel that no job took (the run was stopped first, or no worker
// thread could be made) ends as interrupted at the link check.
JobResult UntakenChannel(int channelIndex) {
    JobResult result;
    result.channelIndex = channelIndex;
    result.outcome = JobOutcome::Interrupted;
    result.step = JobStep::LinkCheck;
    result.started = result.ended = std::chrono::system_clock::now();
    return result;
}

// The end of a run: one deadline for all of it, and the part of it the records keep
// (the stop of the jobs gets what comes before).
struct RunEndTime {
    EndDeadline deadline;
    std::chrono::milliseconds recordsShare;
};

// The end of an interrupted run, from the moment the run saw the interrupt; where the
// platform ends the process after its own time, within that time, shared half and half.
RunEndTime InterruptEnd(const InterruptWatch& interrupts) {
    RunEndTime end{EndDeadline::In(kStopBound + kRecordsBound), kRecordsBound};
    if (const auto by = interrupts.EndBy(); by && *by < end.deadline.At()) {
        end.deadline = EndDeadline(*by);
        end.recordsShare = std::min(kRecordsBound, end.deadline.Left() / 2);
    }
    return end;
}

// The lot's good devices before the run (none without a lot or a record), with what
// the count could not read said on stderr.
std::optional<std::uint64_t> GoodBefore(const RunOptions& options, const RunRecords& records) {
    const std::optional<std::filesystem::path> folder = records.DayFilesFolder();
    if (options.job.lot.empty() || !folder) {
        return std::nullopt;
    }
    const LotProgress progress = ReadLotProgress(*folder, options.job.lot);
    for (const std::string& why : progress.unreadable) {
        std::fprintf(stderr, "orvalen-run: ");
        std::fprintf(stderr, Texts().lotUncountedFormat, why.c_str());
        std::fprintf(stderr, "\n");
    }
    return progress.good;
}

// Says on stderr what the lot's quantity left out of the run.
void SayCap(const RunOptions& options, const LotCap& cap, std::uint64_t good) {
    if (cap.notStarted.empty()) {
        return;
    }
    const std::string lot = options.job.lot;
    const std::string done = GroupedNumber(good);
    const std::string quantity = GroupedNumber(*options.job.quantity);
    std::fprintf(stderr, "orvalen-run: ");
    if (cap.complete) {
        std::fprintf(stderr, Texts().lotCompleteFormat, lot.c_str(), done.c_str(),
                     quantity.c_str());
    } else {
        std::fprintf(stderr, Texts().lotCappedFormat, lot.c_str(), done.c_str(), quantity.c_str(),
                     static_cast<int>(cap.channels.size()),
                     static_cast<int>(cap.notStarted.size()));
    }
    std::fprintf(stderr, "\n");
}

// What opening the port gave: the serial layer tells a missing port, no permission and
// a port another program holds apart from the rest.
PortError PortErrorOf(const std::string& port, const std::exception& error) {
    serial::OpenFailure failure = serial::OpenFailure::Other;
    if (const auto* io = dynamic_cast<const serial::IOException*>(&error)) {
        failure = io->openFailure();
    }
    switch (failure) {
        case serial::OpenFailure::NoSuchPort:
            return {port, "no_such_port", error.what()};
        case serial::OpenFailure::AccessDenied:
            return {port, "access_denied", error.what()};
        case serial::OpenFailure::Busy:
            return {port, "busy", error.what()};
        default:
            return {port, "other", error.what()};
    }
}

// The sentence a person reads; only a failure of no known kind carries the layer's text.
std::string PortSentence(const PortError& error) {
    const RunnerTexts& texts = Texts();
    const char* format = error.kind == "no_such_port"    ? texts.portMissingFormat
                         : error.kind == "access_denied" ? texts.portDeniedFormat
                         : error.kind == "busy"          ? texts.portBusyFormat
                                                         : texts.portFailedFormat;
    char sentence[512];
    std::snprintf(sentence, sizeof sentence, format, error.port.c_str());
    std::string text = sentence;
    if (error.kind == "other") {
        text += ": " + error.text;
    }
    return text;
}

}  // namespace

int RunBurns(const RunOptions& options, RunOutput& output) {
    // The sockets first: a replacement is recorded before the count that it resets.
    const RunSocketsPlace place = SocketsPlaceOf(options);
    if (!options.socketsReplaced.empty()) {
        if (const std::string error =
                RecordSocketReplacements(place, options.socketsReplaced, options.job.operatorName);
            !error.empty()) {
            std::fprintf(stderr, "orvalen-run: %s: %s\n", Texts().recordWord, error.c_str());
            return kExitRecordsUnwritable;
        }
        if (!options.burn) {
            return kExitSucceeded;
        }
    }
    std::vector<int> requestedChannels = options.channels;
    if (options.failedChannels) {
        const FailedToday failed = FailedChannelsToday(place);
        if (!failed.error.empty()) {
            std::fprintf(stderr, "orvalen-run: %s: %s\n", Texts().recordWord, failed.error.c_str());
            return kExitRecordsUnwritable;
        }
        if (failed.channels.empty()) {
            std::fprintf(stderr, "orvalen-run: %s\n", Texts().noFailedChannels);
            return kExitSucceeded;
        }
        std::string numbers;
        for (int index : failed.channels) {
            numbers += (numbers.empty() ? " " : ", ") + std::to_string(ChannelNumber(index));
        }
        std::fprintf(stderr, "orvalen-run: %s%s\n", Texts().failedChannelsLine, numbers.c_str());
        requestedChannels = failed.channels;
    }
    const SocketPlan sockets = PlanSockets(place, requestedChannels, options.socketLife);

    std::unique_ptr<serial::Serial> port;
    try {
        port = std::make_unique<serial::Serial>(options.port, options.baud,
                                                ExchangeTimeouts(options.baud));
    } catch (const std::exception& error) {
        RunEnd end;
        end.portError = PortErrorOf(options.port, error);
        std::fprintf(stderr, "orvalen-run: %s\n", PortSentence(*end.portError).c_str());
        end.failed = static_cast<int>(requestedChannels.size());
        end.time = std::chrono::system_clock::now();
        if (!options.noRecords) {
            end.recordsNotWritten = 0;
        }
        end.exitCode = kExitPortNotOpened;
        output.RunEnded(end);
        return end.exitCode;
    }

    RunRecords records;
    RunnerHost host(*port, output, records, options.burnLimit);
    // Before any other thread exists (the record's writer, the workers), so that every
    // thread leaves the signals to the watch.
    InterruptWatch interrupts([&host] { host.Stop(); },
                              [&records] { records.FlushMade(InterruptWatch::kFlushAtOnceBound); },
                              std::string("orvalen-run: ") + Texts().exitingNotice + "\n");
    records.Open(options);

    const auto started = Clock::now();
    RunStart start;
    start.port = options.port;
    start.baud = options.baud;
    start.time = std::chrono::system_clock::now();
    start.job = options.job;
    start.goodBefore = GoodBefore(options, records);
    // The lot's quantity caps the channels whose sockets may be used.
    const LotCap cap = CapToLot(sockets.start, options.job.quantity, start.goodBefore.value_or(0));
    start.channels = cap.channels;
    start.notStarted = sockets.notStarted;
    start.notStarted.insert(start.notStarted.end(), cap.notStarted.begin(), cap.notStarted.end());
    std::sort(
        start.notStarted.begin(), start.notStarted.end(),
        [](const NotStarted& a, const NotStarted& b) { return a.channelIndex < b.channelIndex; });
    start.sockets = sockets.sockets;
    SayCap(options, cap, start.goodBefore.value_or(0));
    output.RunStarted(start);
    const std::vector<int>& channels = cap.channels;
    const std::size_t requested = channels.size();
    // A socket at its life fails its channel (the operator has to replace it); a channel
    // the lot does not need is no failure.
    const int notStarted = static_cast<int>(sockets.notStarted.size());

    if (cap.complete) {
        RunEnd end;
        end.failed = notStarted;
        end.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        end.time = std::chrono::system_clock::now();
        end.lotComplete = true;
        end.exitCode = kExitLotComplete;
        output.RunEnded(end);
        return end.exitCode;
    }

    // Nothing is burned that cannot be recorded.
    if (const std::string unwritable = records.Check(); !unwritable.empty()) {
        std::fprintf(stderr, "orvalen-run: %s: %s\n", Texts().recordWord, unwritable.c_str());
        RunEnd end;
        end.failed = static_cast<int>(requested) + notStarted;
        end.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        end.time = std::chrono::system_clock::now();
        end.recordsNotWritten = 0;
        end.exitCode = kExitRecordsUnwritable;
        output.RunEnded(end);
        return end.exitCode;
    }
    RequestChannels(host, channels);

    bool interruptShown = false;
    std::optional<RunEndTime> endTime;
    while (!host.WaitForJobs(requested, kTickPeriod)) {
        if (interrupts.Interrupted() && !interruptShown) {
            interruptShown = true;
            output.Interrupted();
            interrupts.Reported();
            endTime = InterruptEnd(interrupts);
        }
        if (endTime) {
            // A session's end may come after a Ctrl-C: its time counts from then.
            if (const auto by = interrupts.EndBy(); by && *by < endTime->deadline.At()) {
                endTime = InterruptEnd(interrupts);
            }
            if (endTime->deadline.Less(endTime->recordsShare).Passed()) {
                break;
            }
        }
        // No worker left but channels unserved: none will come.
        if (host.Workers().Running() == 0 && !host.WaitForJobs(requested, kTickPeriod)) {
            break;
        }
        output.Tick();
    }
    if (interrupts.Interrupted() && !interruptShown) {
        output.Interrupted();  // the jobs ended within the same tick
        interrupts.Reported();
        endTime = InterruptEnd(interrupts);
    }
    if (!endTime) {
        endTime = RunEndTime{EndDeadline::In(kRecordsBound + kForwardBound), kRecordsBound};
    }
    // Jobs end before they leave the gate; within the stop's share of the end.
    host.Stop();
    const bool workersLeft =
        host.Workers().WaitUntilIdle(endTime->deadline.Less(endTime->recordsShare).Left());

    // From here on a worker that is still running reports nothing: its channel ends
    // below as one that no job took.
    RunEnd end;
    std::set<int> reported;
    std::vector<JobResult> ended = host.Close();
    for (const JobResult& result : ended) {
        reported.insert(result.channelIndex);
    }
    for (int channelIndex : channels) {
        if (reported.count(channelIndex) == 0) {
            JobResult untaken = UntakenChannel(channelIndex);
            output.JobEnded(untaken);
            records.Add(untaken);
            ended.push_back(untaken);
        }
    }
    // The record is on the disk (or said not to be) before the run reports its end,
    // and nothing is printed after that end.
    // An interrupt may be a session's end, which leaves no time to wait for a share:
    // what is not forwarded goes with the next run.
    const EndDeadline& deadline = endTime->deadline;
    const bool forward = !interrupts.Interrupted();
    const auto recordsNotWritten =
        records.Close(forward ? deadline.Less(kForwardBound) : deadline,
                      forward ? std::optional<EndDeadline>(deadline) : std::nullopt);
    std::sort(ended.begin(), ended.end(), [](const JobResult& a, const JobResult& b) {
        return a.channelIndex < b.channelIndex;
    });
    for (const JobResult& result : ended) {
        if (result.outcome == JobOutcome::Succeeded) {
            ++end.succeeded;
        } else {
            ++end.failed;
        }
    }
    end.failed += notStarted;
    end.results = std::move(ended);
    end.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    end.time = std::chrono::system_clock::now();
    end.recordsNotWritten = recordsNotWritten;
    end.started = host.Started();
    if (interrupts.Interrupted()) {
        end.exitCode = kExitInterrupted;
    } else if (end.recordsNotWritten.value_or(0) > 0) {
        end.exitCode = kExitRecordsNotWritten;
    } else if (end.succeeded == static_cast<int>(requested) && notStarted == 0) {
        end.exitCode = kExitSucceeded;
    } else {
        end.exitCode = kExitNotAllSucceeded;
    }
    output.RunEnded(end);
    if (!workersLeft) {
        // A worker is still inside a call on the port: leave without tearing the host
        // and the port down under it.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(end.exitCode);
    }
    return end.exitCode;
}
