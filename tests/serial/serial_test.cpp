// serial::Serial against a real line: one body for every backend. Natively the line
// is a pseudo-terminal pair, under Wine two COM ports joined by socat (both are
// pseudo-terminals underneath); serial_test_peer.h gives the other end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "serial/serial.h"
#include "tests/serial/serial_test_access.h"
#include "tests/serial/serial_test_peer.h"
#include "tests/support/poll_until.h"

namespace {

using serial::ByteSize;
using serial::FlowControl;
using serial::Parity;
using serial::StopBits;
using serial_test::LineReadback;
using serial_test::Peer;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

std::string IoText(const std::string& description, int line) {
    return "IO Exception: " + description + ", file (>.<).boom~~, line " + std::to_string(line) +
           ".";
}

// The port panel's time-outs.
serial::TimeoutSettings PanelTimeouts() {
    serial::TimeoutSettings timeouts;
    timeouts.interByteMs = 1;
    timeouts.readConstantMs = 100;
    return timeouts;
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Polls bytesWaiting until it reports `count` (the line may take a moment).
bool WaitForBytes(serial::Serial& port, std::size_t count) {
    return PollUntil(std::chrono::seconds(3), [&] { return port.bytesWaiting() >= count; }) &&
           port.bytesWaiting() == count;
}

// Runs `call` on another thread; false if it has not finished within 5 s (a lock
// left held). The thread is then left behind, blocked; the test fails.
template <class Call>
bool FinishesOnAnotherThread(Call call) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, call]() mutable {
        call();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

class SerialPortTest : public ::testing::Test {
  protected:
    // Opens the port under test with the panel's settings and drops whatever an
    // earlier test left on the line.
    void OpenPanelPort(serial::Serial& port, std::uint32_t baudRate = 115200) {
        port.setPort(peer.portName());
        port.setBaudRate(baudRate);
        port.setTimeouts(PanelTimeouts());
        port.open();
        ASSERT_TRUE(port.isOpen());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        port.read(port.bytesWaiting());
    }

    Peer peer;
};

// ---- Opening ----

TEST_F(SerialPortTest, EmptyNameIsInvalid) {
    serial::Serial port;
    try {
        port.open();
        FAIL() << "open of an empty name raised nothing";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Empty port is invalid.");
    }
    EXPECT_FALSE(port.isOpen());
}

TEST_F(SerialPortTest, MissingDeviceRaisesLine83AndStaysClosed) {
    const std::string name = serial_test::MissingPortName();
    const std::string expected = IoText("Specified port, " + name + ", does not exist.", 83);
    serial::Serial port;
    port.setPort(name);
    for (int attempt = 0; attempt < 2; ++attempt) {  // a later open may be tried
        try {
            port.open();
            FAIL() << "open of " << name << " raised nothing";
        } catch (const serial::IOException& e) {
            EXPECT_EQ(e.what(), expected);
            EXPECT_EQ(e.getLine(), 83);
            EXPECT_EQ(e.openFailure(), serial::OpenFailure::NoSuchPort);
        }
        EXPECT_FALSE(port.isOpen());
    }
    try {
        serial::Serial constructed(name);
        FAIL() << "constructing with " << name << " raised nothing";
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), expected);
    }
}

TEST_F(SerialPortTest, OpenOfAnOpenPortRaisesAndKeepsItOpen) {
    serial::Serial port;
    OpenPanelPort(port);
    try {
        port.open();
        FAIL() << "second open raised nothing";
    } catch (const serial::SerialException& e) {
        EXPECT_STREQ(e.what(), "SerialException Serial port already open. failed.");
    }
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.write({0x41}), 1u);
    EXPECT_EQ(peer.receive(1, 2000), Bytes({0x41}));
}

TEST_F(SerialPortTest, SecondOpenerIsRefused) {
    serial::Serial first(peer.portName());
    serial::Serial second;
    second.setPort(peer.portName());
    if (serial_test::UnderWine()) {
        // Wine does not apply CreateFileW's share mode 0 to a COM device (Windows
        // refuses with an access error), so the second opener gets in there: what the
        // backend asked for is checked at the call instead.
        EXPECT_EQ(serial_test::LastShareModeOfPort(), 0) << "the port is not opened exclusively";
        second.open();
        EXPECT_TRUE(first.isOpen());
        EXPECT_TRUE(second.isOpen());
        return;
    }
    try {
        second.open();
        FAIL() << "a second opener was let in";
    } catch (const serial::IOException& e) {
        // The error number is the platform's: an access or sharing error on Windows,
        // the flock's EWOULDBLOCK on POSIX.
        EXPECT_EQ(
            std::string(e.what()).rfind("IO Exception: Unknown error opening the serial port: ", 0),
            0u)
            << e.what();
        EXPECT_EQ(e.getLine(), 86);
        // Told apart from the other failures, for the runner's sentence.
        EXPECT_EQ(e.openFailure(), serial::OpenFailure::Busy);
    }
    EXPECT_FALSE(second.isOpen());
    EXPECT_TRUE(first.isOpen());
    first.close();
    second.open();
    EXPECT_TRUE(second.isOpen());
}

TEST_F(SerialPortTest, CloseTwiceIsHarmlessAndThePortReopens) {
    serial::Serial port;
    port.close();  // closed: nothing happens
    OpenPanelPort(port);
    port.close();
    EXPECT_FALSE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen());
    port.open();
    EXPECT_TRUE(port.isOpen());
}

// ---- Line settings ----

struct SettingsCase {
    const char* name;
    std::uint32_t baudRate;
    ByteSize byteSize;
    Parity parity;
    StopBits stopBits;
    FlowControl flowControl;
    unsigned stopBitsSeen;
    bool cts, xonOut, xonIn;
};

TEST_F(SerialPortTest, LineSettingsReachTheDevice) {
    // POSIX has no one and a half stop bits: they are sent as two (and Wine does
    // the same over a terminal).
    const SettingsCase cases[] = {
        {"panel", 115200, ByteSize::Eight, Parity::None, StopBits::One, FlowControl::None, 1, false,
         false, false},
        {"software", 9600, ByteSize::Eight, Parity::None, StopBits::Two, FlowControl::Software, 2,
         false, true, true},
        {"hardware", 19200, ByteSize::Eight, Parity::None, StopBits::One, FlowControl::Hardware, 1,
         true, false, false},
        {"one-and-a-half", 57600, ByteSize::Eight, Parity::None, StopBits::OnePointFive,
         FlowControl::None, 2, false, false, false},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        serial::Serial port(peer.portName(), c.baudRate, {}, c.byteSize, c.parity, c.stopBits,
                            c.flowControl);
        const LineReadback line = peer.readBack(port);
        EXPECT_EQ(line.baudRate, c.baudRate);
        EXPECT_EQ(line.dataBits, 8u);
        EXPECT_FALSE(line.parityEnabled);
        EXPECT_EQ(line.stopBits, c.stopBitsSeen);
        EXPECT_EQ(line.ctsFlow, c.cts);
        EXPECT_EQ(line.xonOutput, c.xonOut);
        EXPECT_EQ(line.xonInput, c.xonIn);
    }
}

TEST_F(SerialPortTest, SettingsTheTerminalRefusesRaiseLine263AndReleaseTheDevice) {
    // A pseudo-terminal keeps 8 data bits without parity, and glibc's tcsetattr
    // reports that as EINVAL (Wine's SetCommState fails the same way), so these
    // valid settings are refused here as a driver would refuse them. Only 5 bits
    // differ: glibc does not check CS5, the POSIX backend does, Wine does not.
    const struct {
        const char* name;
        ByteSize byteSize;
        Parity parity;
    } cases[] = {
        {"7 bits, even", ByteSize::Seven, Parity::Even},
        {"8 bits, odd", ByteSize::Eight, Parity::Odd},
        {"6 bits, space", ByteSize::Six, Parity::Space},
        {"5 bits, none", ByteSize::Five, Parity::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.byteSize == ByteSize::Five && std::string(serial_test::kBackend) == "win32") {
            serial::Serial port(peer.portName(), 9600, {}, c.byteSize, c.parity);
            EXPECT_EQ(peer.readBack(port).dataBits, 8u);  // taken, and not kept
            continue;
        }
        try {
            serial::Serial port(peer.portName(), 9600, {}, c.byteSize, c.parity);
            FAIL() << "the terminal took the settings";
        } catch (const serial::IOException& e) {
            EXPECT_EQ(e.what(), IoText("Error setting serial port settings.", 263));
        }
        serial::Serial good(peer.portName(), 9600);
        EXPECT_TRUE(good.isOpen());
    }
}

TEST_F(SerialPortTest, OtherFlowControlValuesLeaveTheFlowSettingsAlone) {
    for (FlowControl before : {FlowControl::Hardware, FlowControl::None}) {
        serial::Serial(peer.portName(), 9600, {}, ByteSize::Eight, Parity::None, StopBits::One,
                       before);
        const bool ctsBefore = before == FlowControl::Hardware;
        serial::Serial port(peer.portName(), 9600, {}, ByteSize::Eight, Parity::None, StopBits::One,
                            static_cast<FlowControl>(7));
        EXPECT_TRUE(port.isOpen());
        const LineReadback line = peer.readBack(port);
        EXPECT_EQ(line.ctsFlow, ctsBefore);
        EXPECT_FALSE(line.xonOutput);
        EXPECT_FALSE(line.xonInput);
    }
}

TEST_F(SerialPortTest, BadLineValuesRaiseInvalidArgumentAndReleaseTheDevice) {
    struct BadCase {
        ByteSize byteSize;
        Parity parity;
        StopBits stopBits;
        const char* text;
    };
    const BadCase cases[] = {
        {static_cast<ByteSize>(9), static_cast<Parity>(5), StopBits::One, "invalid char len"},
        {static_cast<ByteSize>(4), Parity::None, StopBits::One, "invalid char len"},
        {ByteSize::Eight, Parity::None, static_cast<StopBits>(0), "invalid stop bit"},
        {ByteSize::Eight, static_cast<Parity>(5), static_cast<StopBits>(4), "invalid stop bit"},
        {ByteSize::Eight, static_cast<Parity>(5), StopBits::One, "invalid parity"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            serial::Serial port(peer.portName(), 9600, {}, c.byteSize, c.parity, c.stopBits);
            FAIL() << "bad settings raised nothing";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        // The failed open released the device.
        serial::Serial good(peer.portName());
        EXPECT_TRUE(good.isOpen());
    }
}

TEST_F(SerialPortTest, SettingsOnAClosedPortTouchNothingUntilOpen) {
    serial::Serial port;
    port.setPort(peer.portName());
    port.setBaudRate(9600);
    port.open();
    port.close();
    const LineReadback before = peer.readBack(port);
    EXPECT_EQ(before.baudRate, 9600u);

    port.setBaudRate(12345);  // not a rate any driver here takes, yet nothing raises
    port.setBaudRate(38400);
    port.setTimeouts(PanelTimeouts());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(peer.readBack(port).baudRate, 9600u);

    port.open();
    EXPECT_EQ(peer.readBack(port).baudRate, 38400u);
}

TEST_F(SerialPortTest, SetPortOnAnOpenPortReopensUnderTheNewName) {
    serial::Serial port;
    OpenPanelPort(port);
    port.setPort(peer.portName());
    EXPECT_TRUE(port.isOpen());
    EXPECT_EQ(port.write({0x55}), 1u);
    EXPECT_EQ(peer.receive(1, 2000), Bytes({0x55}));

    const std::string missing = serial_test::MissingPortName();
    try {
        port.setPort(missing);
        FAIL() << "reopen under a missing name raised nothing";
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.getLine(), 83);
    }
    EXPECT_FALSE(port.isOpen());
    // Both locks are free again and the old device was released.
    port.setPort(peer.portName());
    EXPECT_FALSE(port.isOpen());
    port.open();
    EXPECT_TRUE(port.isOpen());
}

// ---- Reading and writing ----

TEST_F(SerialPortTest, ReadWithThePanelTimeoutsReturnsWhatArrived) {
    serial::Serial port;
    OpenPanelPort(port);

    auto start = Clock::now();
    EXPECT_EQ(port.read(10), "");
    EXPECT_LT(MsSince(start), 2000);  // the total time-out is 100 ms

    peer.send({'a', 'b', 'c'});
    ASSERT_TRUE(WaitForBytes(port, 3));
    start = Clock::now();
    EXPECT_EQ(port.read(10), "abc");  // ends at the gap after the last byte
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_EQ(port.read(0), "");
}

// The panel's time-outs end a read before bytes that come later, which the next read
// then gets: shown by the order of bytes, not by a clock. The later bytes also end a
// read that ignored its time-outs, so that such a fault fails rather than hangs.
TEST_F(SerialPortTest, PanelTimeoutsEndAReadBeforeLaterBytes) {
    serial::Serial port;
    OpenPanelPort(port);
    using std::chrono::milliseconds;

    // Nothing queued: the total time-out (100 ms) ends the read; "z" comes at 300 ms.
    std::thread late([this] {
        std::this_thread::sleep_for(milliseconds(300));
        peer.send({'z'});
    });
    EXPECT_EQ(port.read(10), "");
    late.join();
    ASSERT_TRUE(WaitForBytes(port, 1));
    EXPECT_EQ(port.read(10), "z");

    // "ab" queued, "c" 300 ms later: the gap after "ab" ends the read.
    peer.send({'a', 'b'});
    ASSERT_TRUE(WaitForBytes(port, 2));
    std::thread rest([this] {
        std::this_thread::sleep_for(milliseconds(300));
        peer.send({'c'});
        std::this_thread::sleep_for(milliseconds(700));
        peer.send({'d', 'e', 'f', 'g', 'h', 'i', 'j'});
    });
    EXPECT_EQ(port.read(10), "ab");
    rest.join();
    ASSERT_TRUE(WaitForBytes(port, 8));
    EXPECT_EQ(port.read(10), "cdefghij");
}

TEST_F(SerialPortTest, BytesWaitingAndBothReadForms) {
    serial::Serial port;
    OpenPanelPort(port);
    EXPECT_EQ(port.bytesWaiting(), 0u);

    peer.send({1, 2, 3, 4, 5, 6, 7});
    ASSERT_TRUE(WaitForBytes(port, 7));
    EXPECT_EQ(port.read(2), std::string("\x01\x02", 2));
    EXPECT_EQ(port.bytesWaiting(), 5u);

    Bytes buffer = {0xEE};  // earlier contents stay
    EXPECT_EQ(port.read(buffer, 3), 3u);
    EXPECT_EQ(buffer, Bytes({0xEE, 3, 4, 5}));
    EXPECT_EQ(port.read(buffer, 0), 0u);
    EXPECT_EQ(port.read(buffer, 5), 2u);  // fewer than asked: the time-out ends it
    EXPECT_EQ(buffer, Bytes({0xEE, 3, 4, 5, 6, 7}));
    EXPECT_EQ(port.bytesWaiting(), 0u);
}

TEST_F(SerialPortTest, ReadWithoutTimeoutsWaitsForTheFullCount) {
    serial::Serial port(peer.portName(), 115200);  // all time-outs 0
    std::thread sender([this] {
        peer.send({'x'});
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        peer.send({'y', 'z'});
    });
    EXPECT_EQ(port.read(3), "xyz");
    sender.join();
}

TEST_F(SerialPortTest, WriteReachesThePeer) {
    serial::Serial port;
    OpenPanelPort(port);
    Bytes frame;
    for (int i = 0; i < 256; ++i) {
        frame.push_back(static_cast<std::uint8_t>(i));  // every byte value, raw
    }
    EXPECT_EQ(port.write(frame), frame.size());
    EXPECT_EQ(peer.receive(frame.size(), 3000), frame);
    EXPECT_EQ(port.write({}), 0u);
}

// XON and XOFF (0x11, 0x13), CR, LF, NUL and bytes above 0x7F pass untouched both
// ways with FlowControl::None, whatever flow control and translation the device was
// left with.
TEST_F(SerialPortTest, EveryByteValuePassesUntouchedWithoutFlowControl) {
    peer.cookLine();
    serial::Serial port;
    OpenPanelPort(port);
    const LineReadback line = peer.readBack(port);
    EXPECT_FALSE(line.xonOutput);
    EXPECT_FALSE(line.xonInput);
    EXPECT_FALSE(line.ctsFlow);

    const Bytes bytes = {0x11, 0x13, 0x41, 0x0D, 0x0A, 0x00, 0x91, 0x93, 0x13, 0x11, 0xFF, 0x7F};
    EXPECT_EQ(port.write(bytes), bytes.size());
    EXPECT_EQ(peer.receive(bytes.size() + 4, 500), bytes) << "what the port sent";
    peer.send(bytes);
    ASSERT_TRUE(WaitForBytes(port, bytes.size())) << "what the port received";
    Bytes received;
    EXPECT_EQ(port.read(received, bytes.size()), bytes.size());
    EXPECT_EQ(received, bytes);
}

// A line that does not drain (nobody reads the far end): a write returns a short count
// once its write time-out has run out, instead of blocking for ever.
TEST_F(SerialPortTest, AWriteThatCannotCompleteEndsAtItsTimeout) {
    serial::Serial port;
    OpenPanelPort(port);
    serial::TimeoutSettings bounded = PanelTimeouts();
    bounded.writeConstantMs = 50;
    bounded.writePerByteMs = 1;
    port.setTimeouts(bounded);
    std::size_t lastWrite = 0;
    const bool ended = FinishesOnAnotherThread([&port, &lastWrite] {
        const Bytes block(256, 0x55);
        for (int i = 0; i < 65536; ++i) {
            lastWrite = port.write(block);
            if (lastWrite < block.size()) {
                return;
            }
        }
    });
    ASSERT_TRUE(ended) << "a write blocked past its time-out";
    EXPECT_LT(lastWrite, 256u) << "16 MiB went into a line nobody reads";
}

// An output queue that never empties (a stuck adapter): with write time-outs the flush
// gives up at the bound a write of those bytes has, instead of waiting for ever, and
// never asks the platform's unbounded flush.
TEST_F(SerialPortTest, FlushOfAQueueThatNeverDrainsEndsAtTheWriteBound) {
    if (!serial_test::StickOutputQueue(true)) {
        GTEST_SKIP() << "a pseudo-terminal reports no output queue: the bound is the write's";
    }
    serial::Serial port;
    OpenPanelPort(port);
    serial::TimeoutSettings bounded = PanelTimeouts();
    bounded.writeConstantMs = 50;
    bounded.writePerByteMs = 1;
    port.setTimeouts(bounded);
    const bool ended = FinishesOnAnotherThread([&port] { port.flush(); });
    serial_test::StickOutputQueue(false);
    ASSERT_TRUE(ended) << "the flush waited past its bound";
    EXPECT_EQ(serial_test::UnboundedFlushesOfPort(), 0);
}

TEST_F(SerialPortTest, FlushSendsAndKeepsTheInput) {
    serial::Serial port;
    OpenPanelPort(port);
    peer.send({9, 8});
    ASSERT_TRUE(WaitForBytes(port, 2));
    EXPECT_EQ(port.write({'h', 'i'}), 2u);
    port.flush();
    EXPECT_EQ(peer.receive(2, 2000), Bytes({'h', 'i'}));
    EXPECT_EQ(port.bytesWaiting(), 2u);  // nothing discarded
    EXPECT_EQ(port.read(2), std::string("\x09\x08", 2));
}

// ---- Waiting for input ----

TEST_F(SerialPortTest, WaitReadableWakesForInputAndKeepsEveryByteInOrder) {
    serial::Serial port;
    OpenPanelPort(port);
    EXPECT_FALSE(port.waitReadable(50)) << "nothing arrived";

    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.send({'a', 'b', 'c'});
    });
    EXPECT_TRUE(port.waitReadable(30000));
    sender.join();
    // The Win32 wait takes the first byte off the driver's queue: still counted, read first.
    ASSERT_TRUE(WaitForBytes(port, 3));
    EXPECT_TRUE(port.waitReadable(0)) << "bytes already queued";
    EXPECT_EQ(port.read(3), "abc");
    EXPECT_EQ(port.bytesWaiting(), 0u);
}

TEST_F(SerialPortTest, InterruptWaitEndsTheWaitInProgressOrElseTheNextOne) {
    serial::Serial port;
    OpenPanelPort(port);
    // Generous bounds: a wake-up that went unnoticed would end the wait only at 30 s.
    auto start = Clock::now();
    std::thread waker([&port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        port.interruptWait();
    });
    EXPECT_FALSE(port.waitReadable(30000));
    EXPECT_LT(MsSince(start), 10000);
    waker.join();

    port.interruptWait();
    start = Clock::now();
    EXPECT_FALSE(port.waitReadable(30000)) << "woken before it began";
    EXPECT_LT(MsSince(start), 10000);

    // The wake-up is spent: the next wait waits for input again.
    std::thread sender([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        peer.send({'z'});
    });
    EXPECT_TRUE(port.waitReadable(30000));
    sender.join();
    EXPECT_EQ(port.read(1), "z");
}

// ---- A closed port ----

TEST_F(SerialPortTest, ClosedPortOperationsRaisePortNotOpened) {
    serial::Serial port;
    EXPECT_EQ(port.bytesWaiting(), 0u);
    Bytes buffer;
    struct Call {
        const char* text;
        std::function<void()> run;
    };
    const Call calls[] = {
        {"PortNotOpenedException Serial::read failed.", [&] { port.read(4); }},
        {"PortNotOpenedException Serial::read failed.", [&] { port.read(buffer, 4); }},
        {"PortNotOpenedException Serial::write failed.", [&] { port.write({1}); }},
        {"PortNotOpenedException Serial::flush failed.", [&] { port.flush(); }},
    };
    for (int round = 0; round < 2; ++round) {  // the locks are free after each raise
        for (const Call& call : calls) {
            SCOPED_TRACE(call.text);
            try {
                call.run();
                FAIL() << "raised nothing";
            } catch (const serial::PortNotOpenedException& e) {
                EXPECT_STREQ(e.what(), call.text);
            }
        }
    }
    EXPECT_TRUE(buffer.empty());
}

TEST_F(SerialPortTest, LocksAreFreeAgainAfterEveryException) {
    serial::Serial port;
    auto expectNotOpened = [&] {
        EXPECT_THROW(port.read(1), serial::PortNotOpenedException);
        EXPECT_THROW(port.write({1}), serial::PortNotOpenedException);
        EXPECT_THROW(port.flush(), serial::PortNotOpenedException);
    };
    expectNotOpened();
    // Another thread claims both locks: none was left held by this one.
    EXPECT_TRUE(FinishesOnAnotherThread(expectNotOpened));
    EXPECT_THROW(port.setPort(serial_test::MissingPortName()); port.open(), serial::IOException);
    EXPECT_TRUE(FinishesOnAnotherThread([&] { port.setPort(peer.portName()); }));

    port.setTimeouts(PanelTimeouts());
    port.open();
    EXPECT_TRUE(FinishesOnAnotherThread([&] {
        port.read(1);
        port.write({0x33});
        port.flush();
    }));
    EXPECT_EQ(peer.receive(1, 2000), Bytes({0x33}));
}

TEST_F(SerialPortTest, ClosedPortSettersAndCountsRaiseNothing) {
    serial::Serial port;
    port.setBaudRate(12345);
    port.setTimeouts(PanelTimeouts());
    EXPECT_EQ(port.bytesWaiting(), 0u);
    port.close();
    port.close();
    EXPECT_FALSE(port.isOpen());
}

// ---- The mutexes behind the locks ----

TEST_F(SerialPortTest, ReleasingAMutexNotHeldIsDetected) {
    // The scope objects end the program on a failed release; the platform must
    // therefore report one (Win32 ReleaseMutex, a pthread error-checking mutex).
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer reports these deliberate unlocks of mutexes not held";
#endif
    using serial::SerialTestAccess;
    serial::Serial port;
    EXPECT_FALSE(SerialTestAccess::ReleaseReadMutex(port));
    EXPECT_FALSE(SerialTestAccess::ReleaseWriteMutex(port));
    ASSERT_TRUE(SerialTestAccess::ClaimReadMutex(port));
    ASSERT_TRUE(SerialTestAccess::ClaimWriteMutex(port));
    bool releasedElsewhere = true;
    std::thread([&] {
        releasedElsewhere =
            SerialTestAccess::ReleaseReadMutex(port) || SerialTestAccess::ReleaseWriteMutex(port);
    }).join();
    EXPECT_FALSE(releasedElsewhere);
    EXPECT_TRUE(SerialTestAccess::ReleaseWriteMutex(port));
    EXPECT_TRUE(SerialTestAccess::ReleaseReadMutex(port));
    EXPECT_FALSE(SerialTestAccess::ReleaseReadMutex(port));
}

// ---- A rate the driver refuses ----

TEST_F(SerialPortTest, RefusedRateReleasesTheDevice) {
    // The POSIX backend refuses a rate without a Bxxx constant. Wine takes 12345 on a
    // pseudo-terminal (a custom divisor on B38400, which reads back as 38400), and on
    // Windows it is the driver's choice: there the platform is made to refuse it at
    // SetCommState, as a driver would, so that the backend's handling of a refusal runs.
    if (serial_test::UnderWine()) {
        serial::Serial port(peer.portName(), 12345);
        EXPECT_TRUE(port.isOpen());
        EXPECT_EQ(peer.readBack(port).baudRate, 38400u);
    }
    if (std::string(serial_test::kBackend) != "posix") {
        ASSERT_TRUE(serial_test::RefuseRate(12345));
    }
    const std::string setState = IoText("Error setting serial port settings.", 263);
    try {
        serial::Serial port(peer.portName(), 12345);
        FAIL() << "the rate was taken";
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), setState);
    }
    serial::Serial port(peer.portName(), 9600);  // the device was released
    ASSERT_TRUE(port.isOpen());

    // On an open port: the device is closed, the port still says open, and calls
    // that need the device raise with the platform's invalid-handle error.
    try {
        port.setBaudRate(12345);
        FAIL() << "the rate was taken";
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), setState);
    }
    EXPECT_TRUE(port.isOpen());
    try {
        port.bytesWaiting();
        FAIL() << "bytesWaiting without a device raised nothing";
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.getLine(), 313);
    }
    EXPECT_THROW(port.read(1), serial::IOException);
    EXPECT_THROW(port.write({1}), serial::IOException);
    port.close();  // back to closed without a platform call
    EXPECT_FALSE(port.isOpen());
    port.setBaudRate(9600);
    port.open();
    EXPECT_TRUE(port.isOpen());
}

}  // namespace
