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

}  // namespace serial_test
