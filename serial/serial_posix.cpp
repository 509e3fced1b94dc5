// The POSIX backend of serial::Serial: termios for the line, poll() for the
// time-outs and the wait for input, flock() and TIOCEXCL for exclusive use, pthread
// error-checking mutexes, a self-pipe to wake a waiting thread.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "serial/serial_impl.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;

SystemError LastError() { return static_cast<SystemError>(errno); }

// A bare name such as ttyUSB0 names /dev/ttyUSB0; an absolute path is used as given.
std::string DevicePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return "/dev/" + name;
}

// The Bxxx constant of a rate, or B0 when termios has none for it. Non-standard
// rates (Linux BOTHER) are not offered: such a rate fails as a settings failure.
speed_t SpeedCode(std::uint32_t rate) {
    switch (rate) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
#ifdef B57600
    case 57600: return B57600;
#endif
#ifdef B115200
    case 115200: return B115200;
#endif
#ifdef B230400
    case 230400: return B230400;
#endif
#ifdef B460800
    case 460800: return B460800;
#endif
#ifdef B500000
    case 500000: return B500000;
#endif
#ifdef B576000
    case 576000: return B576000;
#endif
#ifdef B921600
    case 921600: return B921600;
#endif
#ifdef B1000000
    case 1000000: return B1000000;
#endif
#ifdef B1152000
    case 1152000: return B1152000;
#endif
#ifdef B1500000
    case 1500000: return B1500000;
#endif
#ifdef B2000000
    case 2000000: return B2000000;
#endif
#ifdef B2500000
    case 2500000: return B2500000;
#endif
#ifdef B3000000
    case 3000000: return B3000000;
#endif
#ifdef B3500000
    case 3500000: return B3500000;
#endif
#ifdef B4000000
    case 4000000: return B4000000;
#endif
    default: return B0;
    }
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

pthread_mutex_t* Mutex(std::intptr_t mutex) { return reinterpret_cast<pthread_mutex_t*>(mutex); }

// Whole milliseconds until `deadline`, rounded up so that a wait never ends before
// it; 0 when it has passed.
int MsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(left);
}

Clock::time_point After(Clock::time_point from, std::uint64_t ms) {
    return from + std::chrono::milliseconds(ms);
}

}  // namespace

SystemError DeviceHandleTraits::Close(std::intptr_t handle) {
    // Only a descriptor that holds the port gets here (openDevice). Drop the
    // exclusive mode again, so that the next non-root opener is not refused while
    // another descriptor (a test's pty slave) keeps the terminal alive. The flock ends
    // with the descriptor.
    ioctl(Fd(handle), TIOCNXCL);
    if (::close(Fd(handle)) != 0) {
        return LastError();
    }
    return 0;
}

SystemError MutexHandleTraits::Close(std::intptr_t mutex) {
    pthread_mutex_destroy(Mutex(mutex));
    delete Mutex(mutex);
    return 0;
}

OpenResult Serial::SerialImpl::openDevice() {
    OpenResult result;
    const std::string path = DevicePath(narrowPortName());
    // O_NONBLOCK: the open must not wait for carrier on a real modem line. The
    // descriptor stays non-blocking; every wait below goes through poll().
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = LastError();
        result.failure = errno == ENOENT                     ? OpenFailure::NoSuchPort
                         : errno == EACCES || errno == EPERM ? OpenFailure::AccessDenied
                         : errno == EBUSY                    ? OpenFailure::Busy
                                                             : OpenFailure::Other;
        return result;
    }
    // Exclusive use. TIOCEXCL refuses later openers, but not root; the flock refuses
    // everyone who asks for it (this class always does), root included. A refused
    // opener closes its descriptor plainly: TIOCNXCL would end the holder's TIOCEXCL.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        result.error = LastError();
        // Held by another opener (EWOULDBLOCK from the lock, EBUSY from the terminal).
        result.failure =
            errno == EWOULDBLOCK || errno == EBUSY ? OpenFailure::Busy : OpenFailure::Other;
        ::close(fd);
        return result;
    }
    handle.reset(fd);
    result.opened = true;
    return result;
}

void Serial::SerialImpl::applyDeviceSettings() {
    const int fd = Fd(handle.get());
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        throw MakeIoException(IoSite::GetState);
    }

    const speed_t speed = SpeedCode(baudRate);
    const unsigned bits = dataBits();
    const unsigned stop = stopBitsCode();
    const unsigned parityValue = parityCode();

    // Raw bytes both ways, as a Win32 comm device always is (fBinary): no line
    // editing, echo, signals or character translation (no CR/LF mapping, no
    // stripping of the eighth bit, no output processing), whatever a driver or an
    // earlier program left. The flow-control flags (IXON, IXOFF, IXANY, CRTSCTS) follow
    // flowControl below; the parity-check flag (INPCK) stays as read.
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag |= CREAD | CLOCAL;  // no carrier needed, as on Windows
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;

    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    switch (bits) {
    case 5: settings.c_cflag |= CS5; break;
    case 6: settings.c_cflag |= CS6; break;
    case 7: settings.c_cflag |= CS7; break;
    default: settings.c_cflag |= CS8; break;
    }
    // POSIX has no one-and-a-half stop bits; like pySerial, it is sent as two.
    if (stop == 0) {
        settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    } else {
        settings.c_cflag |= CSTOPB;
    }

    bool representable = speed != B0;
#ifdef CMSPAR
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
#else
    settings.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
#endif
    switch (parityValue) {
    case 0: break;
    case 1: settings.c_cflag |= PARENB | PARODD; break;
    case 2: settings.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case 3: settings.c_cflag |= PARENB | CMSPAR | PARODD; break;  // mark
    case 4: settings.c_cflag |= PARENB | CMSPAR; break;           // space
#else
    default: representable = false; break;  // no mark or space parity here
#endif
    }

    switch (flowControl) {
    case FlowControl::None:
        // XON and XOFF (0x11, 0x13) are data: nothing may swallow them or stop on them.
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        break;
    case FlowControl::Software:
        settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
        settings.c_iflag &= ~static_cast<tcflag_t>(IXANY);
        settings.c_iflag |= IXON | IXOFF;
        break;
    case FlowControl::Hardware:
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        settings.c_cflag |= CRTSCTS;
        break;
    default:
        break;  // other values leave the flow settings as the driver reported them
    }

    // tcsetattr reports success when any part of the request was taken, so the
    // result is read back: a driver that kept another speed, character size or
    // parity has refused the request. (A pseudo-terminal takes every Bxxx speed but
    // always keeps 8 bits without parity, pty_set_termios; glibc already reports
    // that as EINVAL except for CS5, which this check catches.)
    bool written = representable && cfsetispeed(&settings, speed) == 0 &&
                   cfsetospeed(&settings, speed) == 0 &&
                   tcsetattr(fd, TCSANOW, &settings) == 0;
    if (written) {
        termios check{};
        constexpr tcflag_t kKept = CSIZE | PARENB;
        written = tcgetattr(fd, &check) == 0 && cfgetospeed(&check) == speed &&
                  (check.c_cflag & kKept) == (settings.c_cflag & kKept);
    }
    if (!written) {
        handle.reset();
        throw MakeIoException(IoSite::SetState);
    }
    // The time-outs need no device call here: readDevice and writeDevice apply them
    // with poll(). So "Error setting timeouts." (274) cannot happen on POSIX.
}

SystemError Serial::SerialImpl::queuedBytes(std::size_t& count) {
    int queued = 0;
    if (ioctl(Fd(handle.get()), FIONREAD, &queued) != 0) {
        return LastError();
    }
    count = queued > 0 ? static_cast<std::size_t>(queued) : 0;
    return 0;
}

// The Win32 read time-outs, with poll():
// - all three read values 0: wait until the full count has arrived;
// - interByteMs: once a byte has arrived, a gap longer than this ends the read;
// - readConstantMs + readPerByteMs * size: the total limit (none when both are 0);
// - interByteMs all ones (MAXDWORD) with both total values 0: return at once with
//   what is queued.
SystemError Serial::SerialImpl::readDevice(std::uint8_t* buffer, std::size_t size,
                                           std::size_t& done) {
    done = 0;
    const int fd = Fd(handle.get());
    if (fd < 0) {
        return EBADF;  // poll() would skip a negative descriptor and wait on nothing
    }
    if (size == 0) {
        return 0;
    }
    const TimeoutSettings t = timeouts;
    constexpr std::uint32_t kMaxDword = 0xFFFFFFFFu;
    const bool immediate =
        t.interByteMs == kMaxDword && t.readConstantMs == 0 && t.readPerByteMs == 0;
    const bool hasTotal = t.readConstantMs != 0 || t.readPerByteMs != 0;
    const Clock::time_point start = Clock::now();
    const Clock::time_point totalDeadline =
        After(start, std::uint64_t{t.readConstantMs} + std::uint64_t{t.readPerByteMs} * size);
    Clock::time_point lastByte = start;

    while (done < size) {
        int wait = -1;
        if (immediate) {
            wait = 0;
        } else {
            if (hasTotal) {
                wait = MsUntil(totalDeadline);
            }
            if (t.interByteMs != 0 && done > 0) {
                const int gap = MsUntil(After(lastByte, t.interByteMs));
                wait = wait < 0 ? gap : std::min(wait, gap);
            }
        }
        pollfd entry{fd, POLLIN, 0};
        const int ready = poll(&entry, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return LastError();
        }
        if (ready == 0) {
            // The wait that ran out is the total or the gap; either ends the read.
            break;
        }
        if (entry.revents & POLLNVAL) {
            return EBADF;
        }
        const ssize_t got = ::read(fd, buffer + done, size - done);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                continue;
            }
            return LastError();
        }
        if (got == 0) {
            break;  // end of file: nothing more will come
        }
        done += static_cast<std::size_t>(got);
        lastByte = Clock::now();
        if (immediate) {
            break;
        }
    }
    return 0;
}

// All bytes, waiting for room as long as the write time-outs allow (both 0: no limit).
SystemError Serial::SerialImpl::writeDevice(const std::uint8_t* data, std::size_t size,
                                            std::size_t& done) {
    done = 0;
    const int fd = Fd(handle.get());
    if (fd < 0) {
        return EBADF;  // as for reads: never poll a negative descriptor
    }
    const TimeoutSettings t = timeouts;
    const bool hasTotal = t.writeConstantMs != 0 || t.writePerByteMs != 0;
    const Clock::time_point deadline =
        After(Clock::now(), std::uint64_t{t.writeConstantMs} + std::uint64_t{t.writePerByteMs} * size);
    if (size == 0) {
        // Still tell a bad descriptor, as WriteFile of 0 bytes does.
        return ::write(fd, data, 0) < 0 ? LastError() : 0;
    }
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return LastError();
        }
        pollfd entry{fd, POLLOUT, 0};
        const int ready = poll(&entry, 1, hasTotal ? MsUntil(deadline) : -1);
        if (ready < 0 && errno != EINTR) {
            return LastError();
        }
        if (ready == 0) {
            break;  // the write time-out ran out: a short count, not an error
        }
    }
    return 0;
}

// tcdrain has no time limit: a line that stops draining (a stuck adapter, flow control
// held off) would hold it for ever. With write time-outs set, the wait is bounded as a
// write of the bytes still queued would be, watching the output queue with TIOCOUTQ;
// what is left then stays queued and the next write finds the line full.
void Serial::SerialImpl::flushDevice() {
    const int fd = Fd(handle.get());
    const TimeoutSettings t = timeouts;
    if (t.writeConstantMs == 0 && t.writePerByteMs == 0) {
        tcdrain(fd);
        return;
    }
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) {
        return;
    }
    const Clock::time_point deadline = After(
        Clock::now(), std::uint64_t{t.writeConstantMs} +
                          std::uint64_t{t.writePerByteMs} * static_cast<std::uint64_t>(queued));
    while (queued > 0 && MsUntil(deadline) > 0) {
        poll(nullptr, 0, 1);
        if (ioctl(fd, TIOCOUTQ, &queued) != 0) {
            return;
        }
    }
}

namespace {

// Empties the wake-up pipe (non-blocking): many wake-ups end one wait.
void DrainWakeUps(int wakeRead) {
    std::uint8_t drain[64];
    while (::read(wakeRead, drain, sizeof drain) > 0) {
    }
}

}  // namespace

// A non-blocking pipe: wakeWaiter writes a byte to it, waitDevice polls its read end
// beside the device and empties it. Without one (pipe2 failed) a wait ends only by
// input or its time-out.
struct Serial::SerialImpl::Waiter {
    int wakeRead = -1;
    int wakeWrite = -1;
};

Serial::SerialImpl::Waiter* Serial::SerialImpl::createWaiter() {
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
        return nullptr;
    }
    return new Waiter{ends[0], ends[1]};
}

void Serial::SerialImpl::WaiterDelete::operator()(Waiter* waiter) const {
    ::close(waiter->wakeRead);
    ::close(waiter->wakeWrite);
    delete waiter;
}

void Serial::SerialImpl::wakeWaiter() {
    if (waiter) {
        const std::uint8_t byte = 1;
        // A full pipe already holds a wake-up: nothing is lost when this write fails.
        [[maybe_unused]] const ssize_t put = ::write(waiter->wakeWrite, &byte, 1);
    }
}

SystemError Serial::SerialImpl::waitDevice(std::uint32_t timeoutMs, bool& ready) {
    ready = false;
    const int fd = Fd(handle.get());
    if (fd < 0) {
        return EBADF;  // as for reads: never poll a negative descriptor
    }
    constexpr std::uint32_t kMaxWait = static_cast<std::uint32_t>(std::numeric_limits<int>::max());
    // A negative descriptor is skipped by poll(): no pipe, no wake-up.
    pollfd entries[2] = {{fd, POLLIN, 0}, {waiter ? waiter->wakeRead : -1, POLLIN, 0}};
    const int count = poll(entries, 2, static_cast<int>(std::min(timeoutMs, kMaxWait)));
    if (count < 0) {
        return errno == EINTR ? 0 : LastError();  // a signal: the caller looks and waits again
    }
    const bool woken = (entries[1].revents & POLLIN) != 0;
    if (woken) {
        DrainWakeUps(waiter->wakeRead);
    }
    if (entries[0].revents & POLLNVAL) {
        return EBADF;
    }
    ready = (entries[0].revents & POLLIN) != 0;
    if (!woken && (entries[0].revents & (POLLHUP | POLLERR)) != 0) {
        // A hung-up or failing device stays ready, input or not: poll() would return at
        // once again and again. Pause one millisecond (or until woken) before the
        // caller looks again, so that its queue query or read reports the fault as
        // they did when the wait still slept between looks.
        pollfd wake{entries[1].fd, POLLIN, 0};
        if (poll(&wake, 1, static_cast<int>(std::min<std::uint32_t>(timeoutMs, 1))) > 0 &&
            (wake.revents & POLLIN) != 0) {
            DrainWakeUps(waiter->wakeRead);
        }
    }
    return 0;
}

std::intptr_t Serial::SerialImpl::createMutex() {
    auto* mutex = new (std::nothrow) pthread_mutex_t;
    if (mutex == nullptr) {
        return MutexHandleTraits::kInvalid;
    }
    // Error-checking: unlocking a mutex the thread does not hold fails (EPERM)
    // instead of being undefined, which the scope objects rely on.
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
    const int error = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (error != 0) {
        delete mutex;
        return MutexHandleTraits::kInvalid;
    }
    return reinterpret_cast<std::intptr_t>(mutex);
}

bool Serial::SerialImpl::claimMutex(const MutexHandle& mutex) {
    return mutex.valid() && pthread_mutex_lock(Mutex(mutex.get())) == 0;
}

bool Serial::SerialImpl::releaseMutex(const MutexHandle& mutex) {
    return mutex.valid() && pthread_mutex_unlock(Mutex(mutex.get())) == 0;
}

}  // namespace serial
