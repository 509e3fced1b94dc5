// A fake serial device behind serial::Serial, for tests of the code that uses a port.
//
// Link the library orvalen_serial_fake INSTEAD of orvalen_serial: it is the real
// common code of serial::Serial (checks, locks, exception texts and line numbers)
// over a backend that talks to a Device below instead of a driver. Opening the port
// named "X" opens DeviceNamed("X"); a name no test has asked for does not exist
// (open raises "Specified port, X, does not exist.", line 83).
//
// Time: received bytes become available by TickCountMs() (protocol/tick.h), which
// the test executable links: the platform tick, or the simulated clock
// (tests/support/tick_fake.h) so that a fuzzer drives time. A read that must wait
// for more bytes sleeps with SleepMs(1) between looks, honouring the port's read
// time-outs in ticks; a read with no total limit stops waiting when nothing more is
// scheduled (a driver would wait for ever). waitReadable looks, sleeps one tick with
// SleepMs(1) and looks again, then returns (as a waiter woken early would) unless bytes
// are available, interruptWait was called or its time-out has passed first; a pending
// BytesWaiting failure ends it at once (a device in error wakes a waiter).
//
// Usage:
//     auto& device = fake_serial::DeviceNamed("COM7");
//     device.OnWrite([](fake_serial::Device& d, const std::vector<std::uint8_t>& request) {
//         d.Receive(ReplyTo(request));          // reply after every request
//     });
//     device.Fail(fake_serial::Operation::Read, 995);  // the next read raises (line 344)
//     ... run the code under test with a serial::Serial on "COM7" ...
//     EXPECT_EQ(device.Written(), expectedBytes);
//
// Thread safety: every function may be called from any thread; the write hook runs
// on the writing thread, inside serial::Serial::write (under the port's write lock)
// but outside the device's own lock, so it may call the device. The registry lives
// for the whole process; ResetAll() puts every device back to its first state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial.h"

namespace fake_serial {

// Error numbers the fake reports on its own: the Win32 ones a real port gives.
constexpr unsigned long kErrorNotFound = 2;        // ERROR_FILE_NOT_FOUND: no such device
constexpr unsigned long kErrorAccessDenied = 5;    // ERROR_ACCESS_DENIED: device already open
constexpr unsigned long kErrorInvalidHandle = 6;   // ERROR_INVALID_HANDLE: device released
constexpr unsigned long kErrorGenFailure = 31;     // ERROR_GEN_FAILURE: default injected error

// The device operations a test can make fail. Open with kErrorNotFound raises the
// "does not exist" text (83), with any other number "Unknown error opening" (86).
// SetState fails writing the line settings: the port releases the device and raises
// 263 (an open port then stays "open" without a device, as with a real driver).
// SetTimeouts raises 274, Close 288, BytesWaiting 313, Read 344, Write 361. A failed
// Flush raises nothing, as the real flush does not look at the platform's result;
// it only does not count in FlushCount.
enum class Operation { Open, SetState, SetTimeouts, Close, BytesWaiting, Read, Write, Flush };

// The settings the port last handed to the device (after its argument checks).
struct Settings {
    std::uint32_t baudRate = 0;
    unsigned dataBits = 0;
    unsigned parity = 0;        // 0 none, 1 odd, 2 even, 3 mark, 4 space
    unsigned stopBitsCode = 0;  // 0 one, 1 one and a half, 2 two (Win32 DCB codes)
    serial::FlowControl flowControl = serial::FlowControl::None;
    serial::TimeoutSettings timeouts;
    std::size_t applied = 0;    // how many times settings were applied
};

class Device {
public:
    using WriteHook = std::function<void(Device& device, const std::vector<std::uint8_t>& written)>;

    Device();
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // ---- What the port will receive. Chunks arrive in the order given; a chunk is
    // available once TickCountMs() has reached its tick (by unsigned difference) and
    // every chunk before it is available.
    void Receive(const std::vector<std::uint8_t>& bytes);                  // now
    void ReceiveAt(std::uint32_t tick, const std::vector<std::uint8_t>& bytes);
    void ReceiveAfter(std::uint32_t delayMs, const std::vector<std::uint8_t>& bytes);
    std::size_t Available() const;   // what bytesWaiting would report now
    std::size_t Scheduled() const;   // every byte given and not yet read

    // ---- Failure injection: the next `times` calls of the operation fail with the
    // error number (times < 0: every call until Heal). Failures are counted per call
    // that reaches the device (a closed port raises PortNotOpenedException first).
    void Fail(Operation operation, unsigned long error = kErrorGenFailure, int times = 1);
    void Heal();

    // ---- What the port did.
    std::vector<std::uint8_t> Written() const;              // all bytes, in order
    std::vector<std::vector<std::uint8_t>> Writes() const;  // one entry per write call
    std::size_t FlushCount() const;     // flushes that reached the device
    std::size_t OpenCount() const;      // successful opens
    bool IsOpen() const;                // a port holds the device now
    Settings LastSettings() const;
    void ClearRecord();                 // forgets writes and counters, keeps the input

    // Called after every successful write with the bytes of that write.
    void OnWrite(WriteHook hook);

    // Back to the first state: no input, no failures, no record, no hook. A port that
    // holds the device keeps holding it.
    void Reset();

private:
    friend struct DeviceAccess;  // the fake backend (fake_serial.cpp)
    struct State;
    std::unique_ptr<State> state;
};

// The device of that port name, made present on first use. References stay valid
// for the whole process.
Device& DeviceNamed(const std::string& portName);

// The next serial::Serial constructed gets a read mutex (and/or a write mutex) that
// could not be created, so that every claim of it fails ("Error claiming read
// mutex.", line 623; write: 639). Applies to one construction; ResetAll clears it.
void FailNextMutexes(bool readMutex, bool writeMutex);

// Resets every device made so far and makes them absent again (opening one raises
// "does not exist" until DeviceNamed is called for it). Call between tests, with no
// port open.
void ResetAll();

}  // namespace fake_serial
