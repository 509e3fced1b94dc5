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
#include "protocol/controller_link.h"
#include "protocol/exchange_timeouts.h"
#include "runner/interrupt_watch.h"
#include "runner/run_output.h"
#include "runner/run_records.h"
#include "runner/runner_host.h"
#include "runner/runner_texts.h"
#include "serial/serial.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kTickPeriod{200};
// After a stop, a job ends within its exchange in flight (bounded by the drain, the
// write and the reply wait).
constexpr std::chrono::milliseconds kStopBound{kReplyTotalMs + 3000};
// The last records on the disk, and the writer's end.
constexpr std::chrono::milliseconds kRecordsBound{5000};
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

}  // namespace

int RunBurns(const RunOptions& options, RunOutput& output) {
    std::unique_ptr<serial::Serial> port;
    try {
        port = std::make_unique<serial::Serial>(options.port, options.baud,
                                                ExchangeTimeouts(options.baud));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "orvalen-run: %s %s: %s\n", Texts().cannotOpenPort,
                     options.port.c_str(), error.what());
        return kExitPortNotOpened;
    }

    RunRecords records;
    RunnerHost host(*port, output, records, options.burnLimit);
    // Before any other thread exists (the record's writer, the workers), so that every
    // thread leaves the signals to the watch.
    InterruptWatch interrupts([&host] { host.Stop(); },
                              std::string("orvalen-run: ") + Texts().exitingNotice + "\n");
    records.Open(options);

    const auto started = Clock::now();
    output.RunStarted(
        {options.port, options.baud, options.channels, std::chrono::system_clock::now()});
    RequestChannels(host, options.channels);

    const std::size_t requested = options.channels.size();
    bool interruptShown = false;
    std::optional<Clock::time_point> stopDeadline;
    while (!host.WaitForJobs(requested, kTickPeriod)) {
        if (interrupts.Interrupted() && !interruptShown) {
            interruptShown = true;
            output.Interrupted();
            stopDeadline = Clock::now() + kStopBound;
        }
        // No worker left but channels unserved: none will come.
        if (host.Workers().Running() == 0 && !host.WaitForJobs(requested, kTickPeriod)) {
            break;
        }
        if (stopDeadline && Clock::now() >= *stopDeadline) {
            break;
        }
        output.Tick();
    }
    if (interrupts.Interrupted() && !interruptShown) {
        output.Interrupted();  // the jobs ended within the same tick
    }
    // Jobs end before they leave the gate; bounded, as everything here.
    host.Stop();
    const bool workersLeft = host.Workers().WaitUntilIdle(kStopBound);

    // From here on a worker that is still running reports nothing: its channel ends
    // below as one that no job took.
    RunEnd end;
    std::set<int> reported;
    std::vector<JobResult> ended = host.Close();
    for (const JobResult& result : ended) {
        reported.insert(result.channelIndex);
    }
    for (int channelIndex : options.channels) {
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
    const auto recordsNotWritten =
        records.Close(kRecordsBound,
                      interrupts.Interrupted() ? std::chrono::milliseconds::zero() : kForwardBound);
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
    end.results = std::move(ended);
    end.duration = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
    end.time = std::chrono::system_clock::now();
    end.recordsNotWritten = recordsNotWritten;
    if (interrupts.Interrupted()) {
        end.exitCode = kExitInterrupted;
    } else if (end.recordsNotWritten.value_or(0) > 0) {
        end.exitCode = kExitRecordsNotWritten;
    } else if (end.succeeded == static_cast<int>(requested)) {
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
