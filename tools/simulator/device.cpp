/*
 * Opens the simulator's end of the line, either a new pseudo-terminal or an existing device, and
 * can publish the console's path as a symlink. Both ways end in a raw, non-blocking descriptor
 * owned by the endpoint. System call failures are thrown as system_error with errno, and the
 * owning objects close what was already open.
 */
#include "tools/simulator/device.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <system_error>

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// termios takes constants, not plain numbers. B0 marks a rate outside the list, and IsStandardBaud
// relies on that.
speed_t SpeedConstant(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        case 460800:
            return B460800;
        case 921600:
            return B921600;
        default:
            return B0;
    }
}

// Changes the settings the terminal already has, so what is not touched here stays. CLOCAL ignores
// the modem control lines and CREAD enables receiving. A nonzero baud must pass IsStandardBaud
// first, since B0 means hang up.
void MakeRaw(int fd, int baud, const std::string& name) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        ThrowErrno("tcgetattr " + name);
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (baud != 0 && cfsetspeed(&settings, SpeedConstant(baud)) != 0) {
        ThrowErrno("cfsetspeed " + name);
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        ThrowErrno("tcsetattr " + name);
    }
}

void SetNonBlocking(int fd, const std::string& name) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        ThrowErrno("fcntl O_NONBLOCK " + name);
    }
}

}  // namespace

// Closes the descriptor held so far, then empties the source so that only one object closes the
// new one. Without the self check a move onto itself would lose the descriptor.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool IsStandardBaud(int baud) {
    return SpeedConstant(baud) != B0;
}

SerialEndpoint SerialEndpoint::CreatePty() {
    int master = -1;
    int slave = -1;
    char name[PATH_MAX] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        ThrowErrno("openpty");
    }
    // Both descriptors get owners before the calls below that can throw, so a failure leaks
    // neither.
    SerialEndpoint endpoint;
    endpoint.io_ = FileDescriptor(master);
    endpoint.heldSlave_ = FileDescriptor(slave);
    endpoint.consolePath_ = name;
    // Without raw mode the slave would echo our replies back into the master.
    MakeRaw(slave, 0, name);
    SetNonBlocking(master, "pty master");
    return endpoint;
}

SerialEndpoint SerialEndpoint::OpenDevice(const std::string& path, int baud) {
    SerialEndpoint endpoint;
    // O_NOCTTY keeps the device from becoming the controlling terminal. O_NONBLOCK avoids waiting
    // for a carrier on open and stays set for later reads and writes.
    endpoint.io_ = FileDescriptor(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    if (!endpoint.io_.valid()) {
        ThrowErrno("open " + path);
    }
    endpoint.consolePath_ = path;
    MakeRaw(endpoint.io_.get(), baud, path);
    return endpoint;
}

SymlinkGuard::SymlinkGuard(const std::string& linkPath, const std::string& target)
    : linkPath_(linkPath), target_(target) {
    struct stat existing {};
    // lstat looks at the link itself, so a link left behind whose target is gone is also found and
    // replaced; a real file is refused, not deleted.
    if (lstat(linkPath.c_str(), &existing) == 0) {
        if (!S_ISLNK(existing.st_mode)) {
            throw std::runtime_error(linkPath + " exists and is not a symbolic link");
        }
        if (unlink(linkPath.c_str()) != 0) {
            ThrowErrno("unlink " + linkPath);
        }
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0) {
        ThrowErrno("symlink " + linkPath);
    }
}

SymlinkGuard::~SymlinkGuard() {
    // Leave the link alone if someone else has replaced it meanwhile.
    char pointsTo[PATH_MAX] = {};
    // readlink adds no terminating zero, so the returned length bounds the text; -1 means the link
    // is gone or is no longer a link.
    const ssize_t n = readlink(linkPath_.c_str(), pointsTo, sizeof(pointsTo) - 1);
    if (n >= 0 && target_ == std::string(pointsTo, static_cast<std::size_t>(n))) {
        unlink(linkPath_.c_str());
    }
}
