// ControllerLink over a real pseudo-terminal: the test plays the controller on the
// master side, serial::Serial drives the slave. The pieces of a reply go out in order
// with a pause between them, but the pseudo-terminal may hand two of them to one read
// (see PtyController::Answer): these cases prove the outcome for a reply cut at these
// points, not that the link saw each cut; link_fake_test.cpp does that exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/controller_link.h"
#include "serial/serial.h"
#include "tests/link/link_test_support.h"
#include "tests/link/pty_controller.h"
#include "tests/support/poll_until.h"

namespace {

const char* const kEarlier = "earlier failure";

class LinkOverPty : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ready()) << "openpty failed";
        port.setPort(pty.SlavePath());
        port.setBaudRate(115200);
        // The connect button's time-outs: 1 ms between bytes, 100 ms in all.
        port.setTimeouts({1, 100, 0, 0, 0});
        port.open();
        ASSERT_TRUE(port.isOpen());
        link.Rebind(&port, log.Callback());
        link.SetErrorText(kEarlier);
    }

    // Lets the controller answer request with pieces, runs the exchange, waits for
    // the controller to finish.
    bool Run(const Package& request, std::vector<Bytes> pieces, Package& reply) {
        pty.Answer(SerializePackage(request).size(), std::move(pieces));
        const bool result = link.Exchange(request, reply);
        pty.Join();
        return result;
    }

    PtyController pty;
    serial::Serial port;
    LogRecorder log;
    ControllerLink link{nullptr, [](std::string, unsigned long) {}};
};

struct ExchangeCase {
    const char* name;
    Package request;
    std::vector<Bytes> pieces;
    bool result;
    std::string errorText;
    std::vector<LogLine> logged;
    Package reply;  // Sentinel() when the reply must stay untouched
};

// Failures name the case rather than dump its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* out) {
    *out << c.name;
}

Bytes WithFlippedChecksum(Bytes frame) {
    frame[frame.size() - 4] ^= 0x01;
    return frame;
}

std::vector<Bytes> ByteByByte(const Bytes& frame) {
    std::vector<Bytes> pieces;
    for (std::uint8_t byte : frame) {
        pieces.push_back({byte});
    }
    return pieces;
}

std::vector<ExchangeCase> ExchangeCases() {
    const Package linkCheck = Make(CMD_LINK_CHECK, {0});
    const Package query = Make(CMD_STATUS_QUERY, {3});
    const Bytes ack = Frame(CMD_ACK, {0});
    const Bytes status = Frame(CMD_STATUS_REPLY, {3, 1});
    return {
        {"AckInOnePiece", linkCheck, {ack}, true, kEarlier, {}, Make(CMD_ACK, {0})},
        {"AckByteByByte", linkCheck, ByteByByte(ack), true, kEarlier, {}, Make(CMD_ACK, {0})},
        {"StatusReplyInThreePieces",
         query,
         {Slice(status, 0, 3), Slice(status, 3, 8), Slice(status, 8, status.size())},
         true,
         kEarlier,
         {},
         Make(CMD_STATUS_REPLY, {3, 1})},
        {"UnexpectedValidCommandIsTheCallersBusiness",
         linkCheck,
         {status},
         true,
         kEarlier,
         {},
         Make(CMD_STATUS_REPLY, {3, 1})},
        {"ControllerBusy",
         linkCheck,
         {Frame(CMD_ERROR, {RC_BUSY})},
         false,
         "cmdError:Is Busy Now",
         {},
         Make(CMD_ERROR, {RC_BUSY})},
        {"ErrorCodeZeroStillFails",
         linkCheck,
         {Frame(CMD_ERROR, {0})},
         false,
         "cmdError:Succeed",
         {},
         Make(CMD_ERROR, {0})},
        {"ErrorCodeOutsideTheTable",
         linkCheck,
         {Frame(CMD_ERROR, {200})},
         false,
         "cmdError:Unknown Error...",
         {},
         Make(CMD_ERROR, {200})},
        {"BadChecksum",
         linkCheck,
         {WithFlippedChecksum(ack)},
         false,
         "cmdError:Package CheckSum Error",
         {},
         Make(CMD_ERROR, {RC_CHECKSUM_ERROR})},
        {"ShortFrameEndingInTailer",
         linkCheck,
         {{'A', 'T', 'E', 'D'}},
         false,
         "cmdError:Package Size Error",
         {},
         Make(CMD_ERROR, {RC_SIZE_ERROR})},
        {"StrayFirstByte",
         linkCheck,
         {Concat({0x00}, ack)},
         false,
         "Package Header Error",
         {},
         Sentinel()},
        {"FloodWithoutTailer",
         linkCheck,
         {Concat({'A', 'T'}, Bytes(63, 'x'))},
         false,
         "Reply too long (check the baud rate and the device)",
         Logged({"Reply too long (check the baud rate and the device)"}),
         Sentinel()},
        // The two cases below wait out the 1000 ms silence.
        {"NoAnswer", linkCheck, {}, false, "Timeout...", Logged({"Timeout..."}), Sentinel()},
        {"HeaderThenSilence",
         linkCheck,
         {{'A', 'T', CMD_ACK}},
         false,
         "Timeout...",
         {},
         Sentinel()},
    };
}

class ExchangeOverPty : public LinkOverPty, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeOverPty, OutcomeMatchesTheReply) {
    const ExchangeCase& c = GetParam();
    Package reply = Sentinel();

    EXPECT_EQ(Run(c.request, c.pieces, reply), c.result);

    EXPECT_TRUE(pty.PiecesDelivered());
    EXPECT_EQ(pty.Request(), SerializePackage(c.request));
    EXPECT_EQ(link.errorText, c.errorText);
    EXPECT_EQ(log.Lines(), c.logged);
    EXPECT_EQ(reply, c.reply);
}

INSTANTIATE_TEST_SUITE_P(Replies, ExchangeOverPty, ::testing::ValuesIn(ExchangeCases()),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LinkOverPty, StaleInputIsDrainedBeforeTheRequest) {
    // A late reply's tail and some noise wait in the queue before the exchange.
    const Bytes stale = Concat({0x00, 'x'}, Slice(Frame(CMD_ACK, {0}), 0, 7));
    pty.Send(stale);
    ASSERT_TRUE(
        PollUntil(std::chrono::seconds(3), [&] { return port.bytesWaiting() == stale.size(); }));

    Package reply = Sentinel();
    EXPECT_TRUE(Run(Make(CMD_LINK_CHECK, {0}), {Frame(CMD_ACK, {0})}, reply));
    EXPECT_EQ(reply, Make(CMD_ACK, {0}));
    EXPECT_EQ(port.bytesWaiting(), 0u);
}

TEST_F(LinkOverPty, TailerInsideTheChecksumEndsTheReplyEarly) {
    std::size_t earlyEnd = 0;
    const Bytes frame = FrameWithEarlyTailer(earlyEnd);
    ASSERT_GT(earlyEnd, 0u) << "no status reply has E,D inside its checksum";
    const Bytes rest = Slice(frame, earlyEnd, frame.size());

    Package reply = Sentinel();
    EXPECT_FALSE(Run(Make(CMD_STATUS_QUERY, {0}), {Slice(frame, 0, earlyEnd), rest}, reply));
    EXPECT_EQ(link.errorText, "cmdError:Package Size Error");
    EXPECT_EQ(reply, Make(CMD_ERROR, {RC_SIZE_ERROR}));
    EXPECT_TRUE(log.Lines().empty());

    // The rest of that reply waits in the queue; the next exchange throws it away.
    ASSERT_TRUE(
        PollUntil(std::chrono::seconds(3), [&] { return port.bytesWaiting() == rest.size(); }));
    EXPECT_TRUE(Run(Make(CMD_STATUS_QUERY, {0}), {Frame(CMD_STATUS_REPLY, {0, 1})}, reply));
    EXPECT_EQ(reply, Make(CMD_STATUS_REPLY, {0, 1}));
}

TEST_F(LinkOverPty, StopAcceptingRefusesUntilRebind) {
    link.StopAccepting();
    Package reply = Sentinel();

    EXPECT_FALSE(link.Exchange(Make(CMD_LINK_CHECK, {0}), reply));
    EXPECT_EQ(link.errorText, "SerialPort Not connect");
    EXPECT_TRUE(link.exchangeCut);
    EXPECT_TRUE(log.Lines().empty()) << "the owner's cut is not logged by the link";
    EXPECT_EQ(reply, Sentinel());
    EXPECT_TRUE(pty.NothingWritten(100));

    link.Rebind(&port, log.Callback());
    EXPECT_EQ(link.errorText, "");
    EXPECT_TRUE(Run(Make(CMD_LINK_CHECK, {0}), {Frame(CMD_ACK, {0})}, reply));
    EXPECT_EQ(reply, Make(CMD_ACK, {0}));
}

TEST_F(LinkOverPty, StopAcceptingEndsAWaitInProgress) {
    // The controller takes the request and never answers; meanwhile the owner stops
    // the link from another thread.
    const Package request = Make(CMD_LINK_CHECK, {0});
    pty.Answer(SerializePackage(request).size(), {}, [this] { link.StopAccepting(); });
    Package reply = Sentinel();

    EXPECT_FALSE(link.Exchange(request, reply));
    pty.Join();

    EXPECT_EQ(pty.Request(), SerializePackage(request));
    EXPECT_EQ(link.errorText, "SerialPort Not connect");
    EXPECT_TRUE(link.exchangeCut);
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(reply, Sentinel());
}

// XON and XOFF (0x11, 0x13), CR, LF and bytes above 0x7F pass untouched both ways, even
// when the terminal was left with flow control and translation on (as a driver or an
// earlier program may leave it): the port turns them off when it opens.
TEST_F(LinkOverPty, FlowControlBytesPassUntouchedBothWays) {
    port.close();
    pty.CookSlave();
    port.open();
    ASSERT_TRUE(port.isOpen());
    struct Case {
        const char* name;
        std::uint8_t channelIndex;
        std::uint8_t status;
    };
    const Case cases[] = {
        {"XON then XOFF", 0x11, 0x13},
        {"XOFF then XON", 0x13, 0x11},
        {"CR then LF", 0x0D, 0x0A},
        {"high bit", 0x91, 0x93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Package query = Make(CMD_STATUS_QUERY, {c.channelIndex});
        Package reply = Sentinel();
        EXPECT_TRUE(Run(query, {Frame(CMD_STATUS_REPLY, {c.channelIndex, c.status})}, reply));
        EXPECT_EQ(pty.Request(), SerializePackage(query)) << "the request went out changed";
        EXPECT_EQ(reply, Make(CMD_STATUS_REPLY, {c.channelIndex, c.status}));
    }
    EXPECT_TRUE(log.Lines().empty());
}

// A line that does not drain (the far side stops reading: a stuck adapter, or flow
// control held off): the write time-out ends the request's write, and the exchange
// fails as a serial failure instead of blocking the link for ever.
TEST_F(LinkOverPty, AWriteThatCannotCompleteFailsAsASerialError) {
    port.setTimeouts({1, 100, 0, 20, 1});
    // Fill the terminal's buffers: nobody reads the master side.
    const Bytes block(4096, 0x55);
    std::size_t written = 0;
    for (int i = 0; i < 1024; ++i) {
        written = port.write(block);
        if (written < block.size()) {
            break;
        }
    }
    ASSERT_LT(written, block.size()) << "the terminal took 4 MiB without a reader";

    Package reply = Sentinel();
    EXPECT_FALSE(link.Exchange(Make(CMD_LINK_CHECK, {0}), reply));
    EXPECT_EQ(link.errorText, "Serial port exception...");
    EXPECT_EQ(log.Lines(), Logged({"Serial port exception..."}));
    EXPECT_FALSE(link.exchangeCut);
    EXPECT_EQ(reply, Sentinel());
}

}  // namespace
