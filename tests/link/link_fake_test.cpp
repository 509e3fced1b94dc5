// ControllerLink over the fake serial device and the simulated clock: faults the
// device injects, the bounds of the reply wait, and every way a reply can be cut.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/controller_link.h"
#include "serial/serial.h"
#include "tests/link/link_test_support.h"
#include "tests/support/fake_serial.h"
#include "tests/support/tick_fake.h"

namespace {

// The fake device registry and the port meet through this name: DeviceNamed() and setPort() must
// be given the same one, or the test would script a device the link does not use.
const char* const kPortName = "COM7";
// Planted as the link's error text before an exchange. A case that expects it back afterwards
// proves that the exchange left the text alone, which is what a success does.
const char* const kEarlier = "earlier failure";
// The expected texts are spelled out here rather than taken from the link, so a change of wording
// in the link fails these tests.
const char* const kNotConnected = "SerialPort Not connect";
const char* const kSerialException = "Serial port exception...";
const char* const kTimeout = "Timeout...";
const char* const kTooLong = "Reply too long (check the baud rate and the device)";
// Far from 0, so that a wait measured from tick 0 by mistake shows.
constexpr std::uint32_t kStartTick = 0xFFFFF000u;  // also wraps during long waits

// Fixture that joins a real ControllerLink and serial::Serial to a scripted device and a simulated
// clock. A test scripts the device with OnRequest(), calls Run(), then checks the reply, the error
// text, the log and the device's record. Waits of several seconds pass in simulated time.
class LinkOverFake : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fakes keep their state outside the fixture, so it is reset before the device is
        // looked up and the port opened.
        fake_serial::ResetAll();
        tick_fake::Reset(kStartTick);
        device = &fake_serial::DeviceNamed(kPortName);
        port.setPort(kPortName);
        // The same time-outs as the pseudo-terminal fixture uses: 1 ms between bytes and 100 ms in
        // all for a read.
        port.setTimeouts({1, 100, 0, 0, 0});
        port.open();
        ASSERT_TRUE(port.isOpen());
        link.Rebind(&port, log.Callback());
        // Must come after Rebind, which empties the error text.
        link.SetErrorText(kEarlier);
    }
    void TearDown() override {
        port.close();
        fake_serial::ResetAll();
    }

    // The controller's part: after the request is written, answer as `answer` says.
    void OnRequest(std::function<void(fake_serial::Device&)> answer) {
        // The answer runs when the request is written, so the delays it passes to ReceiveAfter
        // count from that moment. The bytes written are ignored here; tests that care compare
        // device->Written().
        device->OnWrite([answer](fake_serial::Device& d, const Bytes&) { answer(d); });
    }

    // Runs one exchange of CMD_LINK_CHECK; elapsed gets the simulated time it took.
    bool Run(Package& reply, std::uint32_t* elapsed = nullptr) {
        // The unsigned difference stays right when the tick wraps: from 0xFFFFF000 a wait of 5000
        // ms ends at 0x00000388, and the subtraction still gives 5000.
        const std::uint32_t start = tick_fake::Now();
        const bool result = link.Exchange(request, reply);
        if (elapsed != nullptr) {
            *elapsed = tick_fake::Now() - start;
        }
        return result;
    }

    const Package request = Make(CMD_LINK_CHECK, {0});
    // Not owned: it points at the fake's own device, looked up anew in each SetUp.
    fake_serial::Device* device = nullptr;
    serial::Serial port;
    LogRecorder log;
    // Starts with no port and a callback that drops its lines; SetUp binds the real ones. Declared
    // after port and log so that it is destroyed before them.
    ControllerLink link{nullptr, [](std::string, unsigned long) {}};
};

// ---- Not connected -------------------------------------------------------------

TEST_F(LinkOverFake, NotConnectedFailsBeforeTouchingThePort) {
    // Neither named nor opened, so a link bound to it has a port object but no connection.
    serial::Serial closedPort;
    struct Case {
        const char* name;
        serial::Serial* port;
        bool stopped;
        bool cut;  // the owner's cut: nothing logged
    };
    // A stop counts as the owner's cut only while a port is bound. With no port, a stopped link
    // reports the plain failure and logs it, as the third case shows.
    const Case cases[] = {
        {"no port", nullptr, false, false},
        {"port closed", &closedPort, false, false},
        {"no port, stopped accepting", nullptr, true, false},
        {"stopped accepting with a port bound", &port, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder caseLog;
        link.Rebind(c.port, caseLog.Callback());
        link.SetErrorText(kEarlier);
        link.exchangeCut = !c.cut;  // each exchange sets it afresh
        // Stopping has to follow Rebind, because Rebind makes the link accept exchanges again.
        if (c.stopped) {
            link.StopAccepting();
        }
        // Forgets earlier writes and flushes, so the two checks at the end of the loop speak for
        // this exchange alone.
        device->ClearRecord();
        Package reply = Sentinel();

        EXPECT_FALSE(link.PortReady());
        EXPECT_FALSE(link.Exchange(request, reply));
        EXPECT_EQ(link.errorText, kNotConnected);
        EXPECT_EQ(link.exchangeCut, c.cut);
        EXPECT_EQ(caseLog.Lines(), c.cut ? Logged({}) : Logged({kNotConnected}));
        EXPECT_EQ(reply, Sentinel());
        // Neither a write nor a flush reached the device, so the refusal came before the drain as
        // well as before the request.
        EXPECT_TRUE(device->Written().empty());
        EXPECT_EQ(device->FlushCount(), 0u);
    }
}

TEST_F(LinkOverFake, RebindEmptiesTheErrorAndReportsToTheNewCallback) {
    LogRecorder second;
    // Stopped first, so that the exchange below also proves that Rebind lifts the stop.
    link.StopAccepting();
    link.Rebind(&port, second.Callback());
    EXPECT_EQ(link.errorText, "");

    Package reply = Sentinel();
    EXPECT_FALSE(Run(reply));  // accepting again: the request goes out, nobody answers
    EXPECT_EQ(link.errorText, kTimeout);
    EXPECT_EQ(device->Written(), SerializePackage(request));
    // The time-out went to the second callback; the one bound in SetUp must not hear of it.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(second.Lines(), Logged({kTimeout}));
}

// ---- Serial faults ---------------------------------------------------------------

TEST_F(LinkOverFake, DeviceFaultIsReportedOnceAndLeavesTheReply) {
    using fake_serial::Operation;
    // Each case sets exactly one of the two hooks: before for a fault that strikes during the
    // drain or the write, onRequest for one that strikes once the request is out.
    struct Case {
        const char* name;
        std::function<void(fake_serial::Device&)> before;     // set up before the exchange
        std::function<void(fake_serial::Device&)> onRequest;  // while the reply is awaited
        bool requestWritten;
    };
    const Bytes ack = Frame(CMD_ACK, {0});
    const Case cases[] = {
        {"queue query fails while draining",
         [](fake_serial::Device& d) { d.Fail(Operation::BytesWaiting); }, nullptr, false},
        {"read fails while draining",
         [](fake_serial::Device& d) {
             // The two stale bytes give the drain something to read, so that the read fault is met
             // there and not later.
             d.Receive({0x01, 0x02});
             d.Fail(Operation::Read);
         },
         nullptr, false},
        {"write fails", [](fake_serial::Device& d) { d.Fail(Operation::Write); }, nullptr, false},
        // A pulled-out adapter: the queue query fails while the reply is awaited.
        {"queue query fails while waiting", nullptr,
         [](fake_serial::Device& d) { d.Fail(Operation::BytesWaiting); }, true},
        {"queue query fails after part of the reply", nullptr,
         [ack](fake_serial::Device& d) {
             // Four bytes of the reply arrive at once and the fault follows 5 ms later, so the
             // link is already holding part of a frame when the queue query fails.
             d.Receive(Slice(ack, 0, 4));
             const std::uint32_t pulledAt = tick_fake::Now() + 5;
             tick_fake::SetSleepHook([&d, pulledAt](std::uint32_t now) {
                 if (now == pulledAt) {
                     d.Fail(Operation::BytesWaiting, fake_serial::kErrorGenFailure, -1);
                 }
             });
         },
         true},
        {"read fails while waiting", nullptr,
         [ack](fake_serial::Device& d) {
             // The whole reply is queued first: the queue query succeeds and reports bytes, and it
             // is the read after it that fails.
             d.Receive(ack);
             d.Fail(Operation::Read);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder caseLog;
        link.Rebind(&port, caseLog.Callback());
        link.SetErrorText(kEarlier);
        // Clears the previous case's recovery exchange. Its written request would otherwise make
        // the check of Written() below wrong for the faults that strike before the write.
        device->Reset();
        if (c.before) {
            c.before(*device);
        }
        if (c.onRequest) {
            OnRequest(c.onRequest);
        }
        Package reply = Sentinel();

        EXPECT_FALSE(Run(reply));
        // The hook belongs to this case alone; it must not run during the recovery exchange below.
        tick_fake::SetSleepHook(nullptr);
        EXPECT_EQ(link.errorText, kSerialException);
        EXPECT_EQ(caseLog.Lines(), Logged({kSerialException}));
        EXPECT_EQ(reply, Sentinel());
        // Faults in the drain or in the write itself leave no request on the device; faults during
        // the wait come after the whole request went out.
        EXPECT_EQ(device->Written().empty(), !c.requestWritten);

        // The link stays usable: with the fault gone the next exchange succeeds.
        device->Reset();
        OnRequest([ack](fake_serial::Device& d) { d.Receive(ack); });
        EXPECT_TRUE(Run(reply));
        EXPECT_EQ(reply, Make(CMD_ACK, {0}));
    }
}

// ---- The reply wait --------------------------------------------------------------

struct WaitCase {
    // Also becomes the test's name once other characters are replaced by underscores, so names
    // must still differ after that replacement.
    const char* name;
    // (delay after the request in ms, bytes) in order of arrival
    std::vector<std::pair<std::uint32_t, Bytes>> arrivals;
    bool result;
    std::string errorText;
    // A time-out is logged only if not one byte of a reply came. After a partial reply the error
    // text is set but the log stays empty.
    std::vector<LogLine> logged;
    Package reply;               // Sentinel() when untouched
    // The two limits leave a millisecond or two of slack where the exact tick of the last look
    // does not matter; equal limits demand an exact time.
    std::uint32_t minElapsedMs;  // simulated time the wait must at least take
    std::uint32_t maxElapsedMs;  // ... and may at most take
    // One sleep of the waiting thread that ends at stallAtMs lasts stallByMs longer,
    // as when the thread is descheduled.
    std::uint32_t stallAtMs = 0;
    // Zero means no stall, and stallAtMs is then ignored.
    std::uint32_t stallByMs = 0;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const WaitCase& c, std::ostream* out) {
    *out << c.name;
}

// The parentheses matter: braces would be read as a list of two elements, the count and the byte.
Bytes Repeat(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

// The cases sit on both sides of three bounds: 1000 ms of silence, 5000 ms in all and 64 bytes
// without a tailer. Silence is measured from the last bytes received, or from the request if none
// came.
std::vector<WaitCase> WaitCases() {
    const Bytes ack = Frame(CMD_ACK, {0});
    const Package ackPackage = Make(CMD_ACK, {0});
    const Bytes header = {'A', 'T'};
    // One byte every 900 ms: never 1000 ms of silence, never E,D, far below 64 bytes.
    std::vector<std::pair<std::uint32_t, Bytes>> trickle = {{0, header}};
    // Adds 22 bytes, the last at 19800 ms. With the header that makes 24, so neither the silence
    // nor the byte bound can end this wait, and the total bound must.
    for (std::uint32_t at = 900; at < 20000; at += 900) {
        trickle.push_back({at, {'x'}});
    }
    // In the stall cases the bytes fall due while the thread sleeps. Five bytes come at 0 ms and
    // the rest at 900; the sleep ending at 850 lasts 200 longer, so the next look is at 1050. That
    // is past the silence, yet the queued rest must be read before the time is judged. For the
    // byte bound, 2 + 62 = 64 bytes still wait, while 2 + 63 or 2 + 40 + 23 = 65 end the wait. A
    // tailer is looked for before the length is judged, so 104 bytes ending in E,D reach the
    // parser.
    return {
        {"reply after 999 ms of silence", {{999, ack}}, true, kEarlier, {}, ackPackage, 999, 1000},
        {"reply queued while the waiting thread was stalled past the silence",
         {{0, Slice(ack, 0, 5)}, {900, Slice(ack, 5, 12)}},
         true,
         kEarlier,
         {},
         ackPackage,
         1050,
         1050,
         850,
         200},
        {"rest queued during a stall that ends exactly at the silence's end",
         {{0, Slice(ack, 0, 5)}, {997, Slice(ack, 5, 12)}},
         true,
         kEarlier,
         {},
         ackPackage,
         1000,
         1000,
         990,
         10},
        {"a stall past the total bound still judges what is queued",
         {{900, Slice(ack, 0, 3)},
          {1800, Slice(ack, 3, 6)},
          {2700, Slice(ack, 6, 9)},
          {3600, Slice(ack, 9, 10)},
          {4500, Slice(ack, 10, 11)},
          {4990, Slice(ack, 11, 12)}},
         true,
         kEarlier,
         {},
         ackPackage,
         5300,
         5300,
         4980,
         320},
        {"reply after 1000 ms of silence",
         {{1000, ack}},
         false,
         kTimeout,
         Logged({kTimeout}),
         Sentinel(),
         1000,
         1001},
        {"pieces 900 ms apart exceed one silence in all",
         {{900, Slice(ack, 0, 3)}, {1800, Slice(ack, 3, 6)}, {2700, Slice(ack, 6, 12)}},
         true,
         kEarlier,
         {},
         ackPackage,
         2700,
         2701},
        {"pieces 900 ms apart completing just inside the total bound",
         {{900, Slice(ack, 0, 2)},
          {1800, Slice(ack, 2, 4)},
          {2700, Slice(ack, 4, 6)},
          {3600, Slice(ack, 6, 8)},
          {4500, Slice(ack, 8, 10)},
          {4999, Slice(ack, 10, 12)}},
         true,
         kEarlier,
         {},
         ackPackage,
         4999,
         5000},
        {"header then 1000 ms of silence",
         {{0, header}},
         false,
         kTimeout,
         {},
         Sentinel(),
         1000,
         1001},
        {"a reply trickling for ever hits the total bound",
         trickle,
         false,
         kTimeout,
         {},
         Sentinel(),
         5000,
         5002},
        {"64 bytes without E,D wait out the silence",
         {{0, Concat(header, Repeat('x', 62))}},
         false,
         kTimeout,
         {},
         Sentinel(),
         1000,
         1001},
        {"65 bytes without E,D end the wait at once",
         {{0, Concat(header, Repeat('x', 63))}},
         false,
         kTooLong,
         Logged({kTooLong}),
         Sentinel(),
         0,
         0},
        {"the byte bound counts across reads",
         {{0, Concat(header, Repeat('x', 40))}, {10, Repeat('x', 23)}},
         false,
         kTooLong,
         Logged({kTooLong}),
         Sentinel(),
         10,
         10},
        {"a long run ending in E,D is still parsed",
         {{0, Concat(Concat(header, Repeat('x', 100)), {'E', 'D'})}},
         false,
         "cmdError:Package Size Error",
         {},
         Make(CMD_ERROR, {RC_SIZE_ERROR}),
         0,
         0},
    };
}

// Each WaitCase runs as a test of its own with a fresh fixture, so no stall, arrival or error text
// carries over from another case.
class ReplyWait : public LinkOverFake, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReplyWait, EndsAsTheBoundsSay) {
    const WaitCase& c = GetParam();
    OnRequest([&c](fake_serial::Device& d) {
        // Everything is scheduled at once, with each delay counted from the request and not from
        // the piece before.
        for (const auto& [delay, bytes] : c.arrivals) {
            d.ReceiveAfter(delay, bytes);
        }
    });
    if (c.stallByMs > 0) {
        const std::uint32_t stallAt = tick_fake::Now() + c.stallAtMs;
        tick_fake::SetSleepHook([stallAt, &c](std::uint32_t now) {
            // Moving the clock inside the sleep makes that one sleep longer: bytes due in the
            // added time are queued before the link looks again.
            if (now == stallAt) {
                tick_fake::Advance(c.stallByMs);
            }
        });
    }
    Package reply = Sentinel();
    std::uint32_t elapsed = 0;

    EXPECT_EQ(Run(reply, &elapsed), c.result);
    // The hook lives in the clock fake, outside the fixture, and holds a reference to this case,
    // so it is removed as soon as the exchange is over.
    tick_fake::SetSleepHook(nullptr);

    EXPECT_EQ(link.errorText, c.errorText);
    EXPECT_EQ(log.Lines(), c.logged);
    EXPECT_EQ(reply, c.reply);
    EXPECT_GE(elapsed, c.minElapsedMs);
    EXPECT_LE(elapsed, c.maxElapsedMs);
    // The wait's own record on its tick: what a fault run judges a time-out by.
    const ReplyWaitRecord& wait = link.replyWait;
    // Equality also shows that the drain and the write took no simulated time: the whole exchange
    // is the wait.
    EXPECT_EQ(wait.waitedMs, elapsed);
    EXPECT_LE(wait.plannedSilenceMs, kReplySilenceMs) << "no sleep planned past the silence";
    EXPECT_LT(wait.emptyLookSilenceMs, kReplySilenceMs) << "no waiting on after the silence";
    if (c.errorText == kTimeout) {
        // The two bounds differ at their edge: 1000 ms of silence is already too long, while 5000
        // ms in all is still allowed and only more than that ends the wait.
        EXPECT_TRUE(wait.endSilenceMs >= kReplySilenceMs || wait.waitedMs > kReplyTotalMs)
            << "ended after " << wait.endSilenceMs << " ms of silence, " << wait.waitedMs
            << " ms in all";
    } else {
        // A wait that ended with a reply or with too many bytes did not end in silence, and its
        // record says so with 0.
        EXPECT_EQ(wait.endSilenceMs, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, ReplyWait, ::testing::ValuesIn(WaitCases()),
                         [](const ::testing::TestParamInfo<WaitCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "64 bytes without E,D wait out the silence" becomes
                             // 64_bytes_without_E_D_wait_out_the_silence.
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p) {
                                 const bool alnum = (*p >= 'a' && *p <= 'z') ||
                                                    (*p >= 'A' && *p <= 'Z') ||
                                                    (*p >= '0' && *p <= '9');
                                 name += alnum ? *p : '_';
                             }
                             return name;
                         });

TEST_F(LinkOverFake, EveryCutOfAReplyGivesTheSameReply) {
    const Bytes frame = Frame(CMD_STATUS_REPLY, {7, 2});
    const std::size_t n = frame.size();
    for (std::size_t first = 1; first < n; ++first) {
        // Starting at first lets the middle piece be empty, which covers the replies cut in two as
        // well. For n bytes this makes n * (n - 1) / 2 runs.
        for (std::size_t second = first; second < n; ++second) {
            SCOPED_TRACE("cut at " + std::to_string(first) + " and " + std::to_string(second));
            device->Reset();
            OnRequest([&](fake_serial::Device& d) {
                // The pieces come 5 ms apart and the link looks every simulated millisecond, so
                // each piece is read by itself.
                d.ReceiveAfter(5, Slice(frame, 0, first));
                d.ReceiveAfter(10, Slice(frame, first, second));
                d.ReceiveAfter(15, Slice(frame, second, n));
            });
            Package reply = Sentinel();
            EXPECT_TRUE(Run(reply));
            EXPECT_EQ(reply, Make(CMD_STATUS_REPLY, {7, 2}));
            // Nothing is left to arrive, so the link did not settle for a reply before the last
            // piece was in.
            EXPECT_EQ(device->Scheduled(), 0u);
        }
    }
    // One check after the loop is enough: an error in any run would have replaced the planted
    // text, and nothing here sets it again.
    EXPECT_EQ(link.errorText, kEarlier);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(LinkOverFake, StopAcceptingEndsTheWaitAtItsNextPass) {
    // The owner stops the link 10 ms into the wait; the answer would come at 500 ms.
    OnRequest([](fake_serial::Device& d) { d.ReceiveAfter(500, Frame(CMD_ACK, {0})); });
    const std::uint32_t stopAt = tick_fake::Now() + 10;
    // The stop comes from inside the link's own sleep, so its moment is exact and no second thread
    // is needed.
    tick_fake::SetSleepHook([this, stopAt](std::uint32_t now) {
        if (now == stopAt) {
            link.StopAccepting();
        }
    });
    Package reply = Sentinel();
    std::uint32_t elapsed = 0;

    EXPECT_FALSE(Run(reply, &elapsed));
    tick_fake::SetSleepHook(nullptr);

    // Exactly 10 ms: the stop is noticed right after the sleep in which it happened, without
    // another sleep.
    EXPECT_EQ(elapsed, 10u);
    EXPECT_EQ(link.errorText, kNotConnected);
    EXPECT_TRUE(link.exchangeCut);
    EXPECT_TRUE(log.Lines().empty()) << "the owner's cut is not the line's failure";
    EXPECT_EQ(reply, Sentinel());
    // The acknowledgement due at 500 ms is still entirely on its way, so the wait did not run on
    // to meet it.
    EXPECT_EQ(device->Scheduled(), Frame(CMD_ACK, {0}).size());
}

TEST_F(LinkOverFake, ACmdErrorIsTheControllersOnlyWhenItsFrameIsValid) {
    Bytes badChecksum = Frame(CMD_ACK, {0});
    // One flipped bit spoils the checksum while the header, the size and the tailer stay right, so
    // the frame is complete but does not verify.
    badChecksum[6] ^= 0x01;
    struct Case {
        const char* name;
        Bytes answer;
        std::string errorText;
        // Both failures reach the caller as a CMD_ERROR package with a "cmdError:" text. This flag
        // is what tells a refusal by the controller from a frame the link itself rejected.
        bool malformed;
    };
    const Case cases[] = {
        {"controller refuses", Frame(CMD_ERROR, {RC_BUSY}), "cmdError:Is Busy Now", false},
        {"checksum broken on the line", badChecksum, "cmdError:Package CheckSum Error", true},
        {"valid acknowledgement", Frame(CMD_ACK, {0}), kEarlier, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link.SetErrorText(kEarlier);
        link.replyMalformed = !c.malformed;  // a stale value must not survive
        OnRequest([&c](fake_serial::Device& d) { d.Receive(c.answer); });
        Package reply = Sentinel();
        // The result is left unchecked because it differs between the cases; the text and the flag
        // are the subject here.
        Run(reply);
        EXPECT_EQ(link.errorText, c.errorText);
        EXPECT_EQ(link.replyMalformed, c.malformed);
    }
}

TEST_F(LinkOverFake, TheObserverSeesEveryExchangeAsItEnded) {
    std::vector<ExchangeReport> reports;
    // The callback holds a reference to a local vector, while the link belongs to the fixture and
    // outlives it. The observer is therefore removed before the test ends.
    link.Observe([&reports](const ExchangeReport& report) { reports.push_back(report); });
    struct Case {
        const char* name;
        std::uint32_t delayMs;
        Bytes answer;  // none: silence
        bool exchanged;
        // Empty when no reply was parsed. A refusal does carry its package, although the exchange
        // counts as failed.
        std::optional<Package> reply;
        // The text of this exchange alone: a success reports an empty one even while
        // link.errorText still holds an earlier failure.
        std::string errorText;
        ReplyWaitRecord wait;  // the fake device's wait looks every simulated millisecond
    };
    // For the reply at 300 ms the record reads: waited 300, ended with 0 ms of silence, planned to
    // sleep up to 1000, last found the queue empty at 299. The reply that comes at once needs no
    // sleep and meets no empty queue, so its figures are all 0.
    const Case cases[] = {
        {"acknowledged after 300 ms",
         300,
         Frame(CMD_ACK, {0}),
         true,
         Make(CMD_ACK, {0}),
         "",
         {300, 0, 1000, 299}},
        {"refused at once",
         0,
         Frame(CMD_ERROR, {RC_BUSY}),
         false,
         Make(CMD_ERROR, {RC_BUSY}),
         "cmdError:Is Busy Now",
         {0, 0, 0}},
        {"silence", 0, {}, false, std::nullopt, kTimeout, {1000, 1000, 1000, 999}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a size of 1 below means one report per exchange.
        reports.clear();
        OnRequest([&c](fake_serial::Device& d) {
            if (!c.answer.empty()) {
                d.ReceiveAfter(c.delayMs, c.answer);
            }
        });
        Package reply = Sentinel();
        EXPECT_EQ(Run(reply), c.exchanged);
        // ASSERT rather than EXPECT, because reports[0] must not be read from an empty vector.
        ASSERT_EQ(reports.size(), 1u);
        const ExchangeReport& r = reports[0];
        EXPECT_EQ(r.request, request);
        EXPECT_TRUE(r.requestSent);
        EXPECT_EQ(r.exchanged, c.exchanged);
        EXPECT_EQ(r.reply, c.reply);
        EXPECT_EQ(r.errorText, c.errorText);
        EXPECT_EQ(r.wait.waitedMs, c.wait.waitedMs);
        EXPECT_EQ(r.wait.endSilenceMs, c.wait.endSilenceMs);
        EXPECT_EQ(r.wait.plannedSilenceMs, c.wait.plannedSilenceMs);
        EXPECT_EQ(r.wait.emptyLookSilenceMs, c.wait.emptyLookSilenceMs);
    }
    link.Observe(nullptr);
    Package reply = Sentinel();
    OnRequest([](fake_serial::Device& d) { d.Receive(Frame(CMD_ACK, {0})); });
    Run(reply);
    EXPECT_EQ(reports.size(), 1u) << "no observer once it is removed";
}

// ---- Result texts ----------------------------------------------------------------

TEST(ControllerLinkTexts, TableHoldsTheResultTextsAndAnythingElseIsUnknown) {
    // No port is needed: the table is filled on construction and the lookups work on a const link.
    const ControllerLink link(nullptr, [](std::string, unsigned long) {});
    // The texts as they stand, not as the function that fills the table gives them.
    const char* const expected[kResultTextCount] = {
        "Succeed",
        "Package CheckSum Error",
        "Package Size Error",
        "Package Header Error",
        "Package Tailer Error",
        "Package Command Not Support",
        "Is Busy Now",
        "Disconnect Controller(CTRL)",
        "Disconnect Controller(OK)",
        "Disconnect Controller(NG)",
        "Disconnect Controller(CTRL|OK)",
        "Disconnect Controller(CTRL|NG)",
        "Disconnect Controller(OK|NG)",
        "Disconnect Controller(CTRL|OK|NG)",
        "SerialPort Not connect",
        "Unknown Error...",
    };
    // Each text is checked in the table and through the lookup, so an error in either one shows by
    // itself.
    for (int code = 0; code < kResultTextCount; ++code) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(link.resultTexts[code], expected[code]);
        EXPECT_STREQ(link.ResultText(static_cast<ResultCode>(code)), expected[code]);
    }
    // The loop goes by number only; these two tie the named codes to their texts, so a reordered
    // enumeration fails here.
    EXPECT_STREQ(link.ResultText(RC_BUSY), "Is Busy Now");
    EXPECT_STREQ(link.ResultText(RC_SERIAL_NOT_CONNECTED), "SerialPort Not connect");
    // 15 is the table's own last entry, 16 the first code past its end and 255 the largest a byte
    // can hold. Codes beyond the table must give the same text as the last entry and not index
    // past the array.
    for (int code : {15, 16, 200, 255}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(link.ResultText(static_cast<ResultCode>(code)), "Unknown Error...");
    }
    // Looking a text up does not record it as an error.
    EXPECT_EQ(link.errorText, "");
}

}  // namespace
