// Fault runs: start-all again and again on several stations at once, each a link and
// a simulator that injects a random fault into a share of its replies (--faults).
// Every exchange the console ran is paired with the request the simulator logged for
// it and judged by the reply planned and by the console's own clock; every job must
// end in a legal sequence that its exchanges call for; the console must never send an
// invalid frame, and no two exchanges may overlap.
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "frame_log_reader.h"
#include "job_sequence.h"
#include "journal_host.h"
#include "protocol/controller_link.h"
#include "protocol/package.h"
#include "serial/serial.h"
#include "simulator_process.h"
#include "tools/simulator/frame_text.h"

namespace {

using namespace std::chrono_literals;
using Summary = std::map<std::string, std::string>;

// Channels whose burns the simulator fails (number = status); every other one succeeds.
const std::map<int, int> kFailingVerdicts = {{5, 3}, {17, 9}};
// A round of 24 jobs takes seconds; this only catches a hang.
constexpr auto kRoundBound = 10min;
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
    std::vector<LineExchange> exchanges;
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
    record.exchanges = host->Exchanges();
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

// The console's limits on a reply, as its documentation states them (the link's own
// constants are what a test of it must not trust).
constexpr std::uint32_t kSilenceLimitMs = 1000;
constexpr std::uint32_t kTotalLimitMs = 5000;
const char* const kTimeoutText = "Timeout...";

// How one exchange went against the reply the simulator planned for its request.
enum class Judgement {
    AsPlanned,       // the planned reply taken, or the fault's own failure
    TimingLoss,      // a reply that should have been taken lost to a time-out
    SplitLongTaken,  // a split-long reply taken whole by a console held up past its deadline
    Spoiled,         // out of step (below), the exchange took something else
    Problem,         // nothing explains it
};

struct ExchangeVerdict {
    Judgement judgement = Judgement::AsPlanned;
    std::string problem;
};

bool TimedOut(const ExchangeReport& r) {
    return !r.exchanged && !r.reply && r.errorText == kTimeoutText;
}

std::string Brief(const Package& package) {
    const std::string text = Describe(package);
    return text.substr(0, text.find(" ("));
}

// Judges one exchange by the request the simulator logged for it and by the console's
// own clock: a time-out is the console's only when its wait measured its limit of
// silence (or the total bound); and the wait neither planned a sleep past that limit
// nor went on waiting after it, so a reply taken after a longer silence was found by
// a thread held up past its deadline, which the reply wait allows. outOfStep: bytes
// of an earlier reply may still arrive and spoil this one (LineOutOfStepAfter).
ExchangeVerdict JudgeExchange(const LoggedRequest& logged, const ExchangeReport& r,
                              bool outOfStep) {
    const auto problem = [&](const std::string& text) {
        return ExchangeVerdict{Judgement::Problem, "request " + std::to_string(logged.number) +
                                                       " (" + logged.described + ", reply " +
                                                       logged.reply + " " + logged.fault +
                                                       "): " + text};
    };
    if (Describe(r.request) != logged.described) {
        return problem("the console sent " + Describe(r.request));
    }
    if (r.wait.plannedSilenceMs > kSilenceLimitMs) {
        return problem("the reply wait planned a sleep to " +
                       std::to_string(r.wait.plannedSilenceMs) + " ms of silence");
    }
    if (r.wait.emptyLookSilenceMs >= kSilenceLimitMs) {
        return problem("the reply wait went on after " + std::to_string(r.wait.emptyLookSilenceMs) +
                       " ms of silence");
    }
    const bool timedOut = TimedOut(r);
    if (timedOut && r.wait.endSilenceMs < kSilenceLimitMs && r.wait.waitedMs <= kTotalLimitMs) {
        return problem("gave up after " + std::to_string(r.wait.endSilenceMs) + " ms of silence, " +
                       std::to_string(r.wait.waitedMs) + " ms in all");
    }
    // The planned reply, and judged as it reads: an error refused, anything else taken.
    const bool tookPlanned = r.reply && Brief(*r.reply) == logged.reply &&
                             r.exchanged == (r.reply->command != CMD_ERROR);
    const std::string& fault = logged.fault;
    ExchangeVerdict verdict;
    if (fault == "drop") {
        verdict.judgement = timedOut ? Judgement::AsPlanned : Judgement::Problem;
    } else if (fault == "garbage") {
        // Rejected at its header; or its bytes came too late, which ends the job as well.
        verdict.judgement =
            (!r.reply && !r.exchanged) || timedOut ? Judgement::AsPlanned : Judgement::Problem;
    } else if (fault == "error" || fault == "wrong-command") {
        verdict.judgement = tookPlanned || timedOut ? Judgement::AsPlanned : Judgement::Problem;
    } else if (fault == "split-long") {
        verdict.judgement = timedOut      ? Judgement::AsPlanned
                            : tookPlanned ? Judgement::SplitLongTaken
                                          : Judgement::Problem;
    } else {
        // A clean reply, or one split by less than the limit.
        verdict.judgement = tookPlanned ? Judgement::AsPlanned
                            : timedOut  ? Judgement::TimingLoss
                                        : Judgement::Problem;
    }
    if (verdict.judgement == Judgement::Problem) {
        if (outOfStep) {
            return {Judgement::Spoiled, ""};
        }
        return problem(!r.reply      ? "the console failed it: " + r.errorText
                       : r.exchanged ? "the console took " + Brief(*r.reply)
                                     : "the console read " + Brief(*r.reply) +
                                           " and failed it: " + r.errorText);
    }
    return verdict;
}

// Whether bytes of this or an earlier reply may still arrive after this exchange: it
// timed out on a reply whose bytes all went out (none dropped as late), so the rest
// can come after the next exchange emptied the line; or the line was out of step and
// this exchange took no status reply that only its own request could have had (an
// acknowledgement reads the same for every request).
bool LineOutOfStepAfter(const LoggedRequest& logged, const ExchangeReport& r, bool outOfStep) {
    if (TimedOut(r) && logged.written && !logged.restDropped) {
        return true;
    }
    const bool identified =
        r.reply && r.reply->command == CMD_STATUS_REPLY && Brief(*r.reply) == logged.reply;
    return outOfStep && !identified;
}

// A step's exchange succeeded as the channel job counts it: a reply of the command
// the step expects.
bool StepSucceeded(const ExchangeReport& r) {
    const std::uint8_t expected =
        r.request.command == CMD_STATUS_QUERY ? CMD_STATUS_REPLY : CMD_ACK;
    return r.exchanged && r.reply && r.reply->command == expected;
}

// The ending a job's exchanges call for: every exchange but the last a success (a
// status of 0 while polling), the last one ends it. Empty when they call for none.
std::optional<JobEnding> EndingOf(const std::vector<const ExchangeReport*>& exchanges,
                                  std::string& problem) {
    if (exchanges.empty()) {
        problem = "no exchange";
        return std::nullopt;
    }
    for (std::size_t i = 0; i + 1 < exchanges.size(); ++i) {
        const ExchangeReport& r = *exchanges[i];
        if (!StepSucceeded(r) || (r.request.command == CMD_STATUS_QUERY && r.reply->data[1] != 0)) {
            problem = "went on after " + Describe(r.request) + " ended as " +
                      (r.reply ? Brief(*r.reply) : r.errorText);
            return std::nullopt;
        }
    }
    const ExchangeReport& last = *exchanges.back();
    const bool ok = StepSucceeded(last);
    switch (last.request.command) {
        case CMD_LINK_CHECK:
            if (!ok)
                return JobEnding::LinkFailed;
            break;
        case CMD_CHANNEL_CHECK:
            if (!ok)
                return JobEnding::CheckFailed;
            break;
        case CMD_CHANNEL_START:
            if (!ok)
                return JobEnding::StartFailed;
            break;
        case CMD_STATUS_QUERY:
            if (!ok)
                return JobEnding::StatusFailed;
            if (last.reply->data[1] == 1)
                return JobEnding::Succeeded;
            if (last.reply->data[1] != 0)
                return JobEnding::BurnFailed;
            break;
        default:
            break;
    }
    problem = "stopped after " + Describe(last.request) + " succeeded";
    return std::nullopt;
}

// Run-wide figures, printed for docs/reliability.md.
struct Figures {
    long jobs = 0;
    long requests = 0;
    std::map<std::string, long> faults;
    std::array<long, kJobEndingCount> endings{};
    long lateRequests = 0;
    long overlaps = 0;
    long timingLosses = 0;       // clean replies lost to a time-out the console's clock shows
    long splitLongTaken = 0;     // split-long replies taken whole by a held-up console
    long outOfStep = 0;          // exchanges while an earlier reply could still arrive
    long spoiled = 0;            // ... that took something else than their reply
    long stretchedSilences = 0;  // pieces the simulator wrote late after a long silence

    void Print(const RunSettings& s, double seconds) const {
        std::printf(
            "FIGURES stations=%d rounds=%d percent=%d seed=%ld seconds=%.0f jobs=%ld "
            "requests=%ld late_requests=%ld overlaps=%ld timing_losses=%ld "
            "split_long_taken=%ld out_of_step=%ld spoiled=%ld stretched_silences=%ld\n",
            s.stations, s.rounds, s.percent, s.seed, seconds, jobs, requests, lateRequests,
            overlaps, timingLosses, splitLongTaken, outOfStep, spoiled, stretchedSilences);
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

// Every exchange against the request the simulator logged for it, in line order.
// Returns false (after reporting) when the two do not pair up.
bool CheckExchanges(const std::vector<LineExchange>& exchanges,
                    const std::vector<LoggedRequest>& logged, Figures& figures, long& timedOut) {
    std::vector<const LineExchange*> sent;
    for (const LineExchange& e : exchanges) {
        EXPECT_GE(e.job, 0) << "an exchange outside any job";
        if (e.report.requestSent) {
            sent.push_back(&e);
        }
    }
    EXPECT_EQ(sent.size(), logged.size()) << "requests written and requests received";
    const std::size_t count = std::min(sent.size(), logged.size());
    bool outOfStep = false;
    int problems = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const ExchangeReport& r = sent[k]->report;
        const ExchangeVerdict verdict = JudgeExchange(logged[k], r, outOfStep);
        figures.outOfStep += outOfStep;
        switch (verdict.judgement) {
            case Judgement::AsPlanned:
                break;
            case Judgement::TimingLoss:
                ++figures.timingLosses;
                break;
            case Judgement::SplitLongTaken:
                ++figures.splitLongTaken;
                break;
            case Judgement::Spoiled:
                ++figures.spoiled;
                break;
            case Judgement::Problem:
                if (++problems <= 5) {
                    ADD_FAILURE() << verdict.problem;
                }
                break;
        }
        timedOut += TimedOut(r);
        outOfStep = LineOutOfStepAfter(logged[k], r, outOfStep);
    }
    EXPECT_EQ(problems, 0) << "exchanges that neither the plan nor the console's clock explain";
    return sent.size() == logged.size();
}

void CheckStation(const StationRecord& station, int rounds, Figures& figures) {
    SCOPED_TRACE(station.name);
    SCOPED_TRACE("frame log kept at " + station.keptLog);
    ASSERT_TRUE(station.finished) << "a round of jobs did not end";
    EXPECT_TRUE(station.strays.empty()) << "events from outside any job";

    const Summary& summary = station.summary;
    EXPECT_EQ(SimulatorProcess::Count(summary, "invalid_frames"), 0);
    figures.requests += SimulatorProcess::Count(summary, "requests.total");
    for (const auto& [key, value] : summary) {
        if (key.rfind("fault.", 0) == 0) {
            ++figures.faults[value.substr(0, value.find(' '))];
        }
    }

    // Each exchange against its request, in the order of the line.
    const Figures before = figures;
    long timedOut = 0;
    CheckExchanges(station.exchanges, ReadLoggedRequests(station.keptLog), figures, timedOut);

    // Each job: a legal sequence, ended by its last exchange.
    std::vector<std::vector<const ExchangeReport*>> ofJob(station.journals.size());
    for (const LineExchange& e : station.exchanges) {
        if (e.job >= 0 && static_cast<std::size_t>(e.job) < ofJob.size()) {
            ofJob[e.job].push_back(&e.report);
        }
    }
    std::array<std::array<long, kJobEndingCount>, kChannelCount> endings{};
    int bad = 0;
    for (std::size_t j = 0; j < station.journals.size(); ++j) {
        const JobJournal& job = station.journals[j];
        const JobReading reading = ReadJob(job);
        std::string problem = reading.problem;
        if (problem.empty()) {
            const std::optional<JobEnding> expected = EndingOf(ofJob[j], problem);
            if (expected && *expected != reading.ending) {
                problem = std::string("ended as ") + JobEndingName(reading.ending) +
                          ", its exchanges call for " + JobEndingName(*expected);
            }
        }
        if (!problem.empty()) {
            if (++bad <= 5) {
                ADD_FAILURE() << problem << "\n" << job.Describe();
            }
            continue;
        }
        ++endings[job.channelIndex][static_cast<int>(reading.ending)];
        ++figures.endings[static_cast<int>(reading.ending)];
    }
    EXPECT_EQ(bad, 0) << "jobs that are not a legal sequence or not ended by their exchanges";
    figures.jobs += static_cast<long>(station.journals.size());
    EXPECT_EQ(station.journals.size(), static_cast<std::size_t>(rounds * kChannelCount));
    figures.stretchedSilences += SimulatorProcess::Count(summary, "silences.stretched");

    // A request comes late (after the console gave up on a reply still being sent)
    // only after a time-out, or when an earlier reply's late bytes ended the exchange
    // early; only the latter lets a request overlap a reply still being sent.
    const long lateRequests = SimulatorProcess::Count(summary, "late_requests");
    const long outOfStep = figures.outOfStep - before.outOfStep;
    EXPECT_LE(lateRequests, timedOut + outOfStep);
    EXPECT_LE(SimulatorProcess::Count(summary, "overlaps"), outOfStep);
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
    if (!HasFailure() && figures.timingLosses == 0 && figures.spoiled == 0) {
        for (const StationRecord& record : records) {
            std::filesystem::remove(record.keptLog);
        }
    } else {
        std::printf("frame logs kept as /tmp/orvalen-fault-run-%d-seed*.log\n", ::getpid());
    }
}

}  // namespace

namespace {

Package Request(std::uint8_t command, int channel = -1) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(channel < 0 ? 0 : channel - 1), 0};
    return MakePackage(command, payload);
}

Package StatusReply(int channel, int status) {
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(channel - 1),
                                     static_cast<std::uint8_t>(status)};
    return MakePackage(CMD_STATUS_REPLY, payload);
}

Package Ack() {
    const std::uint8_t payload[1] = {0};
    return MakePackage(CMD_ACK, payload);
}

Package ErrorReply(int code) {
    const std::uint8_t payload[1] = {static_cast<std::uint8_t>(code)};
    return MakePackage(CMD_ERROR, payload);
}

LoggedRequest Logged(const Package& request, const std::string& reply, const char* fault = "",
                     bool written = true, bool restDropped = false) {
    LoggedRequest r;
    r.described = Describe(request);
    r.reply = reply;
    r.fault = fault;
    r.written = written;
    r.restDropped = restDropped;
    return r;
}

// The console's report: a reply taken (exchanged or refused), or a failure's text.
ExchangeReport Took(const Package& request, const Package& reply, std::uint32_t plannedMs = 1000) {
    ExchangeReport r;
    r.request = request;
    r.requestSent = true;
    r.exchanged = reply.command != CMD_ERROR;
    r.reply = reply;
    if (!r.exchanged) {
        r.errorText = "cmdError:...";
    }
    r.wait = {20, 0, plannedMs, 0};
    return r;
}

// The same exchange, its wait gone on after silenceMs at a look that found nothing.
ExchangeReport WentOn(ExchangeReport r, std::uint32_t silenceMs) {
    r.wait.emptyLookSilenceMs = silenceMs;
    return r;
}

// The same reply read and then failed by the console.
ExchangeReport Refused(ExchangeReport r, const std::string& errorText) {
    r.exchanged = false;
    r.errorText = errorText;
    return r;
}

ExchangeReport Failed(const Package& request, const std::string& errorText,
                      std::uint32_t silenceMs = 0, std::uint32_t waitedMs = 0) {
    ExchangeReport r;
    r.request = request;
    r.requestSent = true;
    r.errorText = errorText;
    r.wait = {waitedMs, silenceMs, 1000, 0};
    return r;
}

TEST(FaultRunJudgement, AnExchangeIsExplainedByItsPlanOrByTheConsolesClock) {
    const Package link = Request(CMD_LINK_CHECK);
    const Package check3 = Request(CMD_CHANNEL_CHECK, 3);
    const Package status5 = Request(CMD_STATUS_QUERY, 5);
    const char* const header = "Package Header Error";
    struct Case {
        const char* name;
        LoggedRequest logged;
        ExchangeReport report;
        bool outOfStep;
        Judgement expected;
    };
    const Case cases[] = {
        {"clean reply taken", Logged(link, "ACK"), Took(link, Ack()), false, Judgement::AsPlanned},
        {"clean reply lost after the limit of silence", Logged(check3, "ACK"),
         Failed(check3, kTimeoutText, 1000, 1000), false, Judgement::TimingLoss},
        {"clean reply lost to the total bound", Logged(check3, "ACK"),
         Failed(check3, kTimeoutText, 400, 5001), false, Judgement::TimingLoss},
        {"clean reply given up at half the limit", Logged(check3, "ACK"),
         Failed(check3, kTimeoutText, 500, 500), false, Judgement::Problem},
        {"... even while out of step", Logged(check3, "ACK"),
         Failed(check3, kTimeoutText, 500, 500), true, Judgement::Problem},
        {"clean reply rejected at its header", Logged(check3, "ACK"), Failed(check3, header), false,
         Judgement::Problem},
        {"clean reply parsed as an error", Logged(check3, "ACK"), Took(check3, ErrorReply(1)),
         false, Judgement::Problem},
        {"clean reply read whole and refused", Logged(check3, "ACK"),
         Refused(Took(check3, Ack()), "cmdError:Package CheckSum Error"), false,
         Judgement::Problem},
        {"clean verdict read as another", Logged(status5, "STATUS_REPLY ch=5 status=1"),
         Took(status5, StatusReply(5, 3)), false, Judgement::Problem},
        {"the console sent another request", Logged(check3, "ACK"),
         Took(Request(CMD_CHANNEL_CHECK, 4), Ack()), false, Judgement::Problem},
        {"split-short taken", Logged(link, "ACK", "split-short"), Took(link, Ack()), false,
         Judgement::AsPlanned},
        {"split-long ends its exchange", Logged(link, "ACK", "split-long"),
         Failed(link, kTimeoutText, 1001, 1001), false, Judgement::AsPlanned},
        {"split-long taken by a console held up", Logged(link, "ACK", "split-long"),
         Took(link, Ack()), false, Judgement::SplitLongTaken},
        {"split-long taken by a wait planned past the limit", Logged(link, "ACK", "split-long"),
         Took(link, Ack(), 1100), false, Judgement::Problem},
        {"split-long taken by a wait that went on past the limit",
         Logged(link, "ACK", "split-long"), WentOn(Took(link, Ack()), 1000), false,
         Judgement::Problem},
        {"garbage rejected", Logged(link, "BYTES", "garbage"), Failed(link, header), false,
         Judgement::AsPlanned},
        {"garbage taken for a reply", Logged(link, "BYTES", "garbage"), Took(link, Ack()), false,
         Judgement::Problem},
        {"drop waited out", Logged(link, "ACK", "drop", false),
         Failed(link, kTimeoutText, 1000, 1000), false, Judgement::AsPlanned},
        {"drop answered", Logged(link, "ACK", "drop", false), Took(link, Ack()), false,
         Judgement::Problem},
        {"drop answered by a late reply while out of step", Logged(link, "ACK", "drop", false),
         Took(link, Ack()), true, Judgement::Spoiled},
        {"error refused", Logged(check3, "ERROR code=6", "error"), Took(check3, ErrorReply(6)),
         false, Judgement::AsPlanned},
        {"wrong command taken as it came",
         Logged(link, "STATUS_REPLY ch=1 status=1", "wrong-command"), Took(link, StatusReply(1, 1)),
         false, Judgement::AsPlanned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExchangeVerdict verdict = JudgeExchange(c.logged, c.report, c.outOfStep);
        EXPECT_EQ(static_cast<int>(verdict.judgement), static_cast<int>(c.expected))
            << verdict.problem;
        EXPECT_EQ(verdict.problem.empty(), c.expected != Judgement::Problem);
    }
}

TEST(FaultRunJudgement, TheLineIsOutOfStepWhileALateReplyMayStillArrive) {
    const Package link = Request(CMD_LINK_CHECK);
    const Package status5 = Request(CMD_STATUS_QUERY, 5);
    const ExchangeReport timedOut = Failed(link, kTimeoutText, 1000, 1000);
    struct Case {
        const char* name;
        LoggedRequest logged;
        ExchangeReport report;
        bool before;
        bool after;
    };
    const Case cases[] = {
        {"time-out on a reply sent whole", Logged(link, "ACK"), timedOut, false, true},
        {"time-out whose rest was dropped", Logged(link, "ACK", "split-long", true, true), timedOut,
         false, false},
        {"time-out on a dropped reply", Logged(link, "ACK", "drop", false), timedOut, false, false},
        {"an acknowledgement could be anyone's", Logged(link, "ACK"), Took(link, Ack()), true,
         true},
        {"its own verdict", Logged(status5, "STATUS_REPLY ch=5 status=0"),
         Took(status5, StatusReply(5, 0)), true, false},
        {"another channel's verdict", Logged(status5, "STATUS_REPLY ch=5 status=0"),
         Took(status5, StatusReply(6, 0)), true, true},
        {"in step stays in step", Logged(link, "ACK"), Took(link, Ack()), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LineOutOfStepAfter(c.logged, c.report, c.before), c.after);
    }
}

TEST(FaultRunJudgement, AJobEndsAtTheExchangeThatEndsIt) {
    const ExchangeReport link = Took(Request(CMD_LINK_CHECK), Ack());
    const ExchangeReport check = Took(Request(CMD_CHANNEL_CHECK, 2), Ack());
    const ExchangeReport checkWrong = Took(Request(CMD_CHANNEL_CHECK, 2), StatusReply(2, 1));
    const ExchangeReport checkLost = Failed(Request(CMD_CHANNEL_CHECK, 2), kTimeoutText, 1000);
    const ExchangeReport start = Took(Request(CMD_CHANNEL_START, 2), Ack());
    const ExchangeReport running = Took(Request(CMD_STATUS_QUERY, 2), StatusReply(2, 0));
    const ExchangeReport burnt = Took(Request(CMD_STATUS_QUERY, 2), StatusReply(2, 1));
    const ExchangeReport failedBurn = Took(Request(CMD_STATUS_QUERY, 2), StatusReply(2, 3));
    const ExchangeReport statusLost = Failed(Request(CMD_STATUS_QUERY, 2), kTimeoutText, 1000);
    const ExchangeReport linkAck = Took(Request(CMD_LINK_CHECK), StatusReply(1, 1));
    struct Case {
        const char* name;
        std::vector<const ExchangeReport*> exchanges;
        std::optional<JobEnding> expected;
    };
    const Case cases[] = {
        {"burnt", {&link, &check, &start, &running, &running, &burnt}, JobEnding::Succeeded},
        {"burn failed", {&link, &check, &start, &failedBurn}, JobEnding::BurnFailed},
        {"status lost", {&link, &check, &start, &running, &statusLost}, JobEnding::StatusFailed},
        {"check lost", {&link, &checkLost}, JobEnding::CheckFailed},
        {"wrong reply to the check", {&link, &checkWrong}, JobEnding::CheckFailed},
        {"wrong reply to the link check", {&linkAck}, JobEnding::LinkFailed},
        {"went on after a wrong reply", {&link, &checkWrong, &start, &burnt}, std::nullopt},
        {"went on after a verdict", {&link, &check, &start, &failedBurn, &burnt}, std::nullopt},
        {"stopped after a success", {&link, &check}, std::nullopt},
        {"no exchange", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string problem;
        EXPECT_EQ(EndingOf(c.exchanges, problem), c.expected);
        EXPECT_EQ(problem.empty(), c.expected.has_value());
    }
}

}  // namespace
