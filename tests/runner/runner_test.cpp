// orvalen-run against the simulated controller, as line automation runs it: exit
// codes, the JSON Lines events of the failure table, interrupts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <stdlib.h>
#include <cerrno>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/csv.h"
#include "records/record_line.h"
#include "runner_process.h"
#include "serial/serial.h"
#include "simulator_process.h"
#include "tests/runner/record_rows.h"
#include "tests/support/poll_until.h"
#include "tests/support/scratch_folder.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The events of a --json run, each line parsed on its own.
std::vector<json> ParseLines(const std::vector<std::string>& lines) {
    std::vector<json> events;
    for (const std::string& line : lines) {
        events.push_back(json::parse(line));  // throws (and fails the test) on a bad line
    }
    return events;
}

std::vector<json> EventsNamed(const std::vector<json>& events, const std::string& name) {
    std::vector<json> named;
    for (const json& event : events) {
        if (event.at("event") == name) {
            named.push_back(event);
        }
    }
    return named;
}

std::map<int, json> JobEndsByChannel(const std::vector<json>& events) {
    std::map<int, json> ends;
    for (const json& event : EventsNamed(events, "job_end")) {
        EXPECT_EQ(ends.count(event.at("channel")), 0u) << "two job_end for " << event.dump();
        ends[event.at("channel").get<int>()] = event;
    }
    return ends;
}

// Polls the file (the simulator's frame log) until it contains text or bound passes.
bool WaitForFileText(const std::string& path, const std::string& text,
                     std::chrono::milliseconds bound) {
    return PollUntil(bound, [&] {
        std::ifstream file(path);
        const std::string content((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        return content.find(text) != std::string::npos;
    });
}

// A fresh folder for one run's production record, removed afterwards.
class RecordsFolder {
  public:
    ScratchFolder scratch;
    const std::string path = scratch.Path().string();

    std::map<int, std::map<std::string, std::string>> RowsByChannel() const {
        return RecordRowsByChannel(path);
    }
};

// The record's text of a JSON value: empty for null.
std::string RecordText(const json& value) {
    if (value.is_null()) {
        return "";
    }
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// The record agrees with the job_end events, field by field.
void ExpectRecordsMatch(const RecordsFolder& records, const std::map<int, json>& ends,
                        const std::string& port) {
    const auto rows = records.RowsByChannel();
    ASSERT_EQ(rows.size(), ends.size());
    for (const auto& [channel, end] : ends) {
        const auto& row = rows.at(channel);
        for (const char* field : {"outcome", "step", "code", "reason", "status", "polls"}) {
            EXPECT_EQ(row.at(field), RecordText(end.at(field))) << field << " of " << end;
        }
        EXPECT_EQ(row.at("port"), port);
        EXPECT_EQ(row.at("baud"), "115200");
    }
}

bool IsJobStart(const std::string& line) {
    return line.find("\"job_start\"") != std::string::npos;
}

TEST(Runner, ExitCodes) {
    SimulatorProcess good({"--burn-ms", "100"});
    SimulatorProcess failing({"--burn-ms", "100", "--verdict", "2=2"});
    SimulatorProcess endless({"--status-sequence", "all=0"});
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool interrupt;  // SIGINT once every job has started
        int code;
        const char* err;  // in stderr
    } cases[] = {
        {"every channel succeeds",
         {"--port", good.DevicePath(), "--channels", "1-3"},
         false,
         0,
         ""},
        {"one channel fails", {"--port", failing.DevicePath(), "--channels", "1-3"}, false, 1, ""},
        {"burn timeout fails",
         {"--port", endless.DevicePath(), "--channels", "4", "--burn-timeout", "0.3"},
         false,
         1,
         ""},
        {"channel out of range",
         {"--port", good.DevicePath(), "--channels", "1,25"},
         false,
         2,
         "25"},
        {"baud not a number", {"--port", good.DevicePath(), "--baud", "fast"}, false, 2, "fast"},
        {"negative burn timeout",
         {"--port", good.DevicePath(), "--burn-timeout", "-1"},
         false,
         2,
         "-1"},
        {"burn timeout not a number",
         {"--port", good.DevicePath(), "--burn-timeout", "nan"},
         false,
         2,
         "nan"},
        {"burn timeout infinite",
         {"--port", good.DevicePath(), "--burn-timeout", "inf"},
         false,
         2,
         "inf"},
        {"unknown option", {"--port", good.DevicePath(), "--colour"}, false, 2, "--colour"},
        {"language not known", {"--port", good.DevicePath(), "--lang", "fr"}, false, 2, "fr"},
        {"no port", {"--json"}, false, 2, "--port"},
        // Every case runs with --no-records: the sockets need the record.
        {"socket life without the record",
         {"--port", good.DevicePath(), "--socket-life", "5"},
         false,
         2,
         "--socket-life"},
        {"socket replaced without the record",
         {"--port", good.DevicePath(), "--socket-replaced", "5"},
         false,
         2,
         "--socket-replaced"},
        {"failed channels without the record",
         {"--port", good.DevicePath(), "--channels", "failed"},
         false,
         2,
         "--channels failed"},
        {"socket life negative",
         {"--port", good.DevicePath(), "--socket-life", "-3"},
         false,
         2,
         "-3"},
        {"records and no records",
         {"--port", good.DevicePath(), "--records", "/tmp", "--no-records"},
         false,
         2,
         "--no-records"},
        {"port missing",
         {"--port", "/dev/orvalen-no-such-port"},
         false,
         3,
         "/dev/orvalen-no-such-port"},
        {"interrupted",
         {"--port", endless.DevicePath(), "--channels", "1-2", "--burn-timeout", "0", "--json"},
         true,
         130,
         "interrupted"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("--no-records");
        RunnerProcess runner(args);
        if (c.interrupt) {
            int started = 0;
            ASSERT_TRUE(runner.WaitForLine(
                [&](const std::string& line) { return IsJobStart(line) && ++started == 2; },
                seconds(10)))
                << c.name;
            runner.Signal(SIGINT);
        }
        EXPECT_EQ(runner.Wait(seconds(30)), c.code) << c.name << ": " << runner.Stderr();
        EXPECT_NE(runner.Stderr().find(c.err), std::string::npos)
            << c.name << ": " << runner.Stderr();
    }
}

// Every channel at once against a controller that refuses one check with a code, fails
// one burn with status 2, stays silent to one channel's status query, starts one
// burn that never ends, and burns the rest. The record says what the JSON says.
TEST(Runner, JsonLinesOfTheFailureTable) {
    SimulatorProcess sim({"--burn-ms", "300", "--error", "check:5=6", "--verdict", "7=2",
                          "--silent", "status:12", "--error", "start:9=3", "--status-sequence",
                          "15=0"});
    const RecordsFolder records;
    const RunnerExit run = RunRunner(
        {"--port", sim.DevicePath(), "--json", "--records", records.path, "--burn-timeout", "2"});
    ASSERT_EQ(run.code, 1) << run.err;
    const std::vector<json> events = ParseLines(run.lines);
    ASSERT_GE(events.size(), 2u);

    const std::regex isoLocal(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    for (const json& event : events) {
        EXPECT_TRUE(std::regex_match(event.at("time").get<std::string>(), isoLocal)) << event;
    }
    const json& start = events.front();
    EXPECT_EQ(start.at("event"), "run_start");
    EXPECT_EQ(start.at("port"), sim.DevicePath());
    EXPECT_EQ(start.at("baud"), 115200);
    std::vector<int> all;
    for (int n = 1; n <= 24; ++n) {
        all.push_back(n);
    }
    EXPECT_EQ(start.at("channels").get<std::vector<int>>(), all);

    // Each channel: one job_start, then its job_end.
    std::map<int, int> started;
    for (const json& event : events) {
        if (event.at("event") == "job_start") {
            ++started[event.at("channel").get<int>()];
        } else if (event.at("event") == "job_end") {
            EXPECT_EQ(started[event.at("channel").get<int>()], 1) << event;
        }
    }
    EXPECT_EQ(started.size(), 24u);

    const struct {
        int channel;
        const char* outcome;
        const char* step;
        json code;
        json reason;
        json status;
    } expected[] = {
        {5, "refused", "channel_check", 6, "cmdError:Is Busy Now", nullptr},
        {7, "failed", "status", nullptr, nullptr, 2},
        {9, "refused", "channel_start", 3, "cmdError:Package Header Error", nullptr},
        {12, "no_answer", "status", nullptr, "Timeout...", nullptr},
        {15, "failed", "status", nullptr, "Burn timeout", 0},
        {1, "succeeded", "status", nullptr, nullptr, 1},
        {24, "succeeded", "status", nullptr, nullptr, 1},
    };
    const std::map<int, json> ends = JobEndsByChannel(events);
    ASSERT_EQ(ends.size(), 24u);
    for (const auto& e : expected) {
        const json& end = ends.at(e.channel);
        const std::string name = "channel " + std::to_string(e.channel) + ": " + end.dump();
        EXPECT_EQ(end.at("outcome"), e.outcome) << name;
        EXPECT_EQ(end.at("step"), e.step) << name;
        EXPECT_EQ(end.at("code"), e.code) << name;
        EXPECT_EQ(end.at("reason"), e.reason) << name;
        EXPECT_EQ(end.at("status"), e.status) << name;
        EXPECT_GE(end.at("duration_ms").get<int>(), 0) << name;
        if (std::string(e.step) == "status") {
            EXPECT_GE(end.at("polls").get<int>(), 1) << name;
        } else {
            EXPECT_EQ(end.at("polls"), 0) << name;
        }
    }
    int succeeded = 0;
    for (const auto& [channel, end] : ends) {
        succeeded += end.at("outcome") == "succeeded" ? 1 : 0;
    }
    EXPECT_EQ(succeeded, 19);

    const json& last = events.back();
    EXPECT_EQ(last.at("event"), "run_end");
    EXPECT_EQ(last.at("succeeded"), 19);
    EXPECT_EQ(last.at("failed"), 5);
    EXPECT_EQ(last.at("exit_code"), 1);
    EXPECT_GE(last.at("duration_ms").get<int>(), 300);
    ExpectRecordsMatch(records, ends, sim.DevicePath());
}

// SIGINT, or SIGHUP (an SSH session that drops), while every channel polls a burn that
// never ends: each job ends interrupted before its next exchange and writes its record
// so, the run still reports its end, and exits 130.
TEST(Runner, InterruptDuringPollingEndsEveryJobInterrupted) {
    for (const int signal : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGHUP");
        SimulatorProcess sim({"--status-sequence", "all=0"});
        const RecordsFolder records;
        RunnerProcess runner({"--port", sim.DevicePath(), "--json", "--records", records.path});
        int started = 0;
        ASSERT_TRUE(runner.WaitForLine(
            [&](const std::string& line) { return IsJobStart(line) && ++started == 24; },
            seconds(10)));
        for (int n = 1; n <= 24; ++n) {
            ASSERT_TRUE(
                WaitForFileText(sim.LogPath(), "STATUS ch=" + std::to_string(n) + " ", seconds(10)))
                << "channel " << n << " never polled";
        }
        runner.Signal(signal);
        // The record is complete by the time the run reports its end.
        ASSERT_TRUE(runner.WaitForLine(
            [](const std::string& line) { return line.find("\"run_end\"") != std::string::npos; },
            seconds(20)));
        const std::map<int, json> endsAtRunEnd = JobEndsByChannel(ParseLines(runner.Lines()));
        EXPECT_EQ(records.RowsByChannel().size(), 24u) << "rows on the disk at run_end";
        ASSERT_EQ(runner.Wait(seconds(20)), 130) << runner.Stderr();

        const std::vector<json> events = ParseLines(runner.Lines());
        const std::map<int, json> ends = JobEndsByChannel(events);
        ASSERT_EQ(ends.size(), 24u);
        EXPECT_EQ(endsAtRunEnd.size(), 24u);
        const auto summary = sim.Stop();
        for (const auto& [channel, end] : ends) {
            EXPECT_EQ(end.at("outcome"), "interrupted") << end;
            EXPECT_EQ(end.at("step"), "status") << end;
            // The stop found jobs in an exchange, waiting for the line and between polls:
            // each counts exactly the polls the controller received.
            const long seen =
                SimulatorProcess::Count(summary, "requests.status.ch" + std::to_string(channel));
            EXPECT_GE(seen, 1) << end;
            EXPECT_EQ(end.at("polls").get<long>(), seen) << end;
        }
        const json& last = events.back();
        EXPECT_EQ(last.at("event"), "run_end");
        EXPECT_EQ(last.at("exit_code"), 130);
        EXPECT_EQ(last.at("succeeded"), 0);
        EXPECT_EQ(last.at("failed"), 24);
        EXPECT_EQ(last.at("records_not_written"), 0);
        ExpectRecordsMatch(records, ends, sim.DevicePath());
    }
}

// run_end says how many records could not be written (absent without a record); a folder
// that cannot take them stops the run before its first burn, with exit 5 before 0 and 1
// (exit 4, rows lost at the end, is in runner_ends_test.cpp).
TEST(Runner, RecordsNotWrittenAreCountedAndAFolderThatCannotTakeThemExitsFive) {
    SimulatorProcess good({"--burn-ms", "100"});
    SimulatorProcess failing({"--burn-ms", "100", "--verdict", "2=2"});
    ScratchFolder scratch;
    // Nothing can be made below a regular file.
    const std::string blocked = (scratch.Path() / "in-the-way").string();
    std::ofstream(blocked) << "not a folder";
    const std::string writable = (scratch.Path() / "records").string();
    const struct {
        const char* name;
        std::string port;
        std::vector<std::string> records;
        int code;
        std::optional<int> notWritten;
    } cases[] = {
        {"all written", good.DevicePath(), {"--records", writable}, 0, 0},
        {"cannot be written, all would succeed",
         good.DevicePath(),
         {"--records", blocked + "/x"},
         5,
         0},
        {"cannot be written, one would fail",
         failing.DevicePath(),
         {"--records", blocked + "/x"},
         5,
         0},
        {"no record wanted", failing.DevicePath(), {"--no-records"}, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--port", c.port, "--channels", "1-3", "--json"};
        args.insert(args.end(), c.records.begin(), c.records.end());
        const RunnerExit run = RunRunner(args);
        EXPECT_EQ(run.code, c.code) << run.err;
        ASSERT_FALSE(run.lines.empty());
        const json end = json::parse(run.lines.back());
        EXPECT_EQ(end.at("event"), "run_end");
        EXPECT_EQ(end.at("exit_code"), c.code);
        if (c.notWritten) {
            EXPECT_EQ(end.at("records_not_written"), *c.notWritten);
        } else {
            EXPECT_FALSE(end.contains("records_not_written")) << end;
        }
    }
}

// The records folder removed while a run goes on (moved to a stick, a collector taking
// it): the row of the channel that ends later is written into a folder made again,
// header first.
TEST(Runner, RecordsFolderRemovedMidRunIsMadeAgainForTheLaterRows) {
    SimulatorProcess sim({"--burn-ms", "100", "--status-sequence", "2=0"});
    const RecordsFolder records;
    RunnerProcess runner({"--port", sim.DevicePath(), "--channels", "1-2", "--json",
                          "--burn-timeout", "3", "--records", records.path});
    ASSERT_TRUE(runner.WaitForLine(
        [](const std::string& line) {
            return line.find("\"job_end\"") != std::string::npos &&
                   line.find("\"channel\":1,") != std::string::npos;
        },
        seconds(20)));
    std::filesystem::remove_all(records.path + "/records");
    ASSERT_EQ(runner.Wait(seconds(30)), 1) << runner.Stderr();
    const json end = json::parse(runner.Lines().back());
    EXPECT_EQ(end.at("records_not_written"), 0);
    const auto rows = records.RowsByChannel();
    ASSERT_EQ(rows.count(2), 1u) << "the later channel's row";
    EXPECT_EQ(rows.at(2).at("outcome"), "failed");
    EXPECT_EQ(rows.at(2).at("reason"), "Burn timeout");
}

// --station names the station in the record in place of the computer's name.
TEST(Runner, StationNameGoesIntoTheRecord) {
    SimulatorProcess sim({"--burn-ms", "100"});
    const RecordsFolder records;
    const RunnerExit run = RunRunner({"--port", sim.DevicePath(), "--channels", "1-2", "--records",
                                      records.path, "--station", "LINE-3 east"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto rows = records.RowsByChannel();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& [channel, row] : rows) {
        EXPECT_EQ(row.at("station"), "LINE-3 east") << "channel " << channel;
    }
    EXPECT_EQ(RunRunner({"--port", sim.DevicePath(), "--station", ""}).code, 2);
}

// A line whose far side never reads (its buffer is full): every write ends at its
// time-out, each job ends as a serial failure at its first exchange, and the run goes
// on to its end instead of waiting for ever.
TEST(Runner, ALineThatIsNeverReadEndsEveryJobAsASerialFailure) {
    int controller = -1;
    int console = -1;
    ASSERT_EQ(::openpty(&controller, &console, nullptr, nullptr, nullptr), 0);
    char name[256] = {};
    ASSERT_EQ(::ttyname_r(console, name, sizeof name), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(console, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(console, TCSANOW, &raw), 0);
    // Fill the console-to-controller direction: nobody reads the controller's side.
    ASSERT_EQ(::fcntl(console, F_SETFL, ::fcntl(console, F_GETFL) | O_NONBLOCK), 0);
    // The pseudo-terminal moves written bytes on to the other side's buffer after the
    // write returns, which can make room again: fill to the last byte, and again, until
    // a pass a moment later finds no room at all.
    const std::string block(4096, 'U');
    std::size_t filled = 0;
    for (int pass = 0; pass < 100; ++pass) {
        std::size_t added = 0;
        for (const std::size_t size : {block.size(), std::size_t{1}}) {
            for (ssize_t put = 0; (put = ::write(console, block.data(), size)) > 0;) {
                added += static_cast<std::size_t>(put);
            }
            ASSERT_EQ(errno, EAGAIN);
        }
        filled += added;
        if (added == 0 && pass > 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(filled, 0u);

    const RecordsFolder records;
    const RunnerExit run = RunRunner(
        {"--port", name, "--json", "--records", records.path, "--channels", "1-3"}, seconds(60));
    ::close(console);
    ::close(controller);
    ASSERT_EQ(run.code, 1) << run.err;
    const std::vector<json> events = ParseLines(run.lines);
    const std::map<int, json> ends = JobEndsByChannel(events);
    ASSERT_EQ(ends.size(), 3u);
    for (const auto& [channel, end] : ends) {
        EXPECT_EQ(end.at("outcome"), "no_answer") << end;
        EXPECT_EQ(end.at("step"), "link_check") << end;
        EXPECT_EQ(end.at("reason"), "Serial port exception...") << end;
        EXPECT_EQ(end.at("polls"), 0) << end;
    }
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().at("event"), "run_end");
    EXPECT_EQ(events.back().at("failed"), 3);
    ExpectRecordsMatch(records, ends, name);
}

// --line-folder forwards the run's records and log before the end, and never changes the
// exit code: a root that is not there is not made, and says so on stderr.
TEST(Runner, LineFolderGetsTheRunsRecordsAndNeverChangesTheExitCode) {
    SimulatorProcess sim({"--burn-ms", "100"});
    ScratchFolder scratch;
    const std::string local = (scratch.Path() / "local").string();
    const std::filesystem::path line = scratch.Path() / "line";
    const std::filesystem::path copy = line / "LINE-3" / "records";

    const RunnerExit missing =
        RunRunner({"--port", sim.DevicePath(), "--channels", "1-2", "--records", local, "--station",
                   "LINE-3", "--line-folder", line.string()});
    EXPECT_EQ(missing.code, 0) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(line));
    EXPECT_NE(missing.err.find("line folder does not exist"), std::string::npos) << missing.err;

    std::filesystem::create_directory(line);
    const RunnerExit run =
        RunRunner({"--port", sim.DevicePath(), "--channels", "3", "--records", local, "--station",
                   "LINE-3", "--line-folder", line.string()});
    EXPECT_EQ(run.code, 0) << run.err;
    // The rows of both runs, the first run's having waited in the local folder.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(copy)) {
        ++files;
        const std::filesystem::path localFile =
            std::filesystem::path(local) / "records" / entry.path().filename();
        EXPECT_EQ(ReadWhole(entry.path()), ReadWhole(localFile)) << entry.path();
    }
    EXPECT_GE(files, 1u);
    for (const auto& entry : std::filesystem::directory_iterator(line / "LINE-3" / "logs")) {
        EXPECT_EQ(ReadWhole(entry.path()),
                  ReadWhole(std::filesystem::path(local) / "logs" / entry.path().filename()));
    }
}

// Not a terminal and no --json: one plain line per job end, then the summary line.
TEST(Runner, PlainLinesWhenStdoutIsAPipe) {
    SimulatorProcess sim({"--burn-ms", "100", "--error", "check:2=6"});
    const RunnerExit run = RunRunner(
        {"--port", sim.DevicePath(), "--no-records", "--channels", "1,2", "--lang", "en"});
    ASSERT_EQ(run.code, 1) << run.err;
    ASSERT_EQ(run.lines.size(), 3u);
    const std::string all = run.lines[0] + "\n" + run.lines[1];
    EXPECT_NE(all.find("channel 1: succeeded"), std::string::npos) << all;
    EXPECT_NE(all.find("channel 2: refused at channel_check, code 6, cmdError:Is Busy Now"),
              std::string::npos)
        << all;
    EXPECT_NE(run.lines[2].find("1 succeeded, 1 not succeeded"), std::string::npos) << run.lines[2];
    EXPECT_NE(run.lines[2].find("exit code 1"), std::string::npos) << run.lines[2];
}

// The words a person reads follow --lang; the outcome words stay the record's.
// A port that cannot be opened: a plain sentence for a person in the language asked,
// and in the JSON's run_end the serial layer's exact text (as the layer raises it for
// the same port here) with the kind of failure. A port is busy while this process holds
// its lock, as another runner would.
TEST(Runner, APortThatCannotBeOpenedIsOneSentenceAndTheExactTextInTheJson) {
    SimulatorProcess sim({});
    const int held = open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string missing = "/dev/orvalen-no-such-port";
    const std::string busy = sim.DevicePath();
    const struct {
        std::string port;
        const char* lang;
        std::string sentence;
        const char* kind;
    } cases[] = {
        {missing, "en", "Port " + missing + " does not exist", "no_such_port"},
        {missing, "zh", "端口 " + missing + " 不存在", "no_such_port"},
        {busy, "en", "Port " + busy + " is in use by another program", "busy"},
        {busy, "zh", "端口 " + busy + " 正被其他程序占用", "busy"},
    };
    for (const auto& c : cases) {
        std::string exact;
        try {
            serial::Serial port(c.port, 115200);
        } catch (const std::exception& error) {
            exact = error.what();
        }
        ASSERT_FALSE(exact.empty()) << c.port;
        const std::string what = c.port + " " + c.lang;
        for (const bool asJson : {false, true}) {
            std::vector<std::string> args = {"--port",     c.port, "--lang",      c.lang,
                                             "--channels", "1-3",  "--no-records"};
            if (asJson) {
                args.push_back("--json");
            }
            const RunnerExit run = RunRunner(args);
            EXPECT_EQ(run.code, 3) << what;
            EXPECT_EQ(run.err, "orvalen-run: " + c.sentence + "\n") << what;
            if (!asJson) {
                EXPECT_TRUE(run.lines.empty()) << what;
                continue;
            }
            ASSERT_EQ(run.lines.size(), 1u) << what;
            const json end = json::parse(run.lines[0]);
            EXPECT_EQ(end.at("event"), "run_end") << what;
            EXPECT_EQ(end.at("exit_code"), 3) << what;
            EXPECT_EQ(end.at("started"), 0) << what;
            EXPECT_EQ(end.at("failed"), 3) << what;
            EXPECT_EQ(end.at("port_error"),
                      json({{"port", c.port}, {"kind", c.kind}, {"text", exact}}))
                << what;
        }
    }
    close(held);
}

TEST(Runner, PlainLinesInChinese) {
    SimulatorProcess sim({"--burn-ms", "100", "--error", "check:2=6"});
    const RunnerExit run = RunRunner(
        {"--port", sim.DevicePath(), "--no-records", "--channels", "1,2", "--lang", "zh"});
    ASSERT_EQ(run.code, 1) << run.err;
    ASSERT_EQ(run.lines.size(), 3u);
    const std::string all = run.lines[0] + "\n" + run.lines[1];
    EXPECT_NE(all.find("通道 1: 成功"), std::string::npos) << all;
    EXPECT_NE(all.find("通道 2: 被拒绝, 步骤: 通道检查, 代码 6"), std::string::npos) << all;
    EXPECT_NE(all.find("(查询 0 次, "), std::string::npos) << all;
    EXPECT_NE(run.lines[2].find("1 成功, 1 未成功"), std::string::npos) << run.lines[2];
    EXPECT_NE(run.lines[2].find("退出码 1"), std::string::npos) << run.lines[2];
}

}  // namespace

namespace {

// A day file of an earlier run of the lot in the records folder: good succeeded rows
// of lot L1, and rows that are no good devices of it (a failure of L1, another lot's
// success, a success without a lot).
void WriteEarlierRows(const std::filesystem::path& folder, int good) {
    std::filesystem::create_directories(folder / "records");
    std::string text = kRecordFileStart;
    const auto row = [&](int number, const char* outcome, const char* lot) {
        text += CsvRow({std::to_string(number), "2026-12-01T09:00:00.000+08:00",
                        "2026-12-01T09:00:01.000+08:00", "1000", "S1", "COM3", "115200", "1",
                        outcome, "status", "", "", "1", "2", lot, "P", "O"});
    };
    for (int i = 0; i < good; ++i) {
        row(i + 1, "succeeded", "L1");
    }
    row(good + 1, "failed", "L1");
    row(good + 2, "succeeded", "L2");
    row(good + 3, "succeeded", "");
    std::ofstream(folder / "records" / "2026-12-01.csv", std::ios::binary) << text;
}

// The lot of each of today's rows, by channel (the earlier day's file is left out).
std::map<int, std::string> TodaysLots(const std::filesystem::path& folder) {
    std::map<int, std::string> lots;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "records")) {
        if (entry.path().extension() != ".csv" || entry.path().stem() == "2026-12-01") {
            continue;
        }
        const CsvParse parse = ParseCsv(ReadWhole(entry.path()));
        for (std::size_t i = 1; i < parse.rows.size(); ++i) {
            const auto& fields = parse.rows[i];
            EXPECT_EQ(fields.size(), 17u);
            if (fields.size() == 17) {
                lots[std::stoi(fields[7])] = fields[14] + "|" + fields[15] + "|" + fields[16];
            }
        }
    }
    return lots;
}

}  // namespace

// --quantity: the lot's good devices already in the records folder are counted, and at
// most the rest of the channels start, the lowest first; none left ends with 6.
TEST(Runner, TheLotsQuantityCapsTheChannelsStarted) {
    SimulatorProcess sim({"--burn-ms", "100"});
    const struct {
        const char* name;
        int goodBefore;
        const char* quantity;
        std::vector<int> started;
        std::vector<int> notStarted;
        int code;
        const char* err;  // in stderr
    } cases[] = {
        {"none remaining", 5, "5", {}, {2, 3, 5, 9}, 6, "Lot L1 complete: 5 of 5 good"},
        {"past the quantity", 7, "5", {}, {2, 3, 5, 9}, 6, "Lot L1 complete: 7 of 5 good"},
        {"one remaining", 4, "5", {2}, {3, 5, 9}, 0, "1 channel(s) started, 3 not started"},
        {"fewer than the channels",
         1998,
         "2000",
         {2, 3},
         {5, 9},
         0,
         "lot L1: 1,998 of 2,000 good; 2 channel(s) started, 2 not started"},
        {"more than the channels", 0, "5", {2, 3, 5, 9}, {}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RecordsFolder records;
        WriteEarlierRows(records.path, c.goodBefore);
        const RunnerExit run =
            RunRunner({"--port", sim.DevicePath(), "--channels", "2,3,5,9", "--records",
                       records.path, "--json", "--lang", "en", "--lot", "L1", "--product", "P-9",
                       "--operator", "Wang", "--quantity", c.quantity});
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        const std::vector<json> events = ParseLines(run.lines);
        const std::vector<json> starts = EventsNamed(events, "run_start");
        ASSERT_EQ(starts.size(), 1u) << run.err;
        const json& start = starts[0];
        EXPECT_EQ(start.at("lot"), "L1");
        EXPECT_EQ(start.at("product"), "P-9");
        EXPECT_EQ(start.at("operator"), "Wang");
        EXPECT_EQ(start.at("quantity").dump(), c.quantity);
        EXPECT_EQ(start.at("good_before"), c.goodBefore);
        EXPECT_EQ(start.at("channels").get<std::vector<int>>(), c.started);
        std::vector<int> notStarted;
        for (const json& channel : start.at("not_started")) {
            EXPECT_EQ(channel.at("reason"), "quantity") << channel;
            notStarted.push_back(channel.at("channel").get<int>());
        }
        EXPECT_EQ(notStarted, c.notStarted);
        std::map<int, std::string> expectedLots;
        for (int channel : c.started) {
            expectedLots[channel] = "L1|P-9|Wang";
        }
        EXPECT_EQ(TodaysLots(records.path), expectedLots) << "the run's rows carry the job";
        EXPECT_EQ(EventsNamed(events, "job_start").size(), c.started.size());
        const json end = EventsNamed(events, "run_end").at(0);
        EXPECT_EQ(end.at("exit_code"), c.code);
        EXPECT_EQ(end.value("lot_complete", false), c.code == 6) << end;
    }
}

TEST(Runner, BadJobTextsAndQuantitiesAreUsageErrors) {
    SimulatorProcess sim({"--burn-ms", "100"});
    const RecordsFolder records;
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* err;  // in stderr
    } cases[] = {
        {"a newline in the lot", {"--lot", "L1\nL2"}, "control character"},
        {"a scanner's CR in the operator", {"--operator", "Wang\r"}, "control character"},
        {"a tab in the product", {"--product", "P\t9"}, "control character"},
        {"65 characters", {"--lot", std::string(65, 'x')}, "longer than 64 characters"},
        {"invalid UTF-8", {"--product", "P\xC3("}, "not valid UTF-8"},
        {"quantity 0", {"--lot", "L1", "--quantity", "0"}, "--quantity"},
        {"quantity negative", {"--lot", "L1", "--quantity", "-3"}, "--quantity"},
        {"quantity not whole", {"--lot", "L1", "--quantity", "2.5"}, "--quantity"},
        {"quantity without a lot", {"--quantity", "5"}, "--lot"},
        {"quantity with an empty lot", {"--lot", "", "--quantity", "5"}, "--lot"},
        {"quantity without a record",
         {"--lot", "L1", "--quantity", "5", "--no-records"},
         "--no-records"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--port", sim.DevicePath(), "--channels",
                                         "1",      "--lang",         "en"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (std::find(args.begin(), args.end(), "--no-records") == args.end()) {
            args.insert(args.end(), {"--records", records.path});
        }
        const RunnerExit run = RunRunner(args);
        EXPECT_EQ(run.code, 2) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << c.name << ": " << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(records.path) / "records"))
        << "nothing was started or written";
    // 64 characters of Chinese are one job text.
    std::string longest;
    for (int i = 0; i < 64; ++i) {
        longest += "批";
    }
    const RunnerExit fine = RunRunner({"--port", sim.DevicePath(), "--channels", "1", "--records",
                                       records.path, "--lot", longest, "--operator", "张, \"三\""});
    EXPECT_EQ(fine.code, 0) << fine.err;
}
