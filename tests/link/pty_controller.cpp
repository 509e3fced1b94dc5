#include "tests/link/pty_controller.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <utility>

#include "tests/support/poll_until.h"

namespace {

constexpr int kPeerTimeoutMs = 3000;
// The controller's pause between two pieces of a reply. A pseudo-terminal moves
// written bytes to the slave's queue asynchronously, so an empty queue alone does not
// prove the port has read the piece; after this pause it has arrived for sure.
constexpr auto kPieceGap = std::chrono::milliseconds(20);

void MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(fd, TCSANOW, &settings);
    }
}

}  // namespace

PtyController::PtyController() {
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        master = slave = -1;
        return;
    }
    slavePath = name;
    // The test keeps its slave descriptor open for the whole run: with no slave open
    // the master reads fail, and it lets the test see the slave's input queue.
    MakeRaw(slave);
}

PtyController::~PtyController() {
    Join();
    if (master >= 0) {
        close(master);
    }
    if (slave >= 0) {
        close(slave);
    }
}

void PtyController::CookSlave() {
    termios settings{};
    if (tcgetattr(slave, &settings) == 0) {
        settings.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP;
        settings.c_oflag |= OPOST | ONLCR;
        tcsetattr(slave, TCSANOW, &settings);
    }
}

void PtyController::Answer(std::size_t requestSize, std::vector<Bytes> pieces,
                           std::function<void()> onRequest) {
    Join();
    request.clear();
    delivered = false;
    peer = std::thread(&PtyController::Play, this, requestSize, std::move(pieces),
                       std::move(onRequest));
}

void PtyController::Join() {
    if (peer.joinable()) {
        peer.join();
    }
}

void PtyController::Play(std::size_t requestSize, std::vector<Bytes> pieces,
                         std::function<void()> onRequest) {
    while (request.size() < requestSize) {
        pollfd wanted{master, POLLIN, 0};
        if (poll(&wanted, 1, kPeerTimeoutMs) <= 0) {
            return;
        }
        std::uint8_t buffer[64];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            return;
        }
        request.insert(request.end(), buffer, buffer + got);
    }
    if (onRequest) {
        onRequest();
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0 && !WaitSlaveDrained()) {
            return;
        }
        const Bytes& piece = pieces[i];
        if (write(master, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
            return;
        }
    }
    delivered = true;
}

bool PtyController::WaitSlaveDrained() const {
    std::this_thread::sleep_for(kPieceGap);
    return PollUntil(std::chrono::milliseconds(kPeerTimeoutMs),
                     [this] { return QueuedAtSlave() == 0; });
}

void PtyController::Send(const Bytes& bytes) {
    const ssize_t written = write(master, bytes.data(), bytes.size());
    (void)written;
}

std::size_t PtyController::QueuedAtSlave() const {
    int queued = 0;
    if (ioctl(slave, FIONREAD, &queued) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(queued);
}

bool PtyController::NothingWritten(int waitMs) {
    pollfd wanted{master, POLLIN, 0};
    return poll(&wanted, 1, waitMs) == 0;
}
