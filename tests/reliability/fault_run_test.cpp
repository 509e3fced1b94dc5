// Fault runs: start-all again and again on several stations at once, each a link and
// a simulator that injects a random fault into a share of its replies (--faults).
// Every job must end in a legal sequence whose ending the injected faults explain,
// the console must never send an invalid frame, and no two exchanges may overlap.
//
// The CI form runs as it is; the long form sets the size from the environment
// (scripts/reliability faults): ORVALEN_FAULT_JOBS, ORVALEN_FAULT_PERCENT,
// ORVALEN_FAULT_STATIONS, ORVALEN_FAULT_SEED.
#include <gtest/gtest.h>

#include <unistd.h>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "frame_log_reader.h"
#include "job_sequence.h"
#include "journal_host.h"
#include "serial/serial.h"
#include "simulator_process.h"

namespace {

using namespace std::chrono_literals;
using Summary = std::map<std::string, std::string>;

// Channels whose burns the simulator fails (number = status); every other one succeeds.
const std::map<int, int> kFailingVerdicts = {{5, 3}, {17, 9}};
// A round of 24 jobs takes seconds; this only catches a hang.
constexpr auto kRoundBound = 10min;
// Faults that must end the job they hit; split-short (a 900 ms gap) must not.
const std::set<std::string> kFailingFaults = {"garbage", "drop", "split-long", "error",
                                              "wrong-command"};
const char* const kFaultKinds[] = {"garbage",    "drop",  "split-short",
                                   "split-long", "error", "wrong-command"};

long EnvironmentNumber(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

struct RunSettings {
    int stations;
    int rounds;  // start-alls per station
    int percent;
    long seed;

    static RunSettings FromEnvironment() {
        RunSettings s;
        s.stations = static_cast<int>(EnvironmentNumber("ORVALEN_FAULT_STATIONS", 6));
        const long jobs = EnvironmentNumber("ORVALEN_FAULT_JOBS", 432);
        const long perRound = static_cast<long>(s.stations) * kChannelCount;
        s.rounds = static_cast<int>((jobs + perRound - 1) / perRound);
        s.percent = static_cast<int>(EnvironmentNumber("ORVALEN_FAULT_PERCENT", 30));
        s.seed = EnvironmentNumber("ORVALEN_FAULT_SEED", 1);
        return s;
    }
};

struct StationRecord {
    std::string name;
    bool finished = true;
    std::vector<JobJournal> journals;
    std::vector<JobEvent> strays;
    Summary summary;
    std::string keptLog;  // a copy of the simulator's frame log
};

std::vector<std::string> SimulatorOptions(long seed, int percent) {
    std::vector<std::string> options = {
        "--faults", std::to_string(seed) + ":" + std::to_string(percent), "--burn-ms", "40"};
    for (const auto& [number, status] : kFailingVerdicts) {
        options.insert(options.end(),
                       {"--verdict", std::to_string(number) + "=" + std::to_string(status)});
    }
    return options;
}

StationRecord RunStation(long seed, int percent, int rounds) {
    StationRecord record;
    record.name = "station with seed " + std::to_string(seed);
    SimulatorProcess simulator(SimulatorOptions(seed, percent));
    auto port = std::make_unique<serial::Serial>(simulator.DevicePath(), 115200,
                                                 serial::TimeoutSettings{1, 100, 0, 0, 0});
    auto host = std::make_unique<JournalHost>();
    host->Bind(port.get());
    for (int round = 0; round < rounds && record.finished; ++round) {
        RequestAllChannels(*host);
        record.finished = host->WaitForWorkers(kRoundBound);
    }
    record.journals = host->Journals();
    record.strays = host->Strays();
    if (!record.finished) {
        host->Workers().RequestStop();
        host->Link().StopAccepting();
        if (!host->WaitForWorkers(30s)) {
            // Workers still hold the host and the port: leave both to them.
            host.release();
            port.release();
        }
    }
    record.summary = simulator.Stop();
    // Kept until the station's checks have passed, to tell what went wrong otherwise.
    record.keptLog = "/tmp/orvalen-fault-run-" + std::to_string(::getpid()) + "-seed" +
                     std::to_string(seed) + ".log";
    std::filesystem::copy_file(simulator.LogPath(), record.keptLog,
                               std::filesystem::copy_options::overwrite_existing);
    return record;
}

// The request key of the simulator's summary that a job's failing step sent.
std::string FailedRequest(const JobJournal& job, JobEnding ending) {
    const std::string channel = ".ch" + std::to_string(job.channelIndex + 1);
    switch (ending) {
        case JobEnding::LinkFailed:
            return "link";
        case JobEnding::CheckFailed:
            return "check" + channel;
        case JobEnding::StartFailed:
            return "start" + channel;
        case JobEnding::StatusFailed:
            return "status" + channel;
        default:
            return "";
    }
}

// Silence on the line after which the console may have given up on a reply (its
// limit, less one step of a coarse millisecond tick).
constexpr double kGivingUpSilenceMs = 980;

// Where the frame log shows a job ending at a request whose reply was neither a
// failing fault nor a verdict: the channel's next request is not the job's next step.
struct EndedWithoutFault {
    std::vector<long> excused;  // request numbers after a long silence (see below)
    std::vector<long> others;   // request numbers with nothing to explain the end
    long linkExcusable = 0;     // link checks after a long silence
};

// The console can lose a reply only where the simulator's piece times show a silence
// the console gives up on: in the reply itself, or in the one before it, whose late
// piece then spoils this exchange. Nothing else may fail a job.
bool AfterLongSilence(const std::vector<LoggedRequest>& requests, std::size_t i) {
    for (std::size_t k = i >= 1 ? i - 1 : 0; k <= i; ++k) {
        if (requests[k].longestSilenceMs >= kGivingUpSilenceMs) {
            return true;
        }
    }
    return false;
}

EndedWithoutFault FindJobsEndedWithoutFault(const std::vector<LoggedRequest>& requests) {
    EndedWithoutFault found;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const LoggedRequest& r = requests[i];
        const bool excusable = AfterLongSilence(requests, i);
        if (r.command == "LINK") {
            found.linkExcusable += excusable;
            continue;
        }
        if (r.channel == 0 || kFailingFaults.count(r.fault) != 0 ||
            (r.command == "STATUS" && r.status > 0)) {
            continue;
        }
        const std::string next = r.command == "CHECK" ? "START" : "STATUS";
        bool continued = false;
        for (std::size_t j = i + 1; j < requests.size(); ++j) {
            if (requests[j].channel == r.channel) {
                continued = requests[j].command == next;
                break;
            }
        }
        if (continued) {
            continue;
        }
        (excusable ? found.excused : found.others).push_back(r.number);
    }
    return found;
}

// Run-wide figures, printed for docs/reliability.md.
struct Figures {
    long jobs = 0;
    long requests = 0;
    std::map<std::string, long> faults;
    std::array<long, kJobEndingCount> endings{};
    long lateRequests = 0;
    long overlaps = 0;
    long timingLosses = 0;       // jobs lost to a reply piece delayed past the console's limit
    long stretchedSilences = 0;  // pieces the simulator wrote late after a long silence

    void Print(const RunSettings& s, double seconds) const {
        std::printf(
            "FIGURES stations=%d rounds=%d percent=%d seed=%ld seconds=%.0f jobs=%ld "
            "requests=%ld late_requests=%ld overlaps=%ld timing_losses=%ld "
            "stretched_silences=%ld\n",
            s.stations, s.rounds, s.percent, s.seed, seconds, jobs, requests, lateRequests,
            overlaps, timingLosses, stretchedSilences);
        std::printf("FIGURES faults:");
        for (const auto& [kind, count] : faults) {
            std::printf(" %s=%ld", kind.c_str(), count);
        }
        std::printf("\nFIGURES endings:");
        for (int e = 0; e < kJobEndingCount; ++e) {
            std::printf(" [%s]=%ld", JobEndingName(static_cast<JobEnding>(e)), endings[e]);
        }
        std::printf("\n");
    }
};

void CheckStation(const StationRecord& station, int rounds, Figures& figures) {
    SCOPED_TRACE(station.name);
    SCOPED_TRACE("frame log kept at " + station.keptLog);
    ASSERT_TRUE(station.finished) << "a round of jobs did not end";
    EXPECT_TRUE(station.strays.empty()) << "events from outside any job";

    const Summary& summary = station.summary;
    EXPECT_EQ(SimulatorProcess::Count(summary, "invalid_frames"), 0);
    figures.requests += SimulatorProcess::Count(summary, "requests.total");

    // Injected faults by the request they hit ("status.ch5", "link", ...).
    std::map<std::string, long> failing;
    std::map<std::string, long> stretchable;
    for (const auto& [key, value] : summary) {
        if (key.rfind("fault.", 0) != 0) {
            continue;
        }
        const std::string kind = value.substr(0, value.find(' '));
        const std::string request = value.substr(value.find(' ') + 1);
        ++figures.faults[kind];
        if (kFailingFaults.count(kind) != 0) {
            ++failing[request];
        } else {
            ++stretchable[request];
        }
    }

    std::map<std::string, long> failedAt;
    std::array<std::array<long, kJobEndingCount>, kChannelCount> endings{};
    int bad = 0;
    for (const JobJournal& job : station.journals) {
        const JobReading reading = ReadJob(job);
        if (!reading.problem.empty()) {
            if (++bad <= 5) {
                ADD_FAILURE() << reading.problem << "\n" << job.Describe();
            }
            continue;
        }
        ++endings[job.channelIndex][static_cast<int>(reading.ending)];
        ++figures.endings[static_cast<int>(reading.ending)];
        const std::string request = FailedRequest(job, reading.ending);
        if (!request.empty()) {
            ++failedAt[request];
        }
    }
    EXPECT_EQ(bad, 0) << "jobs whose journal is not a legal sequence";
    figures.jobs += static_cast<long>(station.journals.size());
    EXPECT_EQ(station.journals.size(), static_cast<std::size_t>(rounds * kChannelCount));

    // Every failing fault ended exactly the job it hit. A job failed at no other
    // request, except where the simulator's piece times show a silence on the line
    // long enough for the console to give up (the simulator itself held up).
    std::set<std::string> requests;
    for (const auto& entry : failing) {
        requests.insert(entry.first);
    }
    for (const auto& entry : failedAt) {
        requests.insert(entry.first);
    }
    long losses = 0;
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        const long lost = failedAt[request] - failing[request];
        EXPECT_GE(lost, 0) << "a failing fault did not end its job";
        losses += lost > 0 ? lost : 0;
    }
    const EndedWithoutFault ended = FindJobsEndedWithoutFault(ReadLoggedRequests(station.keptLog));
    EXPECT_TRUE(ended.others.empty())
        << "jobs failed with no fault or long silence to explain them, first at request "
        << ended.others.front();
    EXPECT_LE(failedAt["link"] - failing["link"], ended.linkExcusable)
        << "link checks failed with no fault or long silence to explain them";
    EXPECT_LE(losses, static_cast<long>(ended.excused.size()) + ended.linkExcusable)
        << "more jobs lost than long silences explain";
    figures.timingLosses += losses;
    figures.stretchedSilences += SimulatorProcess::Count(summary, "silences.stretched");

    // A split-long reply makes the console give up after 1000 ms of silence; its next
    // request then finds the rest of that reply unsent: a late request, not an overlap.
    // Only a reply lost to a long silence does the same, and only such a loss can let
    // a late piece spoil the next exchange (an overlap).
    const long lateRequests = SimulatorProcess::Count(summary, "late_requests");
    EXPECT_LE(lateRequests, SimulatorProcess::Count(summary, "faults.split-long") + losses);
    EXPECT_LE(SimulatorProcess::Count(summary, "overlaps"), losses);
    figures.lateRequests += lateRequests;
    figures.overlaps += SimulatorProcess::Count(summary, "overlaps");

    // Verdicts are the simulator's: no fault turns into a valid status reply.
    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE("channel " + std::to_string(i + 1));
        const auto& mine = endings[i];
        long jobs = 0;
        for (long count : mine) {
            jobs += count;
        }
        EXPECT_EQ(jobs, rounds);
        const bool failsItsBurns = kFailingVerdicts.count(i + 1) != 0;
        EXPECT_EQ(
            mine[static_cast<int>(failsItsBurns ? JobEnding::Succeeded : JobEnding::BurnFailed)],
            0);
    }
}

TEST(FaultRun, EveryJobEndsInALegalSequenceThatTheFaultsExplain) {
    const RunSettings settings = RunSettings::FromEnvironment();
    ASSERT_GT(settings.stations, 0);
    ASSERT_GT(settings.rounds, 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<StationRecord> records(static_cast<std::size_t>(settings.stations));
    std::vector<std::thread> threads;
    for (int s = 0; s < settings.stations; ++s) {
        threads.emplace_back([&, s] {
            records[s] = RunStation(settings.seed + s, settings.percent, settings.rounds);
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Figures figures;
    for (const StationRecord& record : records) {
        CheckStation(record, settings.rounds, figures);
    }
    figures.Print(settings, seconds);
    // The run only shows something if every kind of fault happened.
    for (const char* kind : kFaultKinds) {
        EXPECT_GT(figures.faults[kind], 0) << kind;
    }
    if (!HasFailure() && figures.timingLosses == 0) {
        for (const StationRecord& record : records) {
            std::filesystem::remove(record.keptLog);
        }
    } else {
        std::printf("frame logs kept as /tmp/orvalen-fault-run-%d-seed*.log\n", ::getpid());
    }
}

}  // namespace

namespace {

TEST(FaultRunLog, FindsJobsThatEndedAtACleanReply) {
    auto req = [](long n, const char* command, int channel, const char* fault = "", int status = -1,
                  double silence = 0) {
        return LoggedRequest{n, command, channel, fault, status, silence};
    };
    // Channel 3 goes all the way; channel 4 stops after a clean start; channel 5 after a
    // clean check whose reply came after a long silence; channel 7 after a clean check
    // right after such a reply; channel 8 after a clean check right after a split
    // reply sent in time; channel 6 after a failing fault. Every channel's last request
    // fails, as the next round's would.
    const std::vector<LoggedRequest> requests = {
        req(1, "LINK", 0),           req(2, "CHECK", 3),
        req(3, "START", 3),          req(4, "STATUS", 3, "", 0),
        req(5, "CHECK", 4),          req(6, "START", 4),
        req(7, "STATUS", 3, "", 1),  req(8, "LINK", 0, "split-short", -1, 979.9),
        req(9, "CHECK", 8),          req(10, "CHECK", 5, "split-short", -1, 980.0),
        req(11, "CHECK", 7),         req(12, "CHECK", 6, "garbage"),
        req(13, "LINK", 0),          req(14, "LINK", 0, "", -1, 1200),
        req(15, "CHECK", 4, "drop"), req(16, "CHECK", 5, "drop"),
        req(17, "CHECK", 6, "drop"), req(18, "CHECK", 7, "drop"),
        req(19, "CHECK", 8, "drop"),
    };
    const EndedWithoutFault found = FindJobsEndedWithoutFault(requests);
    EXPECT_EQ(found.others, std::vector<long>({6, 9}));
    EXPECT_EQ(found.excused, std::vector<long>({10, 11}));
    EXPECT_EQ(found.linkExcusable, 1) << "request 14 only";
}

}  // namespace
