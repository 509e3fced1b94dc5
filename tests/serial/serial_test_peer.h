// The other end of the line for serial_test.cpp, so that one test body runs against
// every backend: natively a pseudo-terminal pair (the port under test is the slave,
// the peer the master); under Wine two COM ports joined by socat (the port under
// test is COM20, the peer COM21; tests/serial/run-wine-serial-tests sets them up).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/serial.h"

namespace serial_test {

// The line settings of the port under test, as the platform reports them.
struct LineReadback {
    std::uint32_t baudRate = 0;
    unsigned dataBits = 0;
    bool parityEnabled = false;
    unsigned stopBits = 0;  // 1 or 2
    bool ctsFlow = false;   // output waits for CTS
    bool xonOutput = false;
    bool xonInput = false;
};

class Peer {
  public:
    Peer();
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // The name to give serial::Serial for the port under test.
    std::string portName() const;

    // Bytes for the port under test to receive.
    void send(const std::vector<std::uint8_t>& bytes);
    // What the port under test wrote: up to count bytes, waiting at most timeoutMs.
    std::vector<std::uint8_t> receive(std::size_t count, std::uint32_t timeoutMs);

    // Leaves the port under test's device with software flow control and byte
    // translation on, as a driver or an earlier program may leave it (the port is
    // closed): natively the terminal's IXON, IXOFF, IXANY, ICRNL, INLCR, ISTRIP and
    // OPOST with ONLCR; under Wine a DCB with XON/XOFF, DSR flow, NUL stripping and an
    // error character.
    void cookLine();

    // The line settings in force on the port under test: through the open port's own
    // handle, or through the device itself when the port is closed.
    LineReadback readBack(serial::Serial& port);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// A port name whose device does not exist.
std::string MissingPortName();

// "posix" or "win32": for the one-line notes where the platforms really differ.
extern const char* const kBackend;

// True when the Win32 backend runs under Wine rather than Windows.
bool UnderWine();

// What the port under test asks of the platform, seen at the call. Under the Win32
// backend the calls are hooked in this executable's imports: Wine neither applies a
// share mode to a COM device nor refuses any rate on a pseudo-terminal, so only the
// call shows what the backend asked for and how it takes a refusal. The POSIX
// backend's calls are not hooked: there the platform itself refuses (flock, Bxxx).

// Share mode of the last open of the port under test since the peer was made; -1
// when there was none or the backend's calls are not hooked.
long LastShareModeOfPort();

// From now on the platform refuses this rate on the port under test as a driver
// would (0: refuses none). False where that cannot be arranged (POSIX).
bool RefuseRate(std::uint32_t rate);

// From now on (true) the driver reports bytes in the port under test's output queue
// that never leave, as a stuck adapter does; false ends it. False where that cannot be
// arranged (POSIX: a pseudo-terminal reports no output queue).
bool StickOutputQueue(bool stuck);
// Calls of the platform's unbounded flush (FlushFileBuffers) on the port under test
// since the peer was made; -1 where the calls are not hooked (POSIX).
long UnboundedFlushesOfPort();

}  // namespace serial_test
