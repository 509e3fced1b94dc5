// Pieces of the simulator that decide its behaviour on their own: framing,
// faults and pacing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/simulator/controller.h"
#include "tools/simulator/fault_injector.h"
#include "tools/simulator/frame_splitter.h"
#include "tools/simulator/tx_queue.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Plays the stream as two reads, at 0 ms and 1 ms, and collects the frames in the order they come
// out. The cut must not exceed the stream's size, or the second length would wrap around.
std::vector<ReceivedFrame> FramesOf(const Bytes& stream, std::size_t cut, double gapMs) {
    FrameSplitter splitter(gapMs);
    std::vector<ReceivedFrame> frames;
    ReceivedFrame frame;
    splitter.Feed(stream.data(), cut, 0);
    // One read can complete several frames, so the splitter is drained until it has nothing more
    // to give at this time.
    while (splitter.Next(0, frame)) {
        frames.push_back(frame);
    }
    splitter.Feed(stream.data() + cut, stream.size() - cut, 1);
    while (splitter.Next(1, frame)) {
        frames.push_back(frame);
    }
    // Then a silence long enough to end whatever is left.
    while (splitter.Next(1 + gapMs, frame)) {
        frames.push_back(frame);
    }
    return frames;
}

// Every cut of the stream into two reads gives the same frames.
TEST(SimulatorParts, SplitterGivesTheSameFramesForEveryCut) {
    const std::uint8_t index = 3;
    const Package query = MakePackage(CMD_STATUS_QUERY, &index);
    // The lone 0x41 is followed by the first byte of a real frame, so the splitter must see that
    // byte before it can tell noise from header.
    Bytes stream = {0x00, 0x41};  // noise, including an A that is no header
    const Bytes frame = SerializePackage(query);
    stream.insert(stream.end(), frame.begin(), frame.end());
    const Bytes start = SerializePackage(AckPackage());
    stream.insert(stream.end(), start.begin(), start.end());
    // Header and one further byte: no later data completes it, so the silence at the end of
    // FramesOf has to bring it out as incomplete.
    stream.insert(stream.end(), {0x41, 0x54, 0x04});  // a frame cut short
    // Both ends are included, so either read may be empty. With a cut of 1 only 0x00 has arrived
    // at first, yet the noise must still come out as one piece of two bytes.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        const std::vector<ReceivedFrame> frames = FramesOf(stream, cut, 50);
        // Stops the test here, since the lines below index four frames.
        ASSERT_EQ(frames.size(), 4u) << "cut " << cut;
        EXPECT_EQ(frames[0].kind, ReceivedFrame::Kind::kDiscarded) << "cut " << cut;
        EXPECT_EQ(frames[0].bytes, (Bytes{0x00, 0x41})) << "cut " << cut;
        EXPECT_EQ(frames[1].bytes, frame) << "cut " << cut;
        EXPECT_EQ(frames[2].bytes, start) << "cut " << cut;
        EXPECT_EQ(frames[3].kind, ReceivedFrame::Kind::kIncomplete) << "cut " << cut;
        EXPECT_EQ(frames[3].bytes, (Bytes{0x41, 0x54, 0x04})) << "cut " << cut;
    }
}

TEST(SimulatorParts, SplitterCapsAFrameWithAHugeLength) {
    FrameSplitter splitter(1000);
    Bytes huge = {0x41, 0x54, 0x01, 0xFF, 0xFF};
    // Keeps the five bytes above and pads with 0x11 to three bytes more than the splitter may
    // hold.
    huge.resize(FrameSplitter::kMaxPendingBytes + 3, 0x11);
    splitter.Feed(huge.data(), huge.size(), 0);
    ReceivedFrame frame;
    // Asked at the time of the feed, long before the 1000 ms gap has passed, so it is the size
    // limit that ends this frame and not silence.
    ASSERT_TRUE(splitter.Next(0, frame));
    EXPECT_EQ(frame.kind, ReceivedFrame::Kind::kIncomplete);
    EXPECT_EQ(frame.bytes.size(), FrameSplitter::kMaxPendingBytes);
}

TEST(SimulatorParts, EveryFaultKindDoesWhatItsNameSays) {
    const Package reply = StatusReply(4, 1);
    const Bytes bytes = SerializePackage(reply);
    // At 100 percent each reply must get a fault, and the fixed seed makes the 300 draws the same
    // in each run.
    FaultInjector injector(12345, 100);
    std::map<std::string, int> seen;
    for (int i = 0; i < 300; ++i) {
        // Apply changes the plan in place, so each round starts from a fresh plan that sends the
        // reply in one piece.
        ReplyPlan plan = SplitEvenly(bytes, 1, 0);
        const std::string kind = injector.Apply(reply, plan);
        ++seen[kind];
        const Bytes sent = plan.AllBytes();
        // Parsed before the kind is looked at, so ParsePackage also gets the empty bytes of a
        // dropped reply; the result matters only to the last two kinds.
        const Package parsed = ParsePackage(sent);
        if (kind == "garbage") {
            ASSERT_EQ(plan.pieces.size(), 1u);
            EXPECT_NE(sent.at(0), 'A');
        } else if (kind == "drop") {
            EXPECT_TRUE(plan.pieces.empty());
        } else if (kind == "split-short" || kind == "split-long") {
            ASSERT_EQ(plan.pieces.size(), 2u) << kind;
            EXPECT_EQ(sent, bytes) << kind;
            EXPECT_EQ(plan.pieces[1].gapBeforeMs, kind == "split-short" ? 900 : 1100);
            const Bytes& head = plan.pieces[0].bytes;
            // A first piece ending in "ED" would look finished to a reader that stops at the end
            // mark. The size check comes first so that the index cannot wrap.
            EXPECT_FALSE(head.size() >= 2 && head[head.size() - 2] == 'E' && head.back() == 'D')
                << "the first piece would pass for the whole reply";
        } else if (kind == "error") {
            EXPECT_EQ(parsed.command, CMD_ERROR);
            // Parsing and serialising again must reproduce the bytes sent, which shows the fault
            // lies in the content and not in the framing.
            EXPECT_EQ(sent, SerializePackage(parsed)) << "a well-formed frame";
            EXPECT_LT(parsed.data[0], 16);
        } else if (kind == "wrong-command") {
            EXPECT_EQ(sent, SerializePackage(parsed)) << "a well-formed frame";
            EXPECT_NE(parsed.command, reply.command);
            // Keeps this kind distinct from "error", which also changes the command.
            EXPECT_NE(parsed.command, CMD_ERROR);
        } else {
            ADD_FAILURE() << "unknown or missing fault '" << kind << "' at 100 %";
        }
    }
    // Other names fail above, so six distinct ones mean that each kind came up at least once.
    EXPECT_EQ(seen.size(), 6u);
}

TEST(SimulatorParts, FaultsRepeatForASeedAndNeverComeAtZeroPercent) {
    const Package reply = AckPackage();
    // Builds a new injector for each call, so the sequence depends on the seed and percentage
    // alone and not on earlier draws.
    auto draw = [&](std::uint32_t seed, int percent) {
        FaultInjector injector(seed, percent);
        std::vector<std::string> kinds;
        for (int i = 0; i < 100; ++i) {
            ReplyPlan plan = SplitEvenly(SerializePackage(reply), 1, 0);
            kinds.push_back(injector.Apply(reply, plan));
        }
        return kinds;
    };
    EXPECT_EQ(draw(9, 30), draw(9, 30));
    EXPECT_NE(draw(9, 30), draw(10, 30));
    for (const std::string& kind : draw(9, 0)) {
        EXPECT_EQ(kind, "");
    }
}

TEST(SimulatorParts, PacedQueueSpacesBytesAndKeepsGaps) {
    TxQueue queue(10000);  // 1 ms a byte
    ReplyPlan plan;
    plan.pieces = {{{1, 2}, 0}, {{3}, 50}};
    // Byte 1 leaves at 100 and byte 2 at 101, which keeps the line busy until 102. The 50 ms gap
    // counts from there, so byte 3 is due at 152 and not yet at 151.5.
    queue.Add(plan, 100);
    const struct {
        double at;
        Bytes due;
    } steps[] = {{99.9, {}}, {100, {1}}, {101, {2}}, {151.5, {}}, {152, {3}}};
    // Taking removes the bytes from the queue, so the steps must run in rising time.
    for (const auto& step : steps) {
        EXPECT_EQ(queue.TakeDue(step.at), step.due) << "at " << step.at;
    }
    EXPECT_TRUE(queue.empty());
}

TEST(SimulatorParts, QueueTellsWhichReplyAndPieceBytesBegin) {
    // A rate of 0 turns pacing off: both bytes of a piece come out in one take.
    TxQueue queue(0);
    ReplyPlan first;
    first.pieces = {{{1, 2}, 0}, {{3}, 50}};
    ReplyPlan second;
    second.pieces = {{{4}, 0}};
    // 7 identifies the reply and 20 is reported as the planned gap of its first piece; later
    // pieces report their own gap, here 50.
    queue.Add(first, 100, 7, 20);
    queue.Add(second, 100, 8);
    TxQueue::Origin origin;
    EXPECT_EQ(queue.TakeDue(100, &origin), Bytes({1, 2}));
    EXPECT_EQ(origin.reply, 7);
    EXPECT_EQ(origin.piece, 0);
    EXPECT_EQ(origin.plannedGapMs, 20);
    // Both due: one reply's bytes at a time.
    EXPECT_EQ(queue.TakeDue(200, &origin), Bytes({3}));
    EXPECT_EQ(origin.piece, 1);
    EXPECT_EQ(origin.plannedGapMs, 50);
    // Byte 9 goes back ahead of the waiting 4 under the same reply number, so one take returns
    // both.
    queue.PushFront({9}, 200, 8);
    EXPECT_EQ(queue.TakeDue(200, &origin), Bytes({9, 4}));
    EXPECT_EQ(origin.reply, 8);
    EXPECT_EQ(origin.piece, 0) << "the piece begun after the bytes put back";
    EXPECT_TRUE(queue.empty());
}

}  // namespace
