/*
 * Runs channel burn jobs against a simulated controller and checks what the operator would see,
 * what the job reports, and which request frames reached the line. The job tests mark a channel
 * pending and call RunChannelJob on the test's own thread; the dispatch tests go through
 * RequestChannel and RequestAllChannels, which start worker threads and so need WaitForWorkers or
 * polling before anything is compared. Expected and recorded events are compared as text made by
 * the Describe helpers, while frames read from the simulator's log show order and fairness. The
 * last tests use no host at all and drive the flag arrays and the outcome and step words directly.
 * Channel indexes count from 0, but notes, simulator options and summary keys use the number,
 * which is index plus one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channels/channel_dispatch.h"
#include "channels/channel_job.h"
#include "recording_host.h"
#include "serial/serial.h"
#include "simulator_process.h"
#include "tests/support/poll_until.h"

namespace {

using namespace std::chrono_literals;
using Summary = std::map<std::string, std::string>;

// Colour values with red in the lowest byte and green in the next: 57600 is 225 * 256, so it is a
// green of 225 with no red or blue.
constexpr unsigned long kRed = 255;
constexpr unsigned long kGreen = 57600;

// A host whose link talks to a simulator over a pseudo-terminal, with the port panel's
// time-outs.
class SimulatedStation {
  public:
    // Members are built in declaration order, host, simulator, port, whatever the order of this
    // list. The port opens the path the simulator reports, so simulator has to stay declared
    // before port.
    explicit SimulatedStation(const std::vector<std::string>& options)
        : simulator(options),
          port(simulator.DevicePath(), 115200, serial::TimeoutSettings{1, 100, 0, 0, 0}) {
        // The link is rebound under exchangeLock, the lock that exchanges run under, so no
        // exchange can see a half-changed port. The guard ends with the constructor body, before a
        // test starts a job.
        ExchangeGuard hold(host.link.exchangeLock);
        host.link.Rebind(&port, host.NoteCallback());
    }
    // Waits before any member is destroyed, because a running worker still uses the host, the port
    // and the simulator. A test whose burns never end must stop the workers or the link itself, or
    // this wait runs to its limit.
    ~SimulatedStation() { host.WaitForWorkers(10s); }

    // Declared first and therefore destroyed last: the port and the simulator go away while the
    // host, whose link was bound to that port, still exists.
    RecordingHost host;
    SimulatorProcess simulator;
    serial::Serial port;
};

// This and the next three functions build expected events in the form the host records, so that a
// test can list a whole job as one sequence.
HostEvent Enable(int i) {
    return {HostEvent::Enable, i};
}
HostEvent Disable(int i) {
    return {HostEvent::Disable, i};
}
HostEvent State(int i, ChannelState s) {
    return {HostEvent::State, i, s};
}
// A note belongs to no channel, hence index -1 and state -1. Tests that look at EventsOf(i)
// therefore find a state directly before the final Enable, although the job wrote a note between
// the two.
HostEvent Note(const std::string& text, unsigned long colour) {
    return {HostEvent::Note, -1, -1, text, colour};
}

// The request frames the simulator received, in order, as "41 54 ..." hex texts.
std::vector<std::string> ReceivedFrames(const std::string& logPath) {
    std::vector<std::string> frames;
    std::ifstream log(logPath);
    std::string line;
    while (std::getline(log, line)) {
        const auto rx = line.find(" RX ");
        const auto bar = line.find(" | ");
        if (rx != std::string::npos && bar != std::string::npos) {
            // The 4 is the length of " RX ". In "x RX 41 54 | y" rx is 1 and bar is 10, so 5
            // characters are taken from position 5: "41 54".
            frames.push_back(line.substr(rx + 4, bar - rx - 4));
        }
    }
    return frames;
}

// Builds the expected frame with the program's own MakePackage and SerializePackage and prints it
// the way ReceivedFrames returns it, so the two can be compared as plain strings. A change to the
// log's spacing or letter case would break every such comparison.
std::string FrameHex(std::uint8_t command, std::uint8_t channelIndex) {
    const std::uint8_t payload[2] = {channelIndex, 0};
    std::string text;
    // Room for a space, two hex digits and the terminating zero, which is the longest text one
    // byte produces.
    char digits[4];
    for (std::uint8_t byte : SerializePackage(MakePackage(command, payload))) {
        // The separator goes before each byte except the first, so the text has no leading or
        // trailing space and byte n starts at character 3 * n. The fixed position 15 used below
        // relies on this.
        std::snprintf(digits, sizeof(digits), "%s%02X", text.empty() ? "" : " ", byte);
        text += digits;
    }
    return text;
}

// The longest run of requests one channel made back to back while at least
// `othersPolling` other channels were polling (had status queries before the run and
// after it), as "channel index N: K requests from frame F"; runs of up to `allowed`
// requests are not reported. A link check names no channel and breaks every run.
struct LongRun {
    int length = 0;
    std::string where;
};

// Works in two passes: the first gives each frame an owner and notes where each channel's status
// queries begin and end, the second cuts the owners into runs and tests each against those spans.
// The spans must be complete first, because a run is judged by polls that come after it.
LongRun LongestRunWhileOthersPoll(const std::vector<std::string>& frames, int allowed,
                                  int othersPolling) {
    const std::string linkCheck = FrameHex(CMD_LINK_CHECK, 0);
    std::vector<int> owner;  // channel index of each request, -1 for a link check
    // Positions in the frame list of each channel's first and last status query; -1 means the
    // channel never polled and cannot count as waiting.
    std::vector<int> firstPoll(kChannelCount, -1);
    std::vector<int> lastPoll(kChannelCount, -1);
    for (const std::string& frame : frames) {
        // The position of this frame, taken before its owner is appended.
        const int at = static_cast<int>(owner.size());
        // A link check is recognised by the whole frame, since its channel byte is 0 and would
        // otherwise be credited to channel index 0. In other frames characters 15 and 16 are the
        // sixth byte, the channel index in hex: "17" gives 23.
        const int channel = frame == linkCheck ? -1 : std::stoi(frame.substr(15, 2), nullptr, 16);
        owner.push_back(channel);
        // The range test protects the two arrays from an index outside the grid, and comparing the
        // whole frame leaves out channel checks and starts, which are not polls.
        if (channel >= 0 && channel < kChannelCount &&
            frame == FrameHex(CMD_STATUS_QUERY, static_cast<std::uint8_t>(channel))) {
            if (firstPoll[channel] < 0) {
                firstPoll[channel] = at;
            }
            lastPoll[channel] = at;
        }
    }
    LongRun longest;
    // There is no step in the loop header, because start jumps past the run just measured. Owners
    // 3, 3, 3, 5 give a run of 3 at start 0, then a run of 1 at start 3.
    for (int start = 0; start < static_cast<int>(owner.size());) {
        int end = start;
        while (end + 1 < static_cast<int>(owner.size()) && owner[end + 1] == owner[start]) {
            ++end;
        }
        const int length = end - start + 1;
        // A run of link checks has owner -1 and is passed over. The comparison with longest is
        // strict, so of two equally long runs the earlier one is reported.
        if (owner[start] >= 0 && length > allowed && length > longest.length) {
            int polling = 0;
            for (int other = 0; other < kChannelCount; ++other) {
                // Adds 1 for another channel whose polling encloses the run. For a run over frames
                // 10 to 12, a channel polling from frame 7 to frame 15 counts, while one whose
                // first poll is frame 11 or whose last is frame 9 does not.
                polling += other != owner[start] && firstPoll[other] >= 0 &&
                           firstPoll[other] < start && lastPoll[other] > end;
            }
            // longest changes only here, so a longer run with too few channels polling around it
            // does not hide a shorter one that qualifies.
            if (polling >= othersPolling) {
                longest = {length, "channel index " + std::to_string(owner[start]) + ": " +
                                       std::to_string(length) + " requests from frame " +
                                       std::to_string(start)};
            }
        }
        start = end + 1;
    }
    return longest;
}

// A job's report in one line: outcome, step, code, reason, status, polls.
std::string Describe(const JobResult& r) {
    return std::string(OutcomeWord(r.outcome)) + " " + StepWord(r.step) +
           " code=" + (r.code ? std::to_string(*r.code) : "-") + " reason=[" + r.reason +
           "] status=" + (r.status ? std::to_string(*r.status) : "-") +
           " polls=" + std::to_string(r.polls);
}

// Turning lists into text lets one comparison cover length, order and content, and a failure
// prints readable lines.
std::vector<std::string> Describe(const std::vector<JobResult>& results) {
    std::vector<std::string> out;
    for (const JobResult& r : results) {
        out.push_back(Describe(r));
    }
    return out;
}

std::vector<std::string> Describe(const std::vector<HostEvent>& events) {
    std::vector<std::string> out;
    for (const HostEvent& e : events) {
        out.push_back(e.Describe());
    }
    return out;
}

// The scripted statuses 0, 0, 0, 1 mean three polls that find the channel busy and a fourth that
// finds it done. The busy state is still expected only once, so repeated busy answers must not be
// shown again.
TEST(ChannelJobTest, CleanBurnShowsEveryStateAndTheGreenVerdict) {
    SimulatedStation station({"--status-sequence", "7=0,0,0,1"});
    // Only the pending flag is set; RunChannelJob finds the channel by that flag and does the
    // whole job on this thread, so the events are complete when it returns.
    station.host.MarkChannelPending(6);
    EXPECT_EQ(RunChannelJob(station.host), 0);

    EXPECT_EQ(Describe(station.host.Events()),
              Describe({Disable(6), State(6, CHANNEL_UNKNOWN), State(6, CHANNEL_CONNECTED),
                        State(6, CHANNEL_BUSY), State(6, CHANNEL_SUCCEEDED),
                        Note("通道 7 烧录成功", kGreen), Enable(6)}));
    const std::vector<JobResult> results = station.host.Results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].channelIndex, 6);
    EXPECT_EQ(Describe(results[0]), "succeeded status code=- reason=[] status=1 polls=4");
    EXPECT_LE(results[0].started, results[0].ended);
    EXPECT_GE(results[0].duration.count(), 0);
    const Summary summary = station.simulator.Stop();
    // The controller's own count must agree with polls=4 in the report, which shows that the job
    // counts queries really sent.
    EXPECT_EQ(SimulatorProcess::Count(summary, "requests.status.ch7"), 4);
    EXPECT_EQ(SimulatorProcess::Count(summary, "requests.link"), 1);
    EXPECT_EQ(SimulatorProcess::Count(summary, "requests.check.ch7"), 1);
    EXPECT_EQ(SimulatorProcess::Count(summary, "requests.start.ch7"), 1);
}

// Each row makes one step of the job fail in the simulator and gives the full event list and
// report for it. The state shown depends on the step: a failed link or channel check ends in
// CHANNEL_DISCONNECTED, a failed start or burn in CHANNEL_FAILED. In all rows the button is
// disabled first and enabled last, so a failure must not leave it disabled.
TEST(ChannelJobTest, EachFailingStepShowsItsStateLinesAndReason) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // The 0-based index, while the options above name the channel by number: "check:5=6" goes
        // with index 4 and "status:12" with index 11.
        int channelIndex;
        std::vector<HostEvent> expected;
        std::string result;
    };
    // A few expectations are easy to take for slips. The verdict line of a failed burn is in
    // kGreen like that of a good one, and kRed is for error lines. An unanswered status query
    // gives two red lines, the link's bare "Timeout..." and then the job's own with the channel
    // number. That query still counts as a poll, so polls is 1 with no status. A refusal with code
    // 0 remains a refusal, even though its reason text is "cmdError:Succeed".
    const Case cases[] = {
        {"channel check refused with code 6",
         {"--error", "check:5=6"},
         4,
         {Disable(4), State(4, CHANNEL_UNKNOWN), State(4, CHANNEL_DISCONNECTED),
          Note("(短线)通道 5 失败:cmdError:Is Busy Now", kRed), Enable(4)},
         "refused channel_check code=6 reason=[cmdError:Is Busy Now] status=- polls=0"},
        {"start refused",
         {"--error", "start:3=9"},
         2,
         {Disable(2), State(2, CHANNEL_UNKNOWN), State(2, CHANNEL_CONNECTED),
          State(2, CHANNEL_FAILED),
          Note("启动通道 3 失败:cmdError:Disconnect Controller(NG)", kRed), Enable(2)},
         "refused channel_start code=9 reason=[cmdError:Disconnect Controller(NG)] status=- "
         "polls=0"},
        {"status 2",
         {"--status-sequence", "7=0,2"},
         6,
         {Disable(6), State(6, CHANNEL_UNKNOWN), State(6, CHANNEL_CONNECTED),
          State(6, CHANNEL_BUSY), State(6, CHANNEL_FAILED), Note("通道 7 烧录失败", kGreen),
          Enable(6)},
         "failed status code=- reason=[] status=2 polls=2"},
        {"status query unanswered",
         {"--silent", "status:12"},
         11,
         {Disable(11), State(11, CHANNEL_UNKNOWN), State(11, CHANNEL_CONNECTED),
          State(11, CHANNEL_BUSY), Note("Timeout...", kRed),
          Note("通道 12 状态异常:Timeout...", kRed), State(11, CHANNEL_FAILED),
          Note("通道 12 烧录失败", kGreen), Enable(11)},
         "no_answer status code=- reason=[Timeout...] status=- polls=1"},
        {"link check refused",
         {"--error", "link:all=0"},
         0,
         {Disable(0), State(0, CHANNEL_UNKNOWN), State(0, CHANNEL_DISCONNECTED),
          Note("串口没有链接....", kRed), Enable(0)},
         "refused link_check code=0 reason=[cmdError:Succeed] status=- polls=0"},
        {"reply not beginning with A,T",
         {"--stray", "3=00"},
         2,
         {Disable(2), State(2, CHANNEL_UNKNOWN), State(2, CHANNEL_DISCONNECTED),
          Note("(短线)通道 3 失败:Package Header Error", kRed), Enable(2)},
         "no_answer channel_check code=- reason=[Package Header Error] status=- polls=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new station per row, so that neither recorded events nor the simulator's script carry
        // over from the row before.
        SimulatedStation station(c.options);
        station.host.MarkChannelPending(c.channelIndex);
        // The return value says that a pending channel was taken, not that the burn went well, so
        // it is 0 for these failures too.
        EXPECT_EQ(RunChannelJob(station.host), 0);
        EXPECT_EQ(Describe(station.host.Events()), Describe(c.expected));
        EXPECT_EQ(Describe(station.host.Results()), std::vector<std::string>{c.result});
    }
}

// With no port the link writes its own red line first, then the job shows the disconnected state
// and adds its line. The report says not_connected rather than refused or no_answer, because
// nothing was sent.
TEST(ChannelJobTest, NoPortFailsTheFirstStepAfterTheLinksOwnReport) {
    RecordingHost host;
    {
        // The inner block releases exchangeLock before RunChannelJob, which runs on this same
        // thread and needs the lock for its exchanges.
        ExchangeGuard hold(host.link.exchangeLock);
        host.link.Rebind(nullptr, host.NoteCallback());
    }
    host.MarkChannelPending(0);
    EXPECT_EQ(RunChannelJob(host), 0);
    EXPECT_EQ(
        Describe(host.Events()),
        Describe({Disable(0), State(0, CHANNEL_UNKNOWN), Note("SerialPort Not connect", kRed),
                  State(0, CHANNEL_DISCONNECTED), Note("串口没有链接....", kRed), Enable(0)}));
    EXPECT_EQ(Describe(host.Results()),
              std::vector<std::string>{
                  "not_connected link_check code=- reason=[SerialPort Not connect] status=- "
                  "polls=0"});
}

// The reply is a well-formed one of the wrong kind, so the outcome is refused and not no_answer.
// No error code came with it, which is why code is "-" and the reason carries the command number.
TEST(ChannelJobTest, UnexpectedReplyCommandIsNamedAsTheReason) {
    // A status reply where an acknowledgement belongs fails the channel check.
    SimulatedStation station({"--wrong-reply", "check:2"});
    station.host.MarkChannelPending(1);
    EXPECT_EQ(RunChannelJob(station.host), 0);
    const std::vector<std::string> notes = station.host.Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "(短线)通道 2 失败:Unexpected reply command 5");
    EXPECT_EQ(Describe(station.host.Results()),
              std::vector<std::string>{"refused channel_check code=- reason=[Unexpected reply "
                                       "command 5] status=- polls=0"});
}

// Channels are taken by index, not in the order they were requested: 6 is marked before 2, yet 2
// is served. With no flag set the call returns -1 and must leave no event behind.
TEST(ChannelJobTest, WorkerTakesTheLowestPendingChannel) {
    // No port is bound here, as the outcome of the job does not matter: taking the channel clears
    // its flag even when the job then fails.
    RecordingHost host;
    EXPECT_EQ(RunChannelJob(host), -1) << "no flag set";
    EXPECT_TRUE(host.Events().empty());

    host.MarkChannelPending(6);
    host.MarkChannelPending(2);
    EXPECT_EQ(RunChannelJob(host), 0);
    ASSERT_FALSE(host.Events().empty());
    EXPECT_EQ(host.Events().front().Describe(), Disable(2).Describe());
    ChannelPendingFlags expected{};
    expected[6] = 1;
    EXPECT_EQ(host.Pending(), expected) << "index 6 stays pending for the next worker";
}

// Checks the same start-all from three sides: the events per channel, the reports, and the frames
// on the line with the simulator's totals. The burn time of 200 ms makes the jobs overlap, without
// which the fairness check at the end would have little to look at.
TEST(ChannelDispatchTest, StartAllBurnsEveryChannelOneExchangeAtATime) {
    SimulatedStation station({"--burn-ms", "200"});
    RequestAllChannels(station.host);
    ASSERT_TRUE(station.host.WaitForWorkers(60s));

    for (int i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(i);
        const std::vector<HostEvent> mine = station.host.EventsOf(i);
        ASSERT_GE(mine.size(), 2u);
        EXPECT_EQ(mine.front().Describe(), Disable(i).Describe());
        EXPECT_EQ(mine.back().Describe(), Enable(i).Describe());
        // Notes are not among a channel's events, so the one before Enable is the last state
        // shown.
        EXPECT_EQ(mine[mine.size() - 2].Describe(), State(i, CHANNEL_SUCCEEDED).Describe());
    }
    int verdicts = 0;
    for (const std::string& note : station.host.Notes()) {
        verdicts += note.find("烧录成功") != std::string::npos;
    }
    EXPECT_EQ(verdicts, kChannelCount);
    const std::vector<JobResult> results = station.host.Results();
    ASSERT_EQ(results.size(), std::size_t(kChannelCount));
    std::vector<int> channels;
    for (const JobResult& r : results) {
        EXPECT_EQ(r.outcome, JobOutcome::Succeeded) << r.channelIndex;
        channels.push_back(r.channelIndex);
    }
    // Reports are stored as jobs finish, in no fixed order. Once sorted, the list must be exactly
    // 0 to 23, which rules out both a missing and a doubled channel.
    std::sort(channels.begin(), channels.end());
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_EQ(channels[i], i) << "one report per channel";
    }

    const Summary summary = station.simulator.Stop();
    // Every channel got exactly check, start, then status queries, each frame exact.
    const std::vector<std::string> frames = ReceivedFrames(station.simulator.LogPath());
    const std::string linkCheck = FrameHex(CMD_LINK_CHECK, 0);
    // Each job makes its own link check. The frame is the same for all jobs, so these can only be
    // counted in total and not per channel.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), linkCheck), kChannelCount);
    for (std::uint8_t i = 0; i < kChannelCount; ++i) {
        SCOPED_TRACE(testing::Message() << "channel index " << int(i));
        std::vector<std::string> mine;
        for (const std::string& frame : frames) {
            // The link check is excluded by its whole frame because its channel byte is 0 and it
            // would otherwise appear among the frames of index 0. The link check built for i on
            // the next line only supplies i as two hex digits.
            if (frame != linkCheck &&
                frame.substr(15, 2) == FrameHex(CMD_LINK_CHECK, i).substr(15, 2)) {
                mine.push_back(frame);
            }
        }
        // A check, a start and at least one status query; the indexed comparisons below rely on
        // this, so it stops the test when it fails.
        ASSERT_GE(mine.size(), 3u);
        EXPECT_EQ(mine[0], FrameHex(CMD_CHANNEL_CHECK, i));
        EXPECT_EQ(mine[1], FrameHex(CMD_CHANNEL_START, i));
        for (std::size_t k = 2; k < mine.size(); ++k) {
            EXPECT_EQ(mine[k], FrameHex(CMD_STATUS_QUERY, i)) << "request " << k;
        }
    }
    // Fair turns: the exchange lock serves the jobs in arrival order, so a burning
    // channel's polls interleave with the others'. (Three others polling around a run,
    // not one, so that a job merely descheduled between two of its polls on a loaded
    // machine does not count as waiting.)
    const LongRun longest = LongestRunWhileOthersPoll(frames, 2, 3);
    EXPECT_EQ(longest.length, 0) << "a job kept the line while others waited: " << longest.where;
    EXPECT_EQ(SimulatorProcess::Count(summary, "overlaps"), 0);
    EXPECT_EQ(SimulatorProcess::Count(summary, "invalid_frames"), 0);
    EXPECT_EQ(SimulatorProcess::Count(summary, "requests.link"), kChannelCount);
    for (int n = 1; n <= kChannelCount; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(SimulatorProcess::Count(summary, "requests.check.ch" + std::to_string(n)), 1);
        EXPECT_EQ(SimulatorProcess::Count(summary, "requests.start.ch" + std::to_string(n)), 1);
        EXPECT_GE(SimulatorProcess::Count(summary, "requests.status.ch" + std::to_string(n)), 1);
    }
}

// A worker whose thread cannot be created leaves the gate as it found it and its
// channel pending: the next press, of any button, serves that channel first.
TEST(ChannelDispatchTest, AWorkerThreadThatCannotStartLeavesItsChannelToTheNextPress) {
    SimulatedStation station({"--burn-ms", "0"});
    RecordingHost& host = station.host;
    // Copies the flags once through Pending() and lists the set indexes in ascending order, ready
    // to compare with a literal list.
    auto pendingIndexes = [&host] {
        std::vector<int> pending;
        const ChannelPendingFlags flags = host.Pending();
        for (int i = 0; i < kChannelCount; ++i) {
            if (flags[i] != 0) {
                pending.push_back(i);
            }
        }
        return pending;
    };
    // Sorted, because workers finish in any order; a channel served twice appears twice.
    auto servedChannels = [&host] {
        std::vector<int> served;
        for (const JobResult& r : host.Results()) {
            served.push_back(r.channelIndex);
        }
        std::sort(served.begin(), served.end());
        return served;
    };

    host.FailThreadStarts({1});
    RequestChannel(host, 5);
    EXPECT_EQ(host.Workers().Running(), 0) << "the gate must count no worker that never ran";
    EXPECT_EQ(pendingIndexes(), std::vector<int>({5}));
    // The text after << is evaluated only when the expectation fails, so front() is reached only
    // when there is at least one event.
    EXPECT_TRUE(host.Events().empty()) << Describe(host.Events()).front();

    // One worker starts for this press and takes the lowest flag, 5, which was left from the
    // failed start. Channel 9 is marked but has no worker of its own and stays pending.
    RequestChannel(host, 9);
    ASSERT_TRUE(host.WaitForWorkers(10s));
    EXPECT_EQ(servedChannels(), std::vector<int>({5})) << "the lower pending channel first";
    EXPECT_EQ(pendingIndexes(), std::vector<int>({9}));

    // Start-all with two of its 24 threads failing: 22 jobs, the two highest channels
    // (9 among them, pending already) stay pending; then one press serves one of them.
    host.FailThreadStarts({3, 24});
    RequestAllChannels(host);
    ASSERT_TRUE(host.WaitForWorkers(30s)) << "the gate still counts " << host.Workers().Running();
    EXPECT_EQ(host.Workers().Running(), 0);
    // One report from the earlier press plus 22 from this start-all. Since each worker takes the
    // lowest pending channel, 22 workers serve 0 to 21 whichever threads failed, and 22 and 23
    // remain.
    EXPECT_EQ(host.Results().size(), 1u + 22u);
    EXPECT_EQ(pendingIndexes(), std::vector<int>({22, 23}));
    // Asks for 23, which is pending already: the press adds no second flag but still starts a
    // worker, and that worker takes 22.
    RequestChannel(host, 23);
    ASSERT_TRUE(host.WaitForWorkers(10s));
    EXPECT_EQ(pendingIndexes(), std::vector<int>({23})) << "channel 22 served first";
    RequestChannel(host, 23);
    ASSERT_TRUE(host.WaitForWorkers(10s));
    EXPECT_TRUE(pendingIndexes().empty());
    std::vector<int> everyChannelOnceMore;
    for (int i = 0; i < kChannelCount; ++i) {
        everyChannelOnceMore.push_back(i);
    }
    // Index 5 was served once before the start-all and once by it, so 25 reports are expected: 0
    // to 23 with 5 twice.
    everyChannelOnceMore.push_back(5);
    std::sort(everyChannelOnceMore.begin(), everyChannelOnceMore.end());
    EXPECT_EQ(servedChannels(), everyChannelOnceMore);
    for (const JobResult& r : host.Results()) {
        EXPECT_EQ(r.outcome, JobOutcome::Succeeded) << Describe(r);
    }
}

// The owner cuts 24 jobs polling a controller that never finishes, as the window's
// close does (stop the workers and the link) and as its disconnect does (stop the link,
// take exchangeLock, close the port, rebind to no port): jobs in an exchange and jobs
// waiting for exchangeLock alike end as interrupted, each with its indicator back to
// unknown and one red line, and the link reports nothing of the cut.
TEST(ChannelDispatchTest, CutJobsEndInterruptedWithOneLineEach) {
    struct Case {
        const char* name;
        bool disconnect;
    };
    // Both ways of cutting must look the same to the operator and in the reports, so they share
    // all checks except the last.
    for (const Case c : {Case{"close", false}, Case{"disconnect", true}}) {
        SCOPED_TRACE(c.name);
        SimulatedStation station({"--status-sequence", "all=0"});
        RequestAllChannels(station.host);
        // Let every channel reach its polling loop.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        int busy = 0;
        while (busy < kChannelCount && std::chrono::steady_clock::now() < deadline) {
            // Counted anew on each pass over the whole event list; keeping the old sum would count
            // the same events again. A job shows the busy state once, so the sum reaches 24 only
            // when all channels have shown it.
            busy = 0;
            for (const HostEvent& e : station.host.Events()) {
                busy += e.kind == HostEvent::State && e.state == CHANNEL_BUSY;
            }
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(busy, kChannelCount);
        // ... and send its first status query, so that every job has polls to count.
        ASSERT_TRUE(PollUntil(30s, [&station] {
            const std::vector<std::string> frames = ReceivedFrames(station.simulator.LogPath());
            for (std::uint8_t i = 0; i < kChannelCount; ++i) {
                if (std::find(frames.begin(), frames.end(), FrameHex(CMD_STATUS_QUERY, i)) ==
                    frames.end()) {
                    return false;
                }
            }
            return true;
        }));
        // Taken just before the cut, so that the difference afterwards is exactly the number of
        // lines the cut produced.
        const std::size_t notesBefore = station.host.Notes().size();

        if (c.disconnect) {
            // Stopped before the lock is requested, so that jobs already queued for exchangeLock
            // end as interrupted instead of going on to a port that is about to be closed.
            station.host.link.StopAccepting();
            // Holding the lock means no exchange is using the port while it is closed and unbound.
            // The guard ends with this branch, before the wait below, since jobs queued for the
            // lock could not finish while this thread kept it.
            ExchangeGuard hold(station.host.link.exchangeLock);
            station.port.close();
            station.host.link.Rebind(nullptr, station.host.NoteCallback());
        } else {
            station.host.Workers().RequestStop();
            station.host.link.StopAccepting();
        }
        ASSERT_TRUE(station.host.WaitForWorkers(5s));

        const std::vector<std::string> notes = station.host.Notes();
        ASSERT_EQ(notes.size() - notesBefore, std::size_t(kChannelCount))
            << "one line per job, nothing from the link";
        for (int i = 0; i < kChannelCount; ++i) {
            SCOPED_TRACE(i);
            const std::vector<HostEvent> events = station.host.EventsOf(i);
            ASSERT_GE(events.size(), 2u);
            // The indicator must return to unknown and not stay busy, and the button must be
            // enabled again, even though no verdict was reached.
            EXPECT_EQ(events[events.size() - 2].Describe(), State(i, CHANNEL_UNKNOWN).Describe());
            EXPECT_EQ(events.back().Describe(), Enable(i).Describe());
            const std::string line = "通道 " + std::to_string(ChannelNumber(i)) + " 烧录中断";
            EXPECT_EQ(std::count(notes.begin(), notes.end(), line), 1);
        }
        for (const HostEvent& e : station.host.Events()) {
            if (e.kind == HostEvent::Note) {
                EXPECT_EQ(e.colour, kRed) << e.text;
            }
        }
        const std::vector<JobResult> results = station.host.Results();
        ASSERT_EQ(results.size(), std::size_t(kChannelCount));
        // The cut found one job in its exchange, the others waiting for the line or
        // between two polls: each counts the queries the controller received.
        const Summary summary = station.simulator.Stop();
        // An interrupted job is expected to name the status step, where it was cut, and to give no
        // reason, because the cut is not an error of the controller.
        for (const JobResult& r : results) {
            EXPECT_EQ(r.outcome, JobOutcome::Interrupted) << r.channelIndex;
            EXPECT_EQ(r.step, JobStep::Status) << r.channelIndex;
            EXPECT_GE(r.polls, 1) << r.channelIndex;
            EXPECT_EQ(r.polls, SimulatorProcess::Count(
                                   summary, "requests.status.ch" +
                                                std::to_string(ChannelNumber(r.channelIndex))))
                << "channel index " << r.channelIndex;
            EXPECT_EQ(r.reason, "") << r.channelIndex;
        }
        // Only the close branch called RequestStop, which shuts the gate for good. After a
        // disconnect the gate still accepts workers, so the check would not hold there.
        if (!c.disconnect) {
            RequestChannel(station.host, 3);
            EXPECT_EQ(station.host.Workers().Running(), 0) << "no worker starts once stopping";
        }
    }
}

// Pressed again while channels 3 and 8 still burn (their burns never end), start-all
// starts every other channel and leaves those two alone: the controller never sees a
// second check or start for them, and a channel button cannot start a second job.
TEST(ChannelDispatchTest, StartAllLeavesChannelsWhoseJobRunsAlone) {
    SimulatedStation station(
        {"--burn-ms", "50", "--status-sequence", "3=0", "--status-sequence", "8=0"});
    RecordingHost& host = station.host;
    // Waits for a number of reports instead of for the workers, because two burns never end and
    // WaitForWorkers could not succeed here.
    const auto resultsReach = [&host](std::size_t count) {
        return PollUntil(60s, [&] { return host.Results().size() >= count; });
    };
    EXPECT_EQ(RequestAllChannels(host).count(), std::size_t(kChannelCount));
    // 22 reports are all that can arrive while numbers 3 and 8 keep polling.
    ASSERT_TRUE(resultsReach(kChannelCount - 2));

    // The set that start-all returns holds the channels it marked in this call: all but indexes 2
    // and 7, which are numbers 3 and 8. The call follows right after the 22nd report, so a channel
    // has to be free for marking by the time its report is recorded.
    ChannelSet expected = AllChannels();
    expected.reset(2);
    expected.reset(7);
    EXPECT_EQ(RequestAllChannels(host), expected);
    ASSERT_TRUE(resultsReach(2 * (kChannelCount - 2)));
    EXPECT_FALSE(RequestChannel(host, 7)) << "channel 8's job still runs";
    // Polled, because a worker may still be counted for a moment after its report has been stored.
    EXPECT_TRUE(PollUntil(10s, [&host] { return host.Workers().Running() == 2; }))
        << "workers left: " << host.Workers().Running();

    // Needed to finish at all: the two burns poll until they are cut, and the station's destructor
    // would otherwise wait for them in vain.
    host.Workers().RequestStop();
    host.link.StopAccepting();
    ASSERT_TRUE(host.WaitForWorkers(10s));
    std::map<int, int> jobsOf;
    for (const JobResult& r : host.Results()) {
        ++jobsOf[r.channelIndex];
        EXPECT_EQ(r.outcome, r.channelIndex == 2 || r.channelIndex == 7 ? JobOutcome::Interrupted
                                                                        : JobOutcome::Succeeded)
            << Describe(r);
    }
    const Summary summary = station.simulator.Stop();
    for (int i = 0; i < kChannelCount; ++i) {
        // The two cut channels had one job, the others two, and the controller must have seen as
        // many checks and starts as there were jobs.
        const int runs = i == 2 || i == 7 ? 1 : 2;
        const std::string n = std::to_string(ChannelNumber(i));
        EXPECT_EQ(jobsOf[i], runs) << "channel index " << i;
        EXPECT_EQ(SimulatorProcess::Count(summary, "requests.check.ch" + n), runs) << n;
        EXPECT_EQ(SimulatorProcess::Count(summary, "requests.start.ch" + n), runs) << n;
    }
}

// Which channels a start-all marks, and how many flags are pending after it, from
// every mix of idle, pending and running channels.
TEST(PendingChannelsTest, StartAllMarksOnlyIdleCandidates) {
    const struct {
        const char* name;
        std::vector<int> pending;
        std::vector<int> running;
        std::vector<int> candidates;  // empty: all
        std::vector<int> marked;
        int pendingAfter;
    } cases[] = {
        {"all idle", {}, {}, {}, {}, kChannelCount},
        {"one pending, one running", {3}, {7}, {}, {}, kChannelCount - 1},
        {"candidates only", {}, {1}, {0, 1, 2}, {0, 2}, 2},
        {"a candidate pending keeps its one flag", {2}, {}, {2, 5}, {5}, 2},
        {"nothing idle", {0}, {1}, {0, 1}, {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlimLock lock;
        ChannelPendingFlags pending{};
        ChannelRunningFlags running{};
        for (int i : c.pending) {
            pending[static_cast<std::size_t>(i)] = 1;
        }
        for (int i : c.running) {
            running[static_cast<std::size_t>(i)] = 1;
        }
        ChannelSet candidates = c.candidates.empty() ? AllChannels() : ChannelSet();
        for (int i : c.candidates) {
            candidates.set(static_cast<std::size_t>(i));
        }
        ChannelSet seenBefore;
        const MarkedChannels result = MarkIdlePending(lock, pending, running, candidates,
                                                      [&](const ChannelSet& s) { seenBefore = s; });
        ChannelSet expected;
        // Empty lists have two meanings in the table. With no candidates given, an empty marked
        // list stands for all channels that are neither pending nor running; with candidates
        // given, as in "nothing idle", it means that none is marked.
        if (c.candidates.empty() && c.marked.empty()) {
            expected = AllChannels();
            for (int i : c.pending) {
                expected.reset(static_cast<std::size_t>(i));
            }
            for (int i : c.running) {
                expected.reset(static_cast<std::size_t>(i));
            }
        }
        for (int i : c.marked) {
            expected.set(static_cast<std::size_t>(i));
        }
        EXPECT_EQ(result.marked, expected);
        EXPECT_EQ(seenBefore, expected) << "the callback sees what is marked";
        EXPECT_EQ(result.pendingAfter, c.pendingAfter);
        // A running channel must not be flagged as well, or a second job for it would start as
        // soon as a worker looked for work.
        for (int i : c.running) {
            EXPECT_EQ(pending[static_cast<std::size_t>(i)], 0) << "running channel " << i;
        }
    }
    // Take and end: a taken channel runs until its end is reported, and meanwhile
    // neither a button nor start-all can request it.
    SlimLock lock;
    // Follows channel 4 through one full cycle. Start-all marks the other 23 while 4 runs, so the
    // next take yields 0, and 4 can be marked again only after EndRunning. Index 24 is one past
    // the last channel and is refused without touching the arrays.
    ChannelPendingFlags pending{};
    ChannelRunningFlags running{};
    EXPECT_TRUE(MarkPending(lock, pending, running, 4));
    EXPECT_EQ(TakePending(lock, pending, running), 4);
    EXPECT_FALSE(MarkPending(lock, pending, running, 4));
    EXPECT_FALSE(MarkIdlePending(lock, pending, running, AllChannels()).marked[4]);
    EXPECT_EQ(TakePending(lock, pending, running), 0);
    EndRunning(lock, running, 4);
    EXPECT_TRUE(MarkPending(lock, pending, running, 4));
    EXPECT_FALSE(MarkPending(lock, pending, running, 24)) << "outside the grid";
}

// A switched-off channel is one more flag under the same lock: neither its button nor
// start-all marks it, whatever else holds; a job it had goes on, and switching it on
// again makes it a candidate as before.
TEST(PendingChannelsTest, SwitchedOffChannelsAreNeverMarked) {
    const struct {
        const char* name;
        std::vector<int> off;
        std::vector<int> running;
        std::vector<int> marked;  // by start-all over every channel
    } cases[] = {
        {"none off", {}, {}, {}},
        {"two off", {4, 11}, {}, {}},
        {"off and running", {4}, {4, 7}, {}},
        {"every channel off",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlimLock lock;
        ChannelPendingFlags pending{};
        ChannelRunningFlags running{};
        ChannelOffFlags off{};
        // Starts from all channels and removes those switched off and those running; a channel in
        // both lists is simply removed twice.
        ChannelSet expected = AllChannels();
        for (int i : c.off) {
            EXPECT_TRUE(SetChannelOff(lock, off, i, true));
            expected.reset(static_cast<std::size_t>(i));
        }
        for (int i : c.running) {
            running[static_cast<std::size_t>(i)] = 1;
            expected.reset(static_cast<std::size_t>(i));
        }
        for (int i : c.off) {
            EXPECT_FALSE(MarkPending(lock, pending, running, off, i)) << "button of " << i;
            EXPECT_EQ(pending[static_cast<std::size_t>(i)], 0) << "channel " << i;
        }
        ChannelSet seen;
        const MarkedChannels result = MarkIdlePending(lock, pending, running, off, AllChannels(),
                                                      [&](const ChannelSet& s) { seen = s; });
        EXPECT_EQ(result.marked, expected);
        EXPECT_EQ(seen, expected);
        // Nothing was pending before, so the total equals the number just marked: 22 for "off and
        // running" and 0 when every channel is off.
        EXPECT_EQ(result.pendingAfter, static_cast<int>(expected.count()));
        ChannelSet offSet;
        for (int i : c.off) {
            offSet.set(static_cast<std::size_t>(i));
            // Switching a channel off must leave its running flag as it was, set for index 4 in
            // "off and running" and clear in the other rows.
            EXPECT_EQ(running[static_cast<std::size_t>(i)],
                      std::count(c.running.begin(), c.running.end(), i) > 0 ? 1 : 0)
                << "a running job goes on";
        }
        EXPECT_EQ(OffChannels(lock, off), offSet);
        // On again: the next start-all takes it.
        for (int i : c.off) {
            EXPECT_TRUE(SetChannelOff(lock, off, i, false));
            // A channel that is still running cannot be marked even after being switched on, so
            // only the idle ones are tried.
            if (running[static_cast<std::size_t>(i)] == 0) {
                EXPECT_TRUE(MarkPending(lock, pending, running, off, i)) << "channel " << i;
            }
        }
        EXPECT_TRUE(OffChannels(lock, off).none());
    }
    SlimLock lock;
    ChannelOffFlags off{};
    // Indexes 24 and -1 lie just outside the range on either side; both must be refused and leave
    // all flags clear.
    EXPECT_FALSE(SetChannelOff(lock, off, 24, true)) << "outside the grid";
    EXPECT_FALSE(SetChannelOff(lock, off, -1, true)) << "outside the grid";
    EXPECT_TRUE(OffChannels(lock, off).none());
}

// A socket at its life is the second bit of the same flag: it blocks the button and
// start-all as a switch-off does, and setting or clearing either leaves the other as it
// was (a channel both off and worn stays blocked until both are cleared).
TEST(PendingChannelsTest, SocketAtLifeIsASecondBitBesideSwitchedOff) {
    const struct {
        const char* name;
        bool off;
        bool worn;
        bool clearOff;   // switched on again afterwards
        bool clearWorn;  // socket replaced afterwards
        bool markable;   // after the clearing
    } cases[] = {
        {"worn only, kept", false, true, false, false, false},
        {"worn only, replaced", false, true, false, true, true},
        {"off and worn, switched on", true, true, true, false, false},
        {"off and worn, replaced", true, true, false, true, false},
        {"off and worn, both cleared", true, true, true, true, true},
        {"off only, replace of another", true, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kIndex = 6;
        ChannelSet one;
        one.set(kIndex);
        SlimLock lock;
        ChannelPendingFlags pending{};
        ChannelRunningFlags running{};
        ChannelOffFlags off{};
        SetChannelOff(lock, off, kIndex, c.off);
        // Takes the whole set of worn sockets at once: a channel absent from the set has its bit
        // cleared, which is how an empty set stands for a replacement further down.
        SetSocketsAtLife(lock, off, c.worn ? one : ChannelSet{});
        EXPECT_EQ(OffChannels(lock, off), c.off ? one : ChannelSet{});
        EXPECT_EQ(SocketsAtLife(lock, off), c.worn ? one : ChannelSet{});
        // In each row at least one of the two bits is set at this point, so the button and
        // start-all are both refused before anything is cleared.
        EXPECT_FALSE(MarkPending(lock, pending, running, off, kIndex));
        EXPECT_EQ(MarkIdlePending(lock, pending, running, off, one).marked, ChannelSet{});
        if (c.clearOff) {
            SetChannelOff(lock, off, kIndex, false);
        }
        if (c.clearWorn) {
            SetSocketsAtLife(lock, off, ChannelSet{});
        }
        EXPECT_EQ(SocketsAtLife(lock, off).any(), c.worn && !c.clearWorn);
        EXPECT_EQ(OffChannels(lock, off).any(), c.off && !c.clearOff);
        // Nothing is pending or running, so whether index 6 is marked depends on the two bits
        // alone. With off and worn both set, clearing one of them is not enough.
        EXPECT_EQ(MarkIdlePending(lock, pending, running, off, AllChannels()).marked[kIndex],
                  c.markable);
    }
}

// The failed flags follow each channel's last attempt with a verdict: failed, refused and
// no answer set it, a success clears it, not connected and interrupted leave it.
TEST(PendingChannelsTest, FailedFlagsFollowTheLastAttemptWithAVerdict) {
    // The outcomes of a row are applied in order to one channel. Failed then NotConnected stays
    // failed, since the second attempt gave no verdict, while Failed then Succeeded ends clear.
    const struct {
        std::vector<JobOutcome> outcomes;
        bool failed;
    } cases[] = {
        {{JobOutcome::Failed}, true},
        {{JobOutcome::Refused}, true},
        {{JobOutcome::NoAnswer}, true},
        {{JobOutcome::Succeeded}, false},
        {{JobOutcome::NotConnected}, false},
        {{JobOutcome::Interrupted}, false},
        {{JobOutcome::Failed, JobOutcome::Succeeded}, false},
        {{JobOutcome::Succeeded, JobOutcome::NoAnswer}, true},
        {{JobOutcome::Failed, JobOutcome::NotConnected}, true},
        {{JobOutcome::Refused, JobOutcome::Interrupted}, true},
        {{JobOutcome::Succeeded, JobOutcome::Interrupted}, false},
    };
    for (const auto& c : cases) {
        std::string name;
        for (JobOutcome outcome : c.outcomes) {
            name += std::string(OutcomeWord(outcome)) + " ";
        }
        SCOPED_TRACE(name);
        SlimLock lock;
        ChannelFailedFlags failed{};
        for (JobOutcome outcome : c.outcomes) {
            NoteAttemptEnded(lock, failed, 9, outcome);
        }
        ChannelSet expected;
        // Compares the whole set, so a flag set on any channel other than 9 also fails the row.
        expected[9] = c.failed;
        EXPECT_EQ(FailedChannels(lock, failed), expected);
    }
    SlimLock lock;
    ChannelFailedFlags failed{};
    // Indexes outside the grid must be ignored, not written past either end of the array.
    NoteAttemptEnded(lock, failed, 24, JobOutcome::Failed);
    NoteAttemptEnded(lock, failed, -1, JobOutcome::Failed);
    EXPECT_TRUE(FailedChannels(lock, failed).none()) << "outside the grid";
}

}  // namespace

namespace {

// The words are compared by position with the enum values, so these lists must follow the order of
// JobOutcome and JobStep and hold as many entries as the two counts. A new value needs its word
// added here, or the loop would index past the end of the list.
TEST(JobOutcomeWords, EveryWordReadsBackAndNothingElseDoes) {
    const std::vector<std::string> outcomes = {"succeeded", "failed",        "refused",
                                               "no_answer", "not_connected", "interrupted"};
    for (int i = 0; i < kJobOutcomeCount; ++i) {
        const auto outcome = static_cast<JobOutcome>(i);
        EXPECT_EQ(OutcomeWord(outcome), outcomes[i]);
        EXPECT_EQ(ParseOutcomeWord(outcomes[i]), outcome);
    }
    const std::vector<std::string> steps = {"link_check", "channel_check", "channel_start",
                                            "status"};
    for (int i = 0; i < kJobStepCount; ++i) {
        const auto step = static_cast<JobStep>(i);
        EXPECT_EQ(StepWord(step), steps[i]);
        EXPECT_EQ(ParseStepWord(steps[i]), step);
    }
    // Parsing has to be exact: no empty text, no other letter case, no trailing space and no
    // longer word that merely begins with a valid one, such as "status2". Each text is given to
    // both parsers.
    for (const char* other : {"", "Succeeded", "succeeded ", "timeout", "status2"}) {
        EXPECT_FALSE(ParseOutcomeWord(other).has_value()) << other;
        EXPECT_FALSE(ParseStepWord(other).has_value()) << other;
    }
}

}  // namespace
