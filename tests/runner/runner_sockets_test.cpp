// orvalen-run's sockets against the simulated controller: insertions counted from the
// record against --socket-life (the line from 90 %, the block at the life), replacements
// that reset the count across runs, several runners recording replacements at once, and
// --channels failed after a failure scenario.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_line.h"
#include "runner_process.h"
#include "simulator_process.h"
#include "tests/runner/record_rows.h"
#include "tests/support/scratch_folder.h"

namespace {

using nlohmann::json;
using std::chrono::seconds;
namespace fs = std::filesystem;

// Given to the runs as --station and the default of the prepared rows, so a row counts for a run
// unless its case names another station.
constexpr char kStation[] = "LINE-7";

// Record rows of one channel, written as the record writer writes them, into
// folder/records/DAY.csv (appended to what is there).
struct Attempts {
    // Numbered from 1 as on the command line; WriteAttempts takes 1 off for the record's
    // channelIndex.
    int channel;
    int count;
    JobOutcome outcome = JobOutcome::Succeeded;
    std::string station = kStation;
};

// Rows land in the file in the order of attempts, which matters where the last row of a channel
// decides. The day is only the file's name: the times inside the rows are an hour before now,
// whatever day is given.
void WriteAttempts(const fs::path& folder, const std::string& day, const std::string& port,
                   const std::vector<Attempts>& attempts) {
    fs::create_directories(folder / "records");
    const fs::path file = folder / "records" / (day + ".csv");
    // Asked before the stream is opened, because opening for append creates the file and the
    // header would then never be written. A second call for the same day adds rows only.
    const bool fresh = !fs::exists(file);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (fresh) {
        out << kRecordFileStart;
    }
    std::uint64_t number = 1;
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(1);
    for (const Attempts& a : attempts) {
        const AttemptContext context{a.station, port, 115200};
        for (int i = 0; i < a.count; ++i) {
            JobResult result;
            result.channelIndex = a.channel - 1;
            result.outcome = a.outcome;
            result.step = JobStep::Status;
            result.started = result.ended = when;
            out << RecordLine(number++, result, context);
        }
    }
}

// The day in local time, to name the file that a run started now takes as today's.
std::string Today() {
    return DayName(ToLocalTime(std::chrono::system_clock::now()));
}

// Needs the output of a --json run: json::parse throws on a line that is not JSON, which fails the
// test. The events keep the order in which they were printed.
std::vector<json> Events(const RunnerExit& run, const std::string& name) {
    std::vector<json> events;
    for (const std::string& line : run.lines) {
        const json event = json::parse(line);
        if (event.at("event") == name) {
            events.push_back(event);
        }
    }
    return events;
}

// Sorted, so that a test does not depend on the order in which the jobs began. Duplicates stay: a
// channel started twice would give {3, 3} and not pass for {3}.
std::vector<int> StartedChannels(const RunnerExit& run) {
    std::vector<int> channels;
    for (const json& event : Events(run, "job_start")) {
        channels.push_back(event.at("channel").get<int>());
    }
    std::sort(channels.begin(), channels.end());
    return channels;
}

// Counts without overlap, moving on by the length of part after each hit: "aa" is found once in
// "aaa". part must not be empty, or the search would never advance.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Each case prepares a record, runs once and compares four views of the result: the exit code, the
// JSON events, the sentences on stderr and the starts the controller counted.
TEST(RunnerSockets, TheLineFromNinetyPercentAndTheBlockAtTheLife) {
    const struct {
        const char* name;
        std::vector<std::string> args;  // besides port, records, station, --json
        std::vector<Attempts> before;
        std::vector<int> started;
        json notStarted;
        json sockets;                    // null: not in run_start
        std::vector<std::string> lines;  // each once on stderr, a whole line
        std::vector<std::string> absent;
        // 1 also when every started burn succeeds but a channel was held back at its socket's
        // life, as in the first two cases.
        int code;
    } cases[] = {
        {"English, a life of 10,000",
         {"--channels", "5-8", "--socket-life", "10000", "--lang", "en"},
         {{5, 9000},
          {6, 10000},
          {7, 8999},
          {7, 700, JobOutcome::NotConnected},
          {8, 5000, JobOutcome::Failed, "LINE-8"}},
         {5, 7, 8},
         json::parse(R"([{"channel":6,"reason":"socket_life"}])"),
         json::parse(R"([{"channel":5,"insertions":9000,"life":10000},
                         {"channel":6,"insertions":10000,"life":10000},
                         {"channel":7,"insertions":8999,"life":10000},
                         {"channel":8,"insertions":0,"life":10000}])"),
         {"Channel 5's socket: 9,000 of 10,000 insertions",
          "Channel 6's socket is at its life (10,000 of 10,000 insertions): not started; replace "
          "it and confirm with --socket-replaced 6"},
         {"Channel 7's socket", "Channel 8's socket"},
         1},
        {"Chinese, a life of 10, failed and refused attempts count",
         {"--channels", "1,2", "--socket-life", "10", "--lang", "zh"},
         {{1, 5}, {1, 4, JobOutcome::Failed}, {2, 11, JobOutcome::Refused}},
         {1},
         json::parse(R"([{"channel":2,"reason":"socket_life"}])"),
         json::parse(R"([{"channel":1,"insertions":9,"life":10},
                         {"channel":2,"insertions":11,"life":10}])"),
         {"通道 1 烧录座已用 9 / 10 次",
          "通道 2 烧录座已达寿命 (11 / 10 次): 未启动; 请更换烧录座并用 --socket-replaced 2 确认"},
         {},
         1},
        {"no life: nothing counted, nothing held back",
         {"--channels", "5", "--lang", "en"},
         {{5, 9000}},
         {5},
         json::array(),
         nullptr,
         {},
         {"socket"},
         0},
    };
    for (const auto& c : cases) {
        // A new simulator and a new folder for each case, so neither the controller's counters nor
        // the rows of one case reach the next.
        SimulatorProcess sim({"--burn-ms", "50"});
        ScratchFolder records;
        // The rows go into the file of a fixed earlier day: a socket's count has to gather other
        // days' files as well as today's.
        WriteAttempts(records.Path(), "2026-01-05", sim.DevicePath(), c.before);
        std::vector<std::string> args = {
            "--port",    sim.DevicePath(), "--records", records.Path().string(),
            "--station", kStation,         "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunnerExit run = RunRunner(args);
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
        EXPECT_EQ(StartedChannels(run), c.started) << c.name;
        const std::vector<json> starts = Events(run, "run_start");
        ASSERT_EQ(starts.size(), 1u) << c.name;
        EXPECT_EQ(starts[0].at("not_started"), c.notStarted) << c.name;
        // A missing key is turned into null, so that one comparison covers both the expected list
        // and the case where run_start must not have the key.
        EXPECT_EQ(starts[0].contains("sockets") ? starts[0].at("sockets") : json(nullptr),
                  c.sockets)
            << c.name;
        for (const std::string& line : c.lines) {
            // The program's prefix and the newline are part of the search, so the sentence has to
            // be the whole line, and it must come exactly once.
            EXPECT_EQ(Occurrences(run.err, "orvalen-run: " + line + "\n"), 1u)
                << c.name << ": " << run.err;
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(run.err.find(part), std::string::npos) << c.name << ": " << run.err;
        }
        const auto summary = sim.Stop();
        // All 24 channels are checked, not just those asked for, so a start on a wrong channel
        // shows even if the runner's own events do not mention it.
        for (int channel = 1; channel <= 24; ++channel) {
            const bool started = std::count(c.started.begin(), c.started.end(), channel) > 0;
            EXPECT_EQ(
                SimulatorProcess::Count(summary, "requests.start.ch" + std::to_string(channel)),
                started ? 1 : 0)
                << c.name << ", channel " << channel;
        }
    }
}

// Each run a process of its own: the count is the record's, not a run's memory. Each
// replacement row names the --operator given with it, or none.
TEST(RunnerSockets, AReplacementResetsTheCountForTheRunsAfterIt) {
    // With a life of 3 the counts of channels 1 and 2 go 3 and 2, then 0 and 3, then 1 and 0, as
    // seen at the start of the three burning runs. The steps build on each other through the one
    // records folder, so their order matters.
    SimulatorProcess sim({"--burn-ms", "50"});
    ScratchFolder records;
    WriteAttempts(records.Path(), "2026-01-05", sim.DevicePath(), {{1, 3}, {2, 2}});
    const std::vector<std::string> place = {
        "--port",    sim.DevicePath(), "--records", records.Path().string(),
        "--station", kStation,         "--lang",    "en"};
    // more is taken by value: the common arguments are put in front of the copy, and burn can be
    // used again unchanged.
    const auto run = [&](std::vector<std::string> more) {
        more.insert(more.begin(), place.begin(), place.end());
        return RunRunner(more);
    };
    // The counts in run_start are those before the run's own burns. Works only for runs given
    // --socket-life, since at("sockets") throws when the key is missing.
    const auto insertions = [](const RunnerExit& exit) {
        std::map<int, int> byChannel;
        for (const json& start : Events(exit, "run_start")) {
            for (const json& socket : start.at("sockets")) {
                byChannel[socket.at("channel").get<int>()] = socket.at("insertions").get<int>();
            }
        }
        return byChannel;
    };
    const std::vector<std::string> burn = {"--channels", "1,2", "--socket-life", "3", "--json"};

    // Channel 1 stands at 3 of 3 and is held back; channel 2 starts at 2, and this burn takes it
    // to 3.
    const RunnerExit blocked = run(burn);
    EXPECT_EQ(StartedChannels(blocked), (std::vector<int>{2})) << blocked.err;
    EXPECT_EQ(insertions(blocked), (std::map<int, int>{{1, 3}, {2, 2}}));

    const RunnerExit replaced = run({"--socket-replaced", "1", "--operator", "张三"});
    EXPECT_EQ(replaced.code, 0) << replaced.err;
    EXPECT_TRUE(replaced.lines.empty()) << "no run without --channels";
    EXPECT_NE(replaced.err.find("Channel 1's socket replaced (3 insertions before)"),
              std::string::npos)
        << replaced.err;

    // The roles have changed: channel 1 counts from 0 again and starts, while channel 2 is now at
    // its life.
    const RunnerExit after = run(burn);
    EXPECT_EQ(StartedChannels(after), (std::vector<int>{1}))
        << "channel 2 reached 3: " << after.err;
    EXPECT_EQ(insertions(after), (std::map<int, int>{{1, 0}, {2, 3}}));

    // Replaced and burned in one command: the replacement comes first.
    std::vector<std::string> both = burn;
    both.insert(both.end(), {"--socket-replaced", "2"});
    // If the replacement came after the check, channel 2 would still stand at 3 and be held back.
    // Channel 1 shows 1, the burn of the run before.
    const RunnerExit again = run(both);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(StartedChannels(again), (std::vector<int>{1, 2}));
    EXPECT_EQ(insertions(again), (std::map<int, int>{{1, 1}, {2, 0}}));

    const CsvParse sockets = ParseCsv(ReadWhole(records.Path() / "records" / "sockets.csv"));
    // The header and two replacements. The rows are indexed below, so a wrong number has to end
    // the test here. Both replaced sockets had 3 insertions.
    ASSERT_EQ(sockets.rows.size(), 3u);
    EXPECT_EQ(sockets.rows[1][1], kStation);
    EXPECT_EQ(sockets.rows[1][2], sim.DevicePath());
    EXPECT_EQ(sockets.rows[1][3], "1");
    EXPECT_EQ(sockets.rows[1][4], "张三") << "the operator given";
    EXPECT_EQ(sockets.rows[1][5], "3");
    EXPECT_EQ(sockets.rows[2][3], "2");
    EXPECT_EQ(sockets.rows[2][4], "") << "no operator given";
    EXPECT_EQ(sockets.rows[2][5], "3");
}

// Runners on one station recording replacements at the same moment: every row whole,
// once, under one header.
TEST(RunnerSockets, ReplacementsOfSeveralRunnersAtOnceAreWholeRows) {
    // No simulator runs here: recording a replacement without --channels has to succeed with port
    // names that nothing answers on.
    ScratchFolder records;
    constexpr int kRunners = 4;
    // Held by pointer because a RunnerProcess can be neither copied nor moved.
    std::vector<std::unique_ptr<RunnerProcess>> runners;
    // The constructor returns once the child is forked, so all four are started before the first
    // is waited for. Waiting inside this loop would run them one after another and test nothing
    // about writing at once.
    for (int i = 0; i < kRunners; ++i) {
        runners.push_back(std::make_unique<RunnerProcess>(std::vector<std::string>{
            "--port", "COM" + std::to_string(i + 1), "--records", records.Path().string(),
            "--station", kStation, "--socket-replaced", "1-24"}));
    }
    for (auto& runner : runners) {
        EXPECT_EQ(runner->Wait(seconds(60)), 0) << runner->Stderr();
    }
    const std::string text = ReadWhole(records.Path() / "records" / "sockets.csv");
    // rfind with position 0 can match only at the start of the text, so this asks whether the file
    // begins with the header.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBFwhen,station,port,channel,operator,insertions_before\r\n", 0),
              0u);
    EXPECT_EQ(Occurrences(text, "when,station"), 1u);
    const CsvParse parse = ParseCsv(text);
    // The part that parses as complete rows has to be the whole file, with no cut-off row at its
    // end.
    EXPECT_EQ(parse.completeLength, text.size());
    std::set<std::pair<std::string, std::string>> sockets;
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        ASSERT_EQ(parse.rows[i].size(), 6u) << i;
        sockets.emplace(parse.rows[i][2], parse.rows[i][3]);
    }
    // 4 runners with 24 channels each make 96 rows and the header, 97. Together with the 96
    // different pairs of port and channel below, this shows that no row was lost and none written
    // twice.
    EXPECT_EQ(parse.rows.size(), 1u + kRunners * 24);
    EXPECT_EQ(sockets.size(), static_cast<std::size_t>(kRunners * 24)) << "every socket once";
    EXPECT_FALSE(fs::exists(records.Path() / "records" / "sockets.csv.partial"));
}

// A failure scenario: channel 3's burn fails and channel 5's check is refused. --channels
// failed then starts exactly those two again (checked at the controller), twice; once
// the record says none failed, nothing starts.
TEST(RunnerSockets, ChannelsFailedStartsExactlyTheChannelsThatDidNotSucceed) {
    // The verdict and the error are fixed for the simulator's whole life, so channels 3 and 5 fail
    // again at every retry.
    SimulatorProcess sim({"--burn-ms", "50", "--verdict", "3=2", "--error", "check:5=6"});
    ScratchFolder records;
    const std::vector<std::string> place = {
        "--port",    sim.DevicePath(), "--records", records.Path().string(),
        "--station", kStation,         "--lang",    "en"};
    const auto run = [&](std::vector<std::string> more) {
        more.insert(more.begin(), place.begin(), place.end());
        return RunRunner(more);
    };
    EXPECT_EQ(run({"--channels", "1-6", "--json"}).code, 1);
    // The second round works from the rows the first one added: a channel that fails again must
    // stay on the list, and the ones that succeeded must not come back.
    for (int retry = 0; retry < 2; ++retry) {
        const RunnerExit failed = run({"--channels", "failed", "--json"});
        EXPECT_EQ(failed.code, 1) << failed.err;
        EXPECT_EQ(StartedChannels(failed), (std::vector<int>{3, 5}));
        // The newline closes the list, so a further channel after 5 would not match.
        EXPECT_NE(failed.err.find("channels whose last attempt today did not succeed: 3, 5\n"),
                  std::string::npos)
            << failed.err;
    }
    const auto summary = sim.Stop();
    // Channels 3 and 5 are checked in the first run and in both retries, 3 times each; the others
    // once. Channel 5 is missing from starts because its refused check ends the job before a start
    // is sent.
    const std::map<int, long> checks = {{1, 1}, {2, 1}, {3, 3}, {4, 1}, {5, 3}, {6, 1}};
    const std::map<int, long> starts = {{1, 1}, {2, 1}, {3, 3}, {4, 1}, {6, 1}};
    for (int channel = 1; channel <= 24; ++channel) {
        const std::string n = std::to_string(channel);
        EXPECT_EQ(SimulatorProcess::Count(summary, "requests.check.ch" + n),
                  checks.count(channel) ? checks.at(channel) : 0)
            << "channel " << channel;
        EXPECT_EQ(SimulatorProcess::Count(summary, "requests.start.ch" + n),
                  starts.count(channel) ? starts.at(channel) : 0)
            << "channel " << channel;
    }

    // The last row of each channel today decides; other stations and other days do not.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::vector<Attempts>>> days;
    } nothingFailed[] = {
        {"no record at all", {}},
        {"failed, then succeeded",
         {{Today(), {{1, 1, JobOutcome::Failed}, {1, 1, JobOutcome::Succeeded}}}}},
        {"failed on another station or another day",
         {{Today(), {{2, 1, JobOutcome::Failed, "LINE-8"}, {3, 1}}},
          {"2026-01-05", {{3, 1, JobOutcome::NoAnswer}}}}},
    };
    SimulatorProcess idle({});
    for (const auto& c : nothingFailed) {
        ScratchFolder folder;
        for (const auto& [day, attempts] : c.days) {
            WriteAttempts(folder.Path(), day, idle.DevicePath(), attempts);
        }
        const RunnerExit none =
            RunRunner({"--port", idle.DevicePath(), "--records", folder.Path().string(),
                       "--station", kStation, "--lang", "en", "--channels", "failed", "--json"});
        EXPECT_EQ(none.code, 0) << c.name << ": " << none.err;
        // Not even run_start or run_end is printed, although --json is given.
        EXPECT_TRUE(none.lines.empty()) << c.name;
        EXPECT_NE(none.err.find("no channel's last attempt today failed: nothing started"),
                  std::string::npos)
            << c.name << ": " << none.err;
    }
    // Counted over all the cases at once: the controller must not have received a single request,
    // not even a check.
    EXPECT_EQ(SimulatorProcess::Count(idle.Stop(), "requests.total"), 0);
}

}  // namespace
