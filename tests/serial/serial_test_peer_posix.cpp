// Native peer: a pseudo-terminal pair. The test keeps the slave descriptor from
// openpty open for the whole test, so that the master never sees a hang-up between
// opens of the port and the terminal's settings stay readable with tcgetattr.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/serial/serial_test_peer.h"

namespace serial_test {

// Tests can tell from this name which backend's peer they run against.
const char* const kBackend = "posix";

bool UnderWine() {
    return false;
}

// Nothing records share modes here, so the answer is the -1 that the win32 peer also gives before
// the port has been opened.
long LastShareModeOfPort() {
    return -1;
}

// False tells the caller that no refusal was armed; the win32 peer returns true once its hook will
// refuse the rate.
bool RefuseRate(std::uint32_t) {
    return false;
}

bool StickOutputQueue(bool) {
    return false;
}

long UnboundedFlushesOfPort() {
    return -1;
}

namespace {

// termios speed codes are constants that need not equal the bit rate, so the rate is looked up:
// B115200 gives 115200. A code outside the table gives 0, which matches no rate in it.
std::uint32_t BaudOf(speed_t speed) {
    struct Pair {
        speed_t code;
        std::uint32_t rate;
    };
    static const Pair kRates[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
        {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
        {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
    };
    for (const Pair& pair : kRates) {
        if (pair.code == speed) {
            return pair.rate;
        }
    }
    return 0;
}

}  // namespace

struct Peer::Impl {
    int master = -1;
    int slave = -1;
    std::string slaveName;
};

// Raw mode is set on the slave before a test can send, because a new terminal echoes input back to
// the master and holds it until a newline.
Peer::Peer() : impl(std::make_unique<Impl>()) {
    char name[128] = {};
    if (openpty(&impl->master, &impl->slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    impl->slaveName = name;
    termios raw{};
    tcgetattr(impl->slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(impl->slave, TCSANOW, &raw);
}

Peer::~Peer() {
    close(impl->master);
    close(impl->slave);
}

std::string Peer::portName() const {
    return impl->slaveName;
}

// One write may take just part of the bytes, so the loop resumes at done. An interrupted write
// counts as no progress and is tried again.
void Peer::send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(impl->master, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno != EINTR) {
            throw std::runtime_error("writing the pty master failed");
        }
        done += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
}

// Returns early with count bytes, or with what has come when the time is up; a short result is the
// sign of a timeout, not an exception.
std::vector<std::uint8_t> Peer::receive(std::size_t count, std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        // Rounded up so that a remainder of 0.4 ms polls for 1 ms; rounded down it would be 0 and
        // end the wait early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd entry{impl->master, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        std::uint8_t buffer[512];
        // Bytes beyond count stay in the terminal for the next receive: a count of 600 asks for at
        // most 512, then for what is still lacking.
        const std::size_t want = std::min(sizeof buffer, count - bytes.size());
        const ssize_t got = ::read(impl->master, buffer, want);
        if (got > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }
    return bytes;
}

// Switches on processing that changes bytes on their way: ISTRIP turns an incoming 0xFF into 0x7F,
// and ONLCR sends 0x0A as 0x0D 0x0A. A port opened later meets these settings unless it resets
// them.
void Peer::cookLine() {
    termios settings{};
    if (tcgetattr(impl->slave, &settings) != 0) {
        throw std::runtime_error("tcgetattr failed");
    }
    settings.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP;
    settings.c_oflag |= OPOST | ONLCR;
    tcsetattr(impl->slave, TCSANOW, &settings);
}

LineReadback Peer::readBack(serial::Serial&) {
    // The slave descriptor of openpty is another opener of the same terminal.
    termios settings{};
    if (tcgetattr(impl->slave, &settings) != 0) {
        throw std::runtime_error("tcgetattr failed");
    }
    LineReadback line;
    line.baudRate = BaudOf(cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            line.dataBits = 5;
            break;
        case CS6:
            line.dataBits = 6;
            break;
        case CS7:
            line.dataBits = 7;
            break;
        default:
            line.dataBits = 8;
            break;
    }
    line.parityEnabled = (settings.c_cflag & PARENB) != 0;
    line.stopBits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    line.ctsFlow = (settings.c_cflag & CRTSCTS) != 0;
    // IXON lets a received XOFF pause our output; IXOFF makes the terminal send XOFF to pause the
    // other side. Hence the first is xonOutput and the second xonInput.
    line.xonOutput = (settings.c_iflag & IXON) != 0;
    line.xonInput = (settings.c_iflag & IXOFF) != 0;
    return line;
}

std::string MissingPortName() {
    return "ttyOrvalenMissing";
}

}  // namespace serial_test
