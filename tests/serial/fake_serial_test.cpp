// The fake device (tests/support/fake_serial.h) behind the real serial::Serial common
// code, on the simulated clock: what other components' tests rely on.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/serial.h"
#include "tests/support/fake_serial.h"
#include "tests/support/tick_fake.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fake_serial::Operation;

// Builds the complete what() text expected from a serial::IOException. The tests compare it whole,
// so the line argument has to match the place in the serial code that throws; moving a throw there
// means changing the number passed here.
std::string IoText(const std::string& description, int line) {
    return "IO Exception: " + description + ", file (>.<).boom~~, line " +
           std::to_string(line) + ".";
}

// A read ends once a gap of more than 1 ms follows a byte, or after 100 ms in total. The total
// does not grow with the count: read(5) without input takes exactly 100 ticks.
serial::TimeoutSettings PanelTimeouts() {
    serial::TimeoutSettings timeouts;
    timeouts.interByteMs = 1;
    timeouts.readConstantMs = 100;
    return timeouts;
}

// Devices and the simulated clock are shared by the whole process, so both are reset before a test
// and the devices again after it. A test's local ports are destroyed before TearDown runs.
class FakeSerialTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_serial::ResetAll();
        tick_fake::Reset(1000);
    }
    void TearDown() override { fake_serial::ResetAll(); }

    // The settings are given before open(), so the device gets them as part of opening. The caller
    // must have named the device first, since an unknown name makes open() throw.
    void OpenPanelPort(serial::Serial& port, const std::string& name) {
        port.setPort(name);
        port.setBaudRate(115200);
        port.setTimeouts(PanelTimeouts());
        port.open();
    }
};

TEST_F(FakeSerialTest, UnknownNameDoesNotExistAndASecondOpenerIsRefused) {
    serial::Serial port;
    port.setPort("COM7");
    try {
        port.open();
        // FAIL() records the failure and returns from the test, so a call that does not throw
        // cannot pass unnoticed.
        FAIL();
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), IoText("Specified port, COM7, does not exist.", 83));
    }
    // Asking for the device by name is what brings it into being; the same port object that just
    // failed can then open it.
    auto& device = fake_serial::DeviceNamed("COM7");
    port.open();
    EXPECT_TRUE(device.IsOpen());
    serial::Serial second;
    second.setPort("COM7");
    try {
        second.open();
        FAIL();
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), IoText("Unknown error opening the serial port: 5", 86));
    }
    port.close();
    EXPECT_FALSE(device.IsOpen());
}

TEST_F(FakeSerialTest, SettingsAreRecordedAfterTheRealChecks) {
    auto& device = fake_serial::DeviceNamed("COM3");
    serial::Serial port;
    OpenPanelPort(port, "COM3");
    const fake_serial::Settings settings = device.LastSettings();
    EXPECT_EQ(settings.baudRate, 115200u);
    EXPECT_EQ(settings.dataBits, 8u);
    EXPECT_EQ(settings.timeouts.interByteMs, 1u);
    EXPECT_EQ(settings.timeouts.readConstantMs, 100u);
    // The device takes one opener at a time. Were this port still open, the constructor below
    // would be refused with an IOException instead of reaching the byte size check.
    port.close();
    EXPECT_THROW(serial::Serial("COM3", 9600, {}, static_cast<serial::ByteSize>(9)),
                 std::invalid_argument);
    EXPECT_FALSE(device.IsOpen());  // released after the failed open
}

TEST_F(FakeSerialTest, InputArrivesByTheClockInOrder) {
    auto& device = fake_serial::DeviceNamed("COM3");
    serial::Serial port;
    OpenPanelPort(port, "COM3");
    device.Receive({1, 2});
    device.ReceiveAfter(50, {3});
    device.ReceiveAfter(10, {4});  // behind the chunk at +50: waits for it
    EXPECT_EQ(port.bytesWaiting(), 2u);
    // At +10 the byte 4 is due by its own time, yet the count stays at 2 because 3 is still ahead
    // of it. At +50 both arrive together.
    tick_fake::Advance(10);
    EXPECT_EQ(port.bytesWaiting(), 2u);
    tick_fake::Advance(40);
    EXPECT_EQ(port.bytesWaiting(), 4u);
    Bytes got;
    EXPECT_EQ(port.read(got, port.bytesWaiting()), 4u);
    EXPECT_EQ(got, Bytes({1, 2, 3, 4}));
}

TEST_F(FakeSerialTest, ReadHonoursTheTimeoutsInTicks) {
    auto& device = fake_serial::DeviceNamed("COM3");
    serial::Serial port;
    OpenPanelPort(port, "COM3");
    // No test code advances the clock here: the waiting read moves it, so the difference is the
    // time the read took.
    std::uint32_t start = tick_fake::Now();
    EXPECT_EQ(port.read(5), "");
    EXPECT_EQ(tick_fake::Now() - start, 100u);  // the total time-out

    device.ReceiveAfter(30, {'a', 'b'});
    device.ReceiveAfter(31, {'c'});
    device.ReceiveAfter(60, {'d'});  // after a gap longer than 1 ms: a second read
    start = tick_fake::Now();
    // The byte c comes 1 ms after b, which is still within the allowed gap, so it joins the same
    // read. The next byte is 29 ms later, so the read ends with three of the five bytes asked for.
    EXPECT_EQ(port.read(5), "abc");
    EXPECT_EQ(port.read(5), "d");
}

TEST_F(FakeSerialTest, InjectedFailuresRaiseTheRealTexts) {
    auto& device = fake_serial::DeviceNamed("COM3");
    serial::Serial port;
    OpenPanelPort(port, "COM3");
    // The call is stored as a function so that the failure can be armed just before it runs, and
    // the same call repeated afterwards.
    struct Case {
        Operation operation;
        std::string text;
        std::function<void()> call;
    };
    const Case cases[] = {
        {Operation::BytesWaiting, IoText("Error while checking status of the serial port: 31", 313),
         [&] { port.bytesWaiting(); }},
        {Operation::Read, IoText("Error while reading from the serial port: 31", 344),
         [&] { port.read(1); }},
        {Operation::Write, IoText("Error while writing to the serial port: 31", 361),
         [&] { port.write({1}); }},
        {Operation::SetTimeouts, IoText("Error setting timeouts.", 274),
         [&] { port.setTimeouts(PanelTimeouts()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // With no code given the injected error is 31, the number in the texts above; the time-out
        // text carries no code.
        device.Fail(c.operation);
        try {
            c.call();
            FAIL();
        } catch (const serial::IOException& e) {
            EXPECT_EQ(e.what(), c.text);
        }
        c.call();  // once only
    }
    device.Fail(Operation::Flush);
    port.flush();  // the flush's result is not looked at
    port.flush();
    // Two flushes ran but one is counted: the failed one raises nothing and is left out.
    EXPECT_EQ(device.FlushCount(), 1u);

    device.Fail(Operation::Close, 6);
    try {
        port.close();
        FAIL();
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), IoText("Error while closing serial port: 6", 288));
    }
    // A failed close leaves the port open, so it can be tried again; the injected failure is used
    // up and the second close succeeds.
    EXPECT_TRUE(port.isOpen());
    port.close();
    EXPECT_FALSE(port.isOpen());
}

TEST_F(FakeSerialTest, RefusedSettingsLeaveAnOpenPortWithoutDevice) {
    auto& device = fake_serial::DeviceNamed("COM3");
    serial::Serial port;
    OpenPanelPort(port, "COM3");
    device.Fail(Operation::SetState);
    // Changing a setting on an open port applies it to the device at once. The refusal comes from
    // the injected failure, and it releases the device while the port still reports itself open.
    EXPECT_THROW(port.setBaudRate(12345), serial::IOException);
    EXPECT_TRUE(port.isOpen());
    EXPECT_FALSE(device.IsOpen());
    try {
        port.read(1);
        FAIL();
    } catch (const serial::IOException& e) {
        EXPECT_EQ(e.what(), IoText("Error while reading from the serial port: 6", 344));
    }
    // Closing does not throw although the device is already released. It clears the port's own
    // open state, after which open() claims the device anew.
    port.close();
    port.open();
    EXPECT_TRUE(device.IsOpen());
}

TEST_F(FakeSerialTest, WritesAreRecordedAndTheHookCanReply) {
    auto& device = fake_serial::DeviceNamed("COM4");
    // Runs for each write with that write's bytes alone, and schedules the reply 5 ticks later.
    device.OnWrite([](fake_serial::Device& d, const Bytes& request) {
        Bytes reply = request;
        reply.push_back(0xAA);
        d.ReceiveAfter(5, reply);
    });
    serial::Serial port;
    OpenPanelPort(port, "COM4");
    EXPECT_EQ(port.write({1, 2}), 2u);
    EXPECT_EQ(port.write({3}), 1u);
    EXPECT_EQ(device.Written(), Bytes({1, 2, 3}));
    EXPECT_EQ(device.Writes().size(), 2u);
    EXPECT_EQ(port.bytesWaiting(), 0u);
    tick_fake::Advance(5);
    // The replies are 01 02 AA and 03 AA, both due at the same tick and kept in write order. The
    // read returns these 5 bytes without filling the 10 asked for.
    EXPECT_EQ(port.read(10), std::string("\x01\x02\xAA\x03\xAA", 5));
}

TEST_F(FakeSerialTest, AMutexNeverCreatedFailsEveryClaim) {
    fake_serial::DeviceNamed("COM3");
    const std::string claimRead = IoText("Error claiming read mutex.", 623);
    const std::string claimWrite = IoText("Error claiming write mutex.", 639);
    {
        // The flags stand for the read and the write mutex, in that order, and must be set before
        // the port is constructed.
        fake_serial::FailNextMutexes(true, false);
        serial::Serial port("COM3");
        for (auto call : {std::function<void()>([&] { port.read(1); }),
                          std::function<void()>([&] { port.flush(); }),
                          std::function<void()>([&] { port.setPort("COM3"); })}) {
            try {
                call();
                FAIL();
            } catch (const serial::IOException& e) {
                EXPECT_EQ(e.what(), claimRead);
            }
        }
        EXPECT_EQ(port.write({7}), 1u);  // the write lock is its own
    }
    {
        fake_serial::FailNextMutexes(false, true);
        serial::Serial port("COM3");
        // Bounds the reads below, which have no input: each gives up after 100 ticks and returns
        // an empty string.
        port.setTimeouts(PanelTimeouts());
        for (int round = 0; round < 2; ++round) {
            // flush and setPort claim the read lock first and release it as the
            // write lock's exception leaves: the next read claims it again.
            try {
                port.flush();
                FAIL();
            } catch (const serial::IOException& e) {
                EXPECT_EQ(e.what(), claimWrite);
            }
            EXPECT_THROW(port.setPort("COM3"), serial::IOException);
            EXPECT_THROW(port.write({1}), serial::IOException);
            EXPECT_EQ(port.read(1), "");
        }
    }
    serial::Serial healthy("COM3");  // one construction only
    EXPECT_NO_THROW(healthy.flush());
}

// A destructor is noexcept by default, so the exception from the failed close ends in
// std::terminate. The program dies in a child process, and the pattern holds only the message
// because the location part contains characters special to regular expressions.
TEST_F(FakeSerialTest, AFailedCloseInTheDestructorEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto& device = fake_serial::DeviceNamed("COM3");
            serial::Serial port("COM3");
            device.Fail(Operation::Close, 6);
        },
        "Error while closing serial port: 6");
}

TEST_F(FakeSerialTest, ResetAllMakesDevicesAbsentAgain) {
    fake_serial::DeviceNamed("COM5").Receive({1});
    fake_serial::ResetAll();
    EXPECT_THROW(serial::Serial("COM5"), serial::IOException);
    auto& device = fake_serial::DeviceNamed("COM5");
    // The byte received before the reset is gone: the name now stands for a fresh device with
    // nothing scheduled.
    EXPECT_EQ(device.Scheduled(), 0u);
    serial::Serial port("COM5");
    EXPECT_TRUE(port.isOpen());
}

}  // namespace
