// The simulator as a process, over its pseudo-terminal, as the console sees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "protocol/result_code.h"
#include "tests/simulator/sim_process.h"

namespace {

// Bound on waiting for a burn or for bytes: proves "it ends", measures nothing.
constexpr auto kBound = std::chrono::seconds(5);

std::string Describe(const Package& p) {
    return "command " + std::to_string(p.command) + " data " + std::to_string(p.data[0]) + "," +
           std::to_string(p.data[1]);
}

void ExpectAck(const Package& reply) {
    EXPECT_EQ(reply.command, CMD_ACK) << Describe(reply);
    EXPECT_EQ(reply.data[0], 0x00);
}

// An error reply carries its result code in the first data byte.
void ExpectError(const Package& reply, ResultCode code) {
    EXPECT_EQ(reply.command, CMD_ERROR) << Describe(reply);
    EXPECT_EQ(reply.data[0], code) << Describe(reply);
}

// Reads until at least count bytes came, or the bound passes.
std::vector<std::uint8_t> ReadAtLeast(Console& console, std::size_t count,
                                      std::vector<std::uint8_t> got = {}) {
    // Bytes handed in through got count towards the total: with 4 given and 12 asked for, 8 more
    // are awaited. The result may exceed count, since a whole 20 ms slice is added at a time.
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        const std::vector<std::uint8_t> more = console.ReadAvailable(20);
        got.insert(got.end(), more.begin(), more.end());
    }
    return got;
}

// Polls the channel until a non-zero status; returns every status seen.
std::vector<int> PollUntilVerdict(Console& console, int channel) {
    // The last entry is the verdict, or 0 if the bound passed first. A reply of another command
    // also ends the loop, so that a wrong answer is not asked for again until the bound.
    std::vector<int> seen;
    const auto end = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < end) {
        const Package reply = console.Exchange(StatusQuery(channel));
        EXPECT_EQ(reply.command, CMD_STATUS_REPLY) << Describe(reply);
        EXPECT_EQ(reply.data[0], channel - 1);
        seen.push_back(reply.data[1]);
        if (reply.command != CMD_STATUS_REPLY || reply.data[1] != 0) {
            break;
        }
    }
    return seen;
}

TEST(SimulatorExchange, BurnSequenceAnswersAckThenRunningThenSuccess) {
    // The burn must outlast one exchange for the first query to see 0, yet end well within kBound.
    SimProcess sim({"--burn-ms", "200"});
    Console console(sim.path());
    ExpectAck(console.Exchange(LinkCheck()));
    ExpectAck(console.Exchange(ChannelCheck(3)));
    ExpectAck(console.Exchange(ChannelStart(3)));
    const std::vector<int> seen = PollUntilVerdict(console, 3);
    // Must be an ASSERT: back() below needs a non-empty list, and a single entry would mean that
    // the running state was not seen.
    ASSERT_GE(seen.size(), 2u) << "the first query right after the start must still see 0";
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i], 0) << "query " << i;
    }
    EXPECT_EQ(seen.back(), 1);
    // The verdict stays until the next start.
    const Package again = console.Exchange(StatusQuery(3));
    EXPECT_EQ(again.data[1], 1);
}

TEST(SimulatorExchange, VerdictsPerChannelAndNeverStartedChannel) {
    // The single-channel options win over "all": channels 1 and 12 give 3, channel 5 gives 1 and
    // channel 24 gives 200. With a burn of 0 ms the first query already has the verdict.
    SimProcess sim(
        {"--burn-ms", "0", "--verdict", "all=3", "--verdict", "5=1", "--verdict", "24=200"});
    Console console(sim.path());
    const struct {
        int channel;
        int status;
    } cases[] = {{1, 3}, {5, 1}, {24, 200}, {12, 3}};
    for (const auto& c : cases) {
        ExpectAck(console.Exchange(ChannelStart(c.channel)));
        const Package reply = console.Exchange(StatusQuery(c.channel));
        EXPECT_EQ(reply.data[1], c.status) << "channel " << c.channel;
    }
    // Channel 2 is covered by "all=3" too, but a verdict needs a start, so 2 is expected and not
    // 3.
    EXPECT_EQ(console.Exchange(StatusQuery(2)).data[1], 2) << "a channel never started fails";
}

TEST(SimulatorExchange, StatusSequenceIsExactAndRestartsWithEachStart) {
    SimProcess sim({"--status-sequence", "7=0,0,0,1", "--status-sequence", "8=0,4"});
    Console console(sim.path());
    // The second round shows that a start rewinds the sequence; without the rewind it would see 1
    // five times.
    for (int round = 0; round < 2; ++round) {
        ExpectAck(console.Exchange(ChannelStart(7)));
        std::vector<int> seen;
        for (int i = 0; i < 5; ++i) {
            seen.push_back(console.Exchange(StatusQuery(7)).data[1]);
        }
        // Five queries against four entries: the last entry repeats.
        EXPECT_EQ(seen, (std::vector<int>{0, 0, 0, 1, 1})) << "round " << round;
    }
    // Channel 8 gets no start here, and its sequence runs all the same.
    EXPECT_EQ(console.Exchange(StatusQuery(8)).data[1], 0);
    EXPECT_EQ(console.Exchange(StatusQuery(8)).data[1], 4);
}

TEST(SimulatorExchange, ConfiguredErrorsAnswerCmdErrorForTheirRequestOnly) {
    // An entry names the request, the channel and the code; the link check has no channel and
    // takes "-". Code 0 on check:2 shows that the reply's command makes it an error, not a
    // non-zero code.
    SimProcess sim({"--error", "status:5=6", "--error", "link:-=7", "--error", "start:all=13",
                    "--error", "check:2=0"});
    Console console(sim.path());
    ExpectError(console.Exchange(LinkCheck()), 7);
    ExpectError(console.Exchange(ChannelCheck(2)), 0);
    // Channel 3 is checked next to the failing channel 2 to show that the error stays with its
    // channel.
    ExpectAck(console.Exchange(ChannelCheck(3)));
    ExpectError(console.Exchange(ChannelStart(9)), 13);
    ExpectError(console.Exchange(StatusQuery(5)), RC_BUSY);
    EXPECT_EQ(console.Exchange(StatusQuery(4)).command, CMD_STATUS_REPLY);
}

TEST(SimulatorExchange, SilentRequestGetsNoReplyButTheNextOneDoes) {
    SimProcess sim({"--silent", "check:2"});
    Console console(sim.path());
    console.Send(ChannelCheck(2));
    console.Send(LinkCheck());
    // Replies go out in request order: had the check been answered, its reply
    // would come first.
    const std::vector<std::uint8_t> first = console.ReadFrame();
    // Parsing and serializing again must give the same bytes, which shows that the read returned
    // exactly one frame with nothing before or after it.
    EXPECT_EQ(first, SerializePackage(ParsePackage(first)));
    ExpectAck(ParsePackage(first));
    // Rules out a late answer to the silent check as well.
    EXPECT_TRUE(console.ReadAvailable(200).empty());
}

TEST(SimulatorExchange, SplitReplyArrivesInPiecesAndReassembles) {
    SimProcess sim({"--split", "3:150"});
    Console console(sim.path());
    console.Send(LinkCheck());
    // ReadAtLeast returns after the 20 ms slice in which the first byte came, well before the 150
    // ms pause is over, so the first piece is caught alone.
    const std::vector<std::uint8_t> firstPiece = ReadAtLeast(console, 1);
    EXPECT_GT(firstPiece.size(), 0u);
    // An acknowledgement has 12 bytes: 2 header, 1 command, 2 length, 1 data, 4 checksum and 2
    // tailer.
    EXPECT_LT(firstPiece.size(), 12u) << "the reply came whole";
    // The first piece is passed back in so that the 12 bytes count from the start of the reply.
    ExpectAck(ParsePackage(ReadAtLeast(console, 12, firstPiece)));
}

// Compares raw bytes, as ReadFrame would look for the length in the wrong place: with two bytes in
// front, positions 3 and 4 hold the second header byte and the command.
TEST(SimulatorExchange, StrayBytesPrecedeEveryReply) {
    SimProcess sim({"--stray", "00ff"});
    Console console(sim.path());
    console.Send(LinkCheck());
    const std::uint8_t ackData = 0;
    std::vector<std::uint8_t> expected = {0x00, 0xFF};
    const std::vector<std::uint8_t> ack = SerializePackage(MakePackage(CMD_ACK, &ackData));
    expected.insert(expected.end(), ack.begin(), ack.end());
    EXPECT_EQ(ReadAtLeast(console, expected.size()), expected);
}

TEST(SimulatorExchange, BadFramesGetTheParsersResultCode) {
    const auto valid = SerializePackage(StatusQuery(1));
    auto badChecksum = valid;
    // In this 12-byte frame the checksum takes bytes 6 to 9, so one flipped bit in byte 7 spoils
    // it and leaves the rest valid.
    badChecksum[7] ^= 0x01;
    auto badHeader = valid;
    badHeader[0] = 'X';
    auto badTailer = valid;
    badTailer[11] = 'X';
    // Cuts the frame after the first checksum byte, while its length field still promises 12
    // bytes.
    const std::vector<std::uint8_t> shortFrame(valid.begin(), valid.begin() + 7);
    // Command 3 with a length of 1: the size matches the field, not the command.
    std::vector<std::uint8_t> startLengthOne = {0x41, 0x54, 0x03, 0x01, 0x00, 0x00};
    // The checksum covers command, length and data, here the 4 bytes from offset 2, without the
    // header. It has to be right, or the frame would fail for its checksum instead of its size.
    const std::uint32_t crc = Crc32(&startLengthOne[2], 4);
    // The checksum goes out low byte first: 0x12345678 would be sent as 78 56 34 12.
    for (int shift = 0; shift < 32; shift += 8) {
        startLengthOne.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    startLengthOne.insert(startLengthOne.end(), {0x45, 0x44});
    const std::uint8_t ackData = 0;
    // One past the last index, 23, which belongs to channel 24.
    const std::uint8_t badIndex = 24;
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ResultCode code;
    } cases[] = {
        {"bad checksum", badChecksum, RC_CHECKSUM_ERROR},
        {"cut short", shortFrame, RC_SIZE_ERROR},
        {"length not the command's", startLengthOne, RC_SIZE_ERROR},
        {"bad header", badHeader, RC_HEADER_ERROR},
        {"bad tailer", badTailer, RC_TAILER_ERROR},
        {"command 0",
         {0x41, 0x54, 0x00, 0x00, 0x00, 0x12, 0xD9, 0x41, 0xFF, 0x45, 0x44},
         RC_COMMAND_NOT_SUPPORT},
        {"reply command from the console", SerializePackage(MakePackage(CMD_ACK, &ackData)),
         RC_COMMAND_NOT_SUPPORT},
        {"channel index 24", SerializePackage(MakePackage(CMD_STATUS_QUERY, &badIndex)),
         RC_UNKNOWN},
    };
    const std::string summaryPath = TempPath("bad-frames.summary");
    // A short frame gap lets the simulator give up soon on the frame that was cut short, so that
    // its error comes within ReadFrame's bound.
    SimProcess sim({"--frame-gap-ms", "30", "--summary-file", summaryPath});
    Console console(sim.path());
    for (const auto& c : cases) {
        console.Send(c.bytes);
        const Package reply = ParsePackage(console.ReadFrame());
        EXPECT_EQ(reply.command, CMD_ERROR) << c.name;
        // The case name is printed on failure, as the loop goes on to the remaining cases.
        EXPECT_EQ(reply.data[0], c.code) << c.name;
    }
    // Still in step afterwards.
    ExpectAck(console.Exchange(LinkCheck()));
    // Stopped before the file is read, so that the summary holds the final counts. A status of 0
    // also shows that SIGTERM led to an orderly exit and not to a kill.
    ASSERT_EQ(sim.Stop(), 0);
    const std::string summary = ReadFile(summaryPath);
    // Command 0 fails the parser; a well-formed frame of a reply command does not.
    EXPECT_EQ(SummaryValue(summary, "invalid_frames"), 6) << summary;
    unlink(summaryPath.c_str());
}

TEST(SimulatorExchange, SummaryCountsRequestsOverlapsAndVerdicts) {
    const std::string summaryPath = TempPath("counts.summary");
    const std::string linkPath = TempPath("com");
    // The reply delay of 100 ms is what lets the second of two requests arrive while the first
    // still waits for its reply.
    SimProcess sim({"--burn-ms", "0", "--verdict", "5=2", "--summary-file", summaryPath, "--link",
                    linkPath, "--reply-delay-ms", "100"});
    char target[256] = {};
    // readlink adds no terminating zero; the zeroed buffer and the size less one provide it.
    ASSERT_GT(readlink(linkPath.c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), sim.path());
    {
        // The console's side may be opened and closed again and again.
        Console first(linkPath);
        ExpectAck(first.Exchange(LinkCheck()));
    }
    // Opened after the first console is gone, through the same link, so the simulator must have
    // survived the close.
    Console console(linkPath);
    ExpectAck(console.Exchange(ChannelCheck(5)));
    ExpectAck(console.Exchange(ChannelStart(5)));
    EXPECT_EQ(console.Exchange(StatusQuery(5)).data[1], 2);
    // Two requests at once: the second arrives while the first reply waits.
    console.Send(StatusQuery(5));
    console.Send(StatusQuery(5));
    // Both replies are read before the next request, or the later error check would be given one
    // of them.
    EXPECT_EQ(ParsePackage(console.ReadFrame()).data[1], 2);
    EXPECT_EQ(ParsePackage(console.ReadFrame()).data[1], 2);
    console.Send(
        std::vector<std::uint8_t>{0x00, 0x01, 0x41, 0x54});  // noise, then the start of a frame
    // The valid request follows the stray 0x41 0x54 directly, so its bytes are taken as the rest
    // of that frame. It gets one error and is not counted as a link request.
    console.Send(SerializePackage(LinkCheck()));
    // Without a length of its own, the frame is cut by the silence after it.
    ExpectError(ParsePackage(console.ReadFrame()), RC_SIZE_ERROR);

    ASSERT_EQ(sim.Stop(), 0);
    // The link has to go when the simulator ends, or a later open would follow it to a terminal
    // that no longer exists.
    EXPECT_FALSE(access(linkPath.c_str(), F_OK) == 0) << "symlink left behind";
    const std::string summary = ReadFile(summaryPath);
    const struct {
        const char* key;
        long long value;
    } expected[] = {
        {"requests.total", 7},     {"requests.link", 1},       {"requests.check.ch5", 1},
        {"requests.start.ch5", 1}, {"requests.status.ch5", 3}, {"requests.invalid", 1},
        {"invalid_frames", 2},     {"discarded_bytes", 2},     {"overlaps", 1},
        {"verdicts", 3},           {"verdict.ch5", 2},         {"replies.sent", 7},
        {"silences.long", 0},      {"silences.stretched", 0},  {"verdicts.held_back", 0},
    };
    // The total adds up as 1 link, 1 check, 1 start, 3 status and 1 invalid request, 7 in all,
    // with one reply for each. The three status queries of channel 5 give the 3 verdicts, and the
    // two noise bytes are the ones discarded.
    for (const auto& e : expected) {
        EXPECT_EQ(SummaryValue(summary, e.key), e.value) << e.key << "\n" << summary;
    }
    unlink(summaryPath.c_str());
}

// The piece times show the silences on the line: the ones a plan asks for, and the
// ones it did not (the simulator held up, here stopped by a signal).
TEST(SimulatorExchange, PieceTimesShowLongSilencesPlannedOrNot) {
#if defined(__SANITIZE_THREAD__)
    // A ThreadSanitizer process stopped and continued by signals here once failed to
    // finish its reply; the bookkeeping checked below has no threads of its own.
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    const std::string summaryPath = TempPath("silences.summary");
    const std::string logPath = TempPath("silences.log");
    {
        SimProcess sim({"--split", "2:500", "--summary-file", summaryPath, "--log", logPath});
        Console console(sim.path());
        console.Send(LinkCheck());
        const std::vector<std::uint8_t> firstPiece = ReadAtLeast(console, 1);
        // The stop must fall between the two pieces; with the whole reply already here there would
        // be no silence left to stretch.
        ASSERT_LT(firstPiece.size(), 12u) << "the reply came whole";
        sim.Signal(SIGSTOP);
        // 1200 ms is longer than the planned 500 ms, so the second piece is overdue when the
        // process continues.
        usleep(1200 * 1000);
        // A stopped process does not act on SIGTERM until it is continued, so this must come
        // before Stop().
        sim.Signal(SIGCONT);
        ExpectAck(ParsePackage(ReadAtLeast(console, 12, firstPiece)));
        ASSERT_EQ(sim.Stop(), 0);
    }
    std::string summary = ReadFile(summaryPath);
    EXPECT_EQ(SummaryValue(summary, "silences.long"), 1) << summary;
    EXPECT_EQ(SummaryValue(summary, "silences.stretched"), 1) << summary;
    // The first piece was out before the stop, so the measured silence contains the full 1200 ms
    // and may be longer.
    EXPECT_GE(SummaryValue(summary, "stretched.1"), 1200) << summary;
    const std::string log = ReadFile(logPath);
    EXPECT_NE(log.find(" OUT "), std::string::npos) << log;
    EXPECT_NE(log.find("piece=2 req=1 silence=1"), std::string::npos) << log;

    {
        // The same summary path serves again; the counts below belong to this run alone.
        SimProcess sim({"--split", "2:1000", "--burn-ms", "0", "--verdict", "3=2", "--summary-file",
                        summaryPath});
        Console console(sim.path());
        ExpectAck(console.Exchange(ChannelCheck(3)));
        ExpectAck(console.Exchange(ChannelStart(3)));
        EXPECT_EQ(console.Exchange(StatusQuery(3)).data[1], 2);
        ASSERT_EQ(sim.Stop(), 0);
    }
    summary = ReadFile(summaryPath);
    // Three replies in two pieces each give three silences of 1000 ms. They were planned and
    // nothing held the simulator up, so none counts as stretched.
    EXPECT_EQ(SummaryValue(summary, "silences.long"), 3) << summary;
    EXPECT_EQ(SummaryValue(summary, "silences.stretched"), 0) << summary;
    EXPECT_EQ(SummaryValue(summary, "verdicts"), 1) << summary;
    // Of the three replies just the status reply carries a verdict, hence one held back by its
    // pause.
    EXPECT_EQ(SummaryValue(summary, "verdicts.held_back"), 1) << summary;
    unlink(summaryPath.c_str());
    unlink(logPath.c_str());
}

// The faults drawn depend on the seed and the order of requests only.
TEST(SimulatorExchange, FaultsRepeatForOneSeed) {
    // Runs a simulator with the given seed and returns the fault lines of its summary joined
    // together, so that runs can be compared as strings.
    auto faultLines = [](const std::string& seed) {
        const std::string summaryPath = TempPath("faults-" + seed + ".summary");
        SimProcess sim({"--faults", seed + ":50", "--summary-file", summaryPath});
        Console console(sim.path());
        std::vector<std::uint8_t> burst;
        for (int i = 0; i < 40; ++i) {
            // Channels go from 1 to 24 and then from 1 to 16, which makes 40 requests in the same
            // order for every seed.
            const auto frame = SerializePackage(StatusQuery(1 + i % 24));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        console.Send(burst);
        // Every request is drawn for as soon as it is taken in: wait (bounded)
        // until the summary counts all of them.
        for (int i = 0; i < 250; ++i) {
            // The signal has the simulator write its summary while it runs; the loop reads the
            // file after it.
            sim.Signal(SIGUSR1);
            // Paces the loop and also takes the replies off the terminal, so that they do not fill
            // it up.
            console.ReadAvailable(20);
            if (SummaryValue(ReadFile(summaryPath), "requests.total") == 40) {
                break;
            }
        }
        // Checked again because the loop ends without a word when its rounds run out.
        EXPECT_EQ(SummaryValue(ReadFile(summaryPath), "requests.total"), 40) << "seed " << seed;
        EXPECT_EQ(sim.Stop(), 0);
        std::string lines;
        const std::string summary = ReadFile(summaryPath);
        std::size_t at = 0;
        while ((at = summary.find("\nfault.", at)) != std::string::npos) {
            const std::size_t end = summary.find('\n', at + 1);
            // Takes the line with its newline: with at at 10 and end at 25, characters 11 to 25
            // are copied.
            lines += summary.substr(at + 1, end - at);
            // Stays on the newline, since the next search needs it in front of "fault."; one step
            // further would miss a fault line that follows directly.
            at = end;
        }
        unlink(summaryPath.c_str());
        return lines;
    };
    const std::string first = faultLines("7");
    // Two empty results would be equal too, so the comparison below proves something only if
    // faults were drawn.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, faultLines("7"));
    EXPECT_NE(first, faultLines("8"));
}

}  // namespace
