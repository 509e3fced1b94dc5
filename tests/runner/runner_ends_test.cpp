// How a run of orvalen-run ends on the floor: a terminal that goes away under an
// interactive shell, signals repeated or deliberate, a records folder that cannot take
// the rows (nothing may be burned then), and a folder whose lock another writer holds
// past the end (the end says what is on the disk, and it stays so).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "records/record_files.h"
#include "runner_process.h"
#include "simulator_process.h"
#include "tests/runner/record_rows.h"
#include "tests/support/poll_until.h"
#include "tests/support/scratch_folder.h"

namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<json> ParseLines(const std::vector<std::string>& lines) {
    std::vector<json> events;
    for (const std::string& line : lines) {
        events.push_back(json::parse(line));
    }
    return events;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1) {
        lines.push_back(text.substr(from, at - from));
    }
    return lines;
}

// The outcome word of every row of the folder's day files, by channel.
std::map<int, std::string> OutcomesByChannel(const std::filesystem::path& folder) {
    std::map<int, std::string> outcomes;
    for (auto& [channel, row] : RecordRowsByChannel(folder)) {
        outcomes[channel] = row["outcome"];
    }
    return outcomes;
}

long StartsSeen(const std::map<std::string, std::string>& summary) {
    long starts = 0;
    for (const auto& [key, value] : summary) {
        if (key.rfind("requests.start", 0) == 0) {
            starts += std::stol(value);
        }
    }
    return starts;
}

bool FileHas(const std::filesystem::path& path, const std::string& text) {
    return ReadWhole(path).find(text) != std::string::npos;
}

// Every channel of the run has sent its first status poll.
void WaitUntilEveryChannelPolls(const SimulatorProcess& sim, int channels) {
    for (int n = 1; n <= channels; ++n) {
        ASSERT_TRUE(PollUntil(
            seconds(15),
            [&] { return FileHas(sim.LogPath(), "STATUS ch=" + std::to_string(n) + " "); }))
            << "channel " << n << " never polled";
    }
}

// An interactive bash on a pseudo-terminal, as an operator's SSH session or terminal
// window runs it; this process adopts what the shell leaves behind, so that the exit
// code of a job that outlives the shell can be read.
class TerminalSession {
  public:
    TerminalSession() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        shell = ::forkpty(&master, nullptr, nullptr, nullptr);
        if (shell == 0) {
            ::setenv("PS1", "$ ", 1);
            ::execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", nullptr);
            ::_exit(127);
        }
    }
    ~TerminalSession() {
        if (master >= 0) {
            ::close(master);
        }
        if (shell > 0) {
            ::kill(shell, SIGKILL);
            ::waitpid(shell, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    bool Started() const { return shell > 0 && master >= 0; }
    void Type(const std::string& line) const {
        [[maybe_unused]] const ssize_t written = ::write(master, line.data(), line.size());
    }
    // Reads what the terminal shows so far (the shell's echo and prompts), so that it
    // never waits on a full terminal.
    void Drain() const {
        char buffer[4096];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
    }
    void SetNonBlocking() const {
        const int flags = ::fcntl(master, F_GETFL);
        ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    }
    // The terminal goes away: an SSH session dropped, a terminal window closed.
    void Close() {
        ::close(master);
        master = -1;
    }

    // Reaps adopted processes until one other than the shell has exited; its exit code,
    // or -1 when none within bound.
    int WaitForOrphanExit(std::chrono::milliseconds bound) {
        int code = -1;
        PollUntil(bound, [&] {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid <= 0) {
                return false;
            }
            if (pid == shell) {
                shell = -1;
                return false;
            }
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        });
        return code;
    }

  private:
    int master = -1;
    pid_t shell = -1;
};

// The terminal of an interactive shell closes while every channel polls a burn that never
// ends: the shell resends its SIGHUP to the job and the kernel sends one to the foreground
// group, two within a millisecond. That is one request: every job ends interrupted, each
// has its row on the disk, the run reports its end and exits 130.
TEST(RunEnds, TerminalClosedUnderAnInteractiveShell) {
    SimulatorProcess sim({"--status-sequence", "all=0"});
    ScratchFolder scratch;
    const std::filesystem::path records = scratch.Path() / "records-folder";
    const std::filesystem::path out = scratch.Path() / "out.jsonl";
    const std::filesystem::path err = scratch.Path() / "err.txt";
    TerminalSession terminal;
    ASSERT_TRUE(terminal.Started());
    terminal.SetNonBlocking();
    terminal.Type(std::string(ORVALEN_RUN_PATH) + " --port " + sim.DevicePath() +
                  " --json --records " + records.string() + " > " + out.string() + " 2> " +
                  err.string() + "\n");
    ASSERT_TRUE(PollUntil(seconds(20), [&] {
        terminal.Drain();
        int starts = 0;
        for (const std::string& line : SplitLines(ReadWhole(out))) {
            starts += line.find("\"job_start\"") != std::string::npos ? 1 : 0;
        }
        return starts == 24;
    })) << ReadWhole(err);
    WaitUntilEveryChannelPolls(sim, 24);

    terminal.Close();
    const int code = terminal.WaitForOrphanExit(seconds(40));
    EXPECT_TRUE(code == 129 || code == 130) << code << "\n" << ReadWhole(err);
    EXPECT_EQ(ReadWhole(err).find("exiting at once"), std::string::npos) << ReadWhole(err);

    const std::vector<json> events = ParseLines(SplitLines(ReadWhole(out)));
    ASSERT_FALSE(events.empty());
    int jobEnds = 0;
    for (const json& event : events) {
        if (event.at("event") == "job_end") {
            ++jobEnds;
            EXPECT_EQ(event.at("outcome"), "interrupted") << event;
        }
    }
    EXPECT_EQ(jobEnds, 24);
    const json& last = events.back();
    EXPECT_EQ(last.at("event"), "run_end");
    EXPECT_EQ(last.at("exit_code"), code);
    EXPECT_EQ(last.at("records_not_written"), 0);
    const auto rows = OutcomesByChannel(records);
    EXPECT_EQ(rows.size(), 24u) << "the day file's rows";
    for (const auto& [channel, outcome] : rows) {
        EXPECT_EQ(outcome, "interrupted") << "channel " << channel;
    }
}

// Signals sent by kill while two channels poll a burn that never ends: repeated ones are
// one request, and only a deliberate second interrupt (after the first was reported, and a
// second after it) exits at once, after putting the rows already made on the disk. Another
// writer holds the folder's lock meanwhile, so that the run is still ending when the
// second signal comes; it lets go just after.
TEST(RunEnds, SignalsAreClassifiedNotCounted) {
    const struct {
        const char* name;
        int first;
        int second;
        bool waitForReport;  // the second comes after the first was reported, > 1 s later
        bool atOnce;
    } cases[] = {
        {"hang-up twice at once", SIGHUP, SIGHUP, false, false},
        {"hang-up, then again after the report", SIGHUP, SIGHUP, true, false},
        {"termination request twice at once", SIGTERM, SIGTERM, false, false},
        {"interrupt, then termination at once", SIGINT, SIGTERM, false, false},
        {"interrupt, then a deliberate second", SIGINT, SIGINT, true, true},
        {"termination, then a deliberate second", SIGTERM, SIGTERM, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Channel 1 ends at once (its row is on the disk before the interrupt); 2 and 3
        // poll until they are stopped.
        SimulatorProcess sim(
            {"--burn-ms", "50", "--status-sequence", "2=0", "--status-sequence", "3=0"});
        ScratchFolder scratch;
        RunnerProcess runner({"--port", sim.DevicePath(), "--json", "--channels", "1-3", "--lang",
                              "en", "--records", scratch.Path().string()});
        ASSERT_TRUE(PollUntil(seconds(20), [&] {
            return OutcomesByChannel(scratch.Path()).count(1) == 1;
        })) << runner.Stderr();
        ASSERT_TRUE(PollUntil(seconds(10), [&] {
            return FileHas(sim.LogPath(), "STATUS ch=2 ") && FileHas(sim.LogPath(), "STATUS ch=3 ");
        }));
        std::unique_ptr<RecordLock> heldLock;
        ASSERT_EQ(PlatformRecordFiles()->Lock(scratch.Path() / "records" / "records.lock",
                                              seconds(5), heldLock),
                  "");
        runner.Signal(SIGSTOP);
        runner.Signal(c.first);
        if (c.waitForReport) {
            runner.Signal(SIGCONT);
            ASSERT_TRUE(PollUntil(seconds(10), [&] {
                return runner.Stderr().find("interrupted: stopping") != std::string::npos;
            })) << runner.Stderr();
            // Past the window in which a signal of the same request is not a new one.
            std::this_thread::sleep_for(milliseconds(1100));
            runner.Signal(SIGSTOP);
        }
        runner.Signal(c.second);
        runner.Signal(SIGCONT);
        // The run's end (or the exit at once) waits for the lock now.
        std::this_thread::sleep_for(milliseconds(200));
        heldLock.reset();
        EXPECT_EQ(runner.Wait(seconds(30)), 130) << runner.Stderr();
        const bool exitedAtOnce =
            runner.Stderr().find("interrupted again: exiting at once") != std::string::npos;
        EXPECT_EQ(exitedAtOnce, c.atOnce) << runner.Stderr();
        const bool runEnded = !runner.Lines().empty() &&
                              runner.Lines().back().find("\"run_end\"") != std::string::npos;
        // Exiting at once, the run's own end may still finish while the rows made are put
        // on the disk (both wait for the same lock): it may or may not have been printed.
        if (!c.atOnce) {
            EXPECT_TRUE(runEnded);
        }
        std::size_t jobEnds = 0;
        for (const std::string& line : runner.Lines()) {
            jobEnds += line.find("\"job_end\"") != std::string::npos ? 1 : 0;
        }
        // Every row made is on the disk, the exit at once too.
        const auto rows = OutcomesByChannel(scratch.Path());
        EXPECT_EQ(rows.size(), jobEnds);
        EXPECT_EQ(rows.size(), 3u);
        ASSERT_EQ(rows.count(1), 1u);
        EXPECT_EQ(rows.at(1), "succeeded");
    }
}

// A records folder that cannot take the rows: the runner starts nothing (the controller
// sees no CHANNEL_START), says why in one line and exits 5, run_end carrying
// "started": 0. --no-records still burns.
TEST(RunEnds, NothingIsBurnedThatCannotBeRecorded) {
    ScratchFolder scratch;
    std::filesystem::permissions(scratch.Path(), std::filesystem::perms(0755));
    const std::filesystem::path inTheWay = scratch.Path() / "in-the-way";
    std::ofstream(inTheWay) << "not a folder";
    // Read-only for anyone but root: an unprivileged runner may not make a folder in it.
    // Root is refused nothing, so as root the runner runs as nobody; any other user is
    // refused already.
    const std::filesystem::path readOnly = scratch.Path() / "read-only";
    std::filesystem::create_directory(readOnly);
    std::filesystem::permissions(readOnly, std::filesystem::perms(0555));
    // Another writer holds the lock of this one for the whole run.
    const std::filesystem::path locked = scratch.Path() / "locked";
    std::filesystem::create_directories(locked / "records");
    std::unique_ptr<RecordLock> heldLock;
    ASSERT_EQ(
        PlatformRecordFiles()->Lock(locked / "records" / "records.lock", seconds(1), heldLock), "");
    const std::vector<std::string> unprivileged =
        ::geteuid() == 0 ? std::vector<std::string>{"/usr/bin/setpriv", "--reuid=65534",
                                                    "--regid=65534", "--clear-groups"}
                         : std::vector<std::string>{};

    const struct {
        const char* name;
        std::vector<std::string> records;
        std::vector<std::string> launcher;
        int code;
        const char* says;  // in the one line on stderr
    } cases[] = {
        {"a plain file in the way", {"--records", inTheWay.string()}, {}, 5, "in-the-way"},
        {"the parent missing (a share not mounted)",
         {"--records", (scratch.Path() / "not-mounted" / "records").string()},
         {},
         5,
         "not-mounted"},
        {"no permission",
         {"--records", (readOnly / "records").string()},
         unprivileged,
         5,
         "read-only"},
        {"its lock held past the bound", {"--records", locked.string()}, {}, 5, "records.lock"},
        {"no record wanted", {"--no-records"}, {}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatorProcess sim({"--burn-ms", "50"});
        // The unprivileged runner opens the controller's line too.
        ::chmod(sim.DevicePath().c_str(), 0666);
        std::vector<std::string> args = {"--port", sim.DevicePath(), "--channels", "1-3",
                                         "--json", "--lang",         "en"};
        args.insert(args.end(), c.records.begin(), c.records.end());
        const RunnerExit run = RunRunner(args, seconds(60), c.launcher);
        EXPECT_EQ(run.code, c.code) << run.err;
        const auto summary = sim.Stop();
        EXPECT_EQ(StartsSeen(summary), c.code == 0 ? 3 : 0);
        ASSERT_FALSE(run.lines.empty()) << run.err;
        const json end = json::parse(run.lines.back());
        EXPECT_EQ(end.at("event"), "run_end");
        EXPECT_EQ(end.at("exit_code"), c.code);
        EXPECT_EQ(end.at("started"), c.code == 0 ? 3 : 0);
        if (c.says != nullptr) {
            EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("nothing started"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.Path() / "not-mounted"))
        << "a --records folder's parent is never made";
}

// Another writer takes the folder's lock after the check and holds it past the run's end,
// then lets it go: run_end's records_not_written is what is missing from the disk, and
// it stays the truth after the lock is free (the rows were abandoned, not left to a
// writer that finishes them later).
TEST(RunEnds, LockHeldPastTheEndThenReleased) {
    SimulatorProcess sim({"--burn-ms", "300"});
    ScratchFolder scratch;
    RunnerProcess runner({"--port", sim.DevicePath(), "--json", "--channels", "1-2", "--lang", "en",
                          "--records", scratch.Path().string()});
    ASSERT_TRUE(runner.WaitForLine(
        [](const std::string& line) { return line.find("\"job_start\"") != std::string::npos; },
        seconds(20)));
    std::unique_ptr<RecordLock> heldLock;
    ASSERT_EQ(PlatformRecordFiles()->Lock(scratch.Path() / "records" / "records.lock", seconds(5),
                                          heldLock),
              "");
    ASSERT_TRUE(runner.WaitForLine(
        [](const std::string& line) { return line.find("\"run_end\"") != std::string::npos; },
        seconds(40)));
    heldLock.reset();
    const int code = runner.Wait(seconds(20));
    const json end = json::parse(runner.Lines().back());
    ASSERT_EQ(end.at("event"), "run_end");
    EXPECT_EQ(end.at("records_not_written"), 2);
    EXPECT_EQ(code, 4) << runner.Stderr();
    EXPECT_EQ(runner.Stderr().find("written again"), std::string::npos) << runner.Stderr();
    EXPECT_EQ(OutcomesByChannel(scratch.Path()).size(), 0u);
}

}  // namespace
