// serial::Serial, the part that is the same on every platform. The device calls
// live in the backend (serial_impl.h says which members those are).
#include "serial/serial.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/serial_impl.h"

namespace serial {

namespace {

// Descriptions of the IOException sites, by their line number.
const char* IoDescription(IoSite site) {
    // Texts that end in ": " are completed with the error number by MakeIoException(), and the
    // NoSuchPort text is a prefix that MakeNoSuchPort() completes. The other texts stand as they
    // are.
    switch (site) {
    case IoSite::NoSuchPort: return "Specified port, ";  // + name + ", does not exist."
    case IoSite::OpenFailed: return "Unknown error opening the serial port: ";
    case IoSite::InvalidHandle: return "Invalid file descriptor, is the serial port open?";
    case IoSite::GetState: return "Error getting the serial port state.";
    case IoSite::SetState: return "Error setting serial port settings.";
    case IoSite::SetTimeouts: return "Error setting timeouts.";
    case IoSite::CloseFailed: return "Error while closing serial port: ";
    case IoSite::QueueStatus: return "Error while checking status of the serial port: ";
    case IoSite::ReadFailed: return "Error while reading from the serial port: ";
    case IoSite::WriteFailed: return "Error while writing to the serial port: ";
    case IoSite::ClaimRead: return "Error claiming read mutex.";
    case IoSite::ReleaseRead: return "Error releasing read mutex.";
    case IoSite::ClaimWrite: return "Error claiming write mutex.";
    case IoSite::ReleaseWrite: return "Error releasing write mutex.";
    }
    // Reached for a value without a case above; its exception then has an empty description.
    return "";
}

// Must agree with IoDescription(): the sites listed here are those whose text ends in ": ". A new
// text of that form needs a case here too, or its message stops at the colon.
bool EndsInErrorNumber(IoSite site) {
    switch (site) {
    case IoSite::OpenFailed:
    case IoSite::CloseFailed:
    case IoSite::QueueStatus:
    case IoSite::ReadFailed:
    case IoSite::WriteFailed:
        return true;
    default:
        return false;
    }
}

// A release failure is found while a scope is left, where nothing may be thrown:
// the program ends there. Say why first.
[[noreturn]] void EndProgram(IoSite site) {
    std::fputs(MakeIoException(site).what(), stderr);
    std::fputc('\n', stderr);
    std::terminate();
}

}  // namespace

// The site's numeric value goes into the exception as its line number. OpenFailed with error 5
// reads "Unknown error opening the serial port: 5"; for a site without a number, such as SetState,
// the error value is dropped.
IOException MakeIoException(IoSite site, SystemError error, OpenFailure failure) {
    std::string description = IoDescription(site);
    if (EndsInErrorNumber(site)) {
        description += std::to_string(error);
    }
    return IOException(static_cast<int>(site), description, kIoExceptionFile, failure);
}

// The name belongs in the middle of the sentence, so the text is put together here: COM7 gives
// "Specified port, COM7, does not exist."
IOException MakeNoSuchPort(const std::string& narrowName) {
    return IOException(static_cast<int>(IoSite::NoSuchPort),
                       IoDescription(IoSite::NoSuchPort) + narrowName + ", does not exist.",
                       kIoExceptionFile, OpenFailure::NoSuchPort);
}

// ---------------------------------------------------------------------------
// Locks. Lock order: whenever both are held (setPort, flush), the read lock is
// claimed first and the write lock second; they are released in reverse order
// (the scope objects are declared in that order). No operation claims a lock it
// already holds, so the mutexes need not be recursive.

class Serial::ScopedReadLock {
public:
    // When the claim fails, the constructor throws and the destructor does not run, so a mutex
    // that was not claimed is not released either.
    explicit ScopedReadLock(SerialImpl& impl) : impl(impl) {
        if (!impl.claimReadMutex()) {
            throw MakeIoException(IoSite::ClaimRead);
        }
    }
    ~ScopedReadLock() {
        if (!impl.releaseReadMutex()) {
            EndProgram(IoSite::ReleaseRead);
        }
    }
    ScopedReadLock(const ScopedReadLock&) = delete;
    ScopedReadLock& operator=(const ScopedReadLock&) = delete;

private:
    SerialImpl& impl;
};

class Serial::ScopedWriteLock {
public:
    // Fails like the read lock. If the read lock is already held in the same scope, unwinding
    // releases it.
    explicit ScopedWriteLock(SerialImpl& impl) : impl(impl) {
        if (!impl.claimWriteMutex()) {
            throw MakeIoException(IoSite::ClaimWrite);
        }
    }
    ~ScopedWriteLock() {
        if (!impl.releaseWriteMutex()) {
            EndProgram(IoSite::ReleaseWrite);
        }
    }
    ScopedWriteLock(const ScopedWriteLock&) = delete;
    ScopedWriteLock& operator=(const ScopedWriteLock&) = delete;

private:
    SerialImpl& impl;
};

// ---------------------------------------------------------------------------
// SerialImpl, common part.

Serial::SerialImpl::SerialImpl(const std::string& port, std::uint32_t baudRate,
                               ByteSize byteSize, Parity parity, StopBits stopBits,
                               FlowControl flowControl)
    : baudRate(baudRate),
      parity(parity),
      byteSize(byteSize),
      stopBits(stopBits),
      flowControl(flowControl) {
    // Stores the name without touching the device; opening is a separate step, taken by open().
    setPortName(port);
    // A mutex that could not be created stays invalid; every claim of it then fails
    // with the claim's IOException.
    readMutex.reset(createMutex());
    writeMutex.reset(createMutex());
    waiter.reset(createWaiter());
}

Serial::SerialImpl::~SerialImpl() {
    // A destructor must not let an exception out, so a failed close is reported on stderr and ends
    // the program.
    try {
        close();
    } catch (const std::exception& e) {
        std::fputs(e.what(), stderr);
        std::fputc('\n', stderr);
        std::terminate();
    }
    readMutex.reset();
    writeMutex.reset();
}

void Serial::SerialImpl::setPortName(const std::string& port) {
    portName.clear();
    portName.reserve(port.size());
    for (char c : port) {
        // The step through unsigned char keeps bytes above 0x7F positive: 0xE9 becomes 0x00E9,
        // where a signed char would be sign-extended to a different unit.
        portName.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
}

std::string Serial::SerialImpl::narrowPortName() const {
    std::string narrow;
    narrow.reserve(portName.size());
    for (wchar_t unit : portName) {
        const auto code = static_cast<std::uint32_t>(unit);
        // Units stored by setPortName() are at most 0xFF and come back as the original byte; a
        // larger one becomes '?'.
        narrow.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    }
    return narrow;
}

void Serial::SerialImpl::open() {
    if (portName.empty()) {
        throw std::invalid_argument("Empty port is invalid.");
    }
    if (opened) {
        throw SerialException("Serial port already open.");
    }
    const OpenResult result = openDevice();
    if (!result.opened) {
        // A missing port is reported with its name; other failures carry the system's error number
        // and the failure kind instead.
        if (result.failure == OpenFailure::NoSuchPort) {
            throw MakeNoSuchPort(narrowPortName());
        }
        throw MakeIoException(IoSite::OpenFailed, result.error, result.failure);
    }
    // The opened flag is still false here, so close() would return without doing anything; the
    // handle has to be reset directly.
    try {
        applySettings();
    } catch (...) {
        // Release the device so that a later open of it can succeed.
        handle.reset();
        throw;
    }
    // Set last, so a port whose settings were refused still counts as closed.
    opened = true;
}

// Does nothing on a closed port, which lets the destructor call it in every case. The flag is
// cleared after the handle reports success; after a failure it stays set and another close() tries
// again.
void Serial::SerialImpl::close() {
    if (!opened) {
        return;
    }
    const SystemError error = handle.close();
    if (error != 0) {
        throw MakeIoException(IoSite::CloseFailed, error);
    }
    opened = false;
}

void Serial::SerialImpl::applySettings() {
    // Tests the handle and not the opened flag, because open() calls this before that flag is set.
    if (!handle.valid()) {
        throw MakeIoException(IoSite::InvalidHandle);
    }
    applyDeviceSettings();
}

unsigned Serial::SerialImpl::dataBits() const {
    const auto bits = static_cast<std::uint32_t>(byteSize);
    // An enum class can hold a value without an enumerator through a cast, so the range is
    // checked: ByteSize::Eight gives 8, a cast 9 throws.
    if (bits < 5 || bits > 8) {
        throw std::invalid_argument("invalid char len");
    }
    return bits;
}

unsigned Serial::SerialImpl::stopBitsCode() const {
    // The enumerators' own values differ from these codes (OnePointFive is 3 but has code 1), so a
    // plain cast would be wrong.
    switch (stopBits) {
    case StopBits::One: return 0;
    case StopBits::OnePointFive: return 1;
    case StopBits::Two: return 2;
    }
    throw std::invalid_argument("invalid stop bit");
}

unsigned Serial::SerialImpl::parityCode() const {
    const auto code = static_cast<std::uint32_t>(parity);
    // The enumerators 0 to 4 already are the codes. The value is unsigned, so one comparison
    // covers the whole range.
    if (code > 4) {
        throw std::invalid_argument("invalid parity");
    }
    return code;
}

std::size_t Serial::SerialImpl::bytesWaiting() {
    // A closed port has nothing waiting and is no error here, unlike in read(), write() and
    // flush(), which throw.
    if (!opened) {
        return 0;
    }
    std::size_t count = 0;
    const SystemError error = queuedBytes(count);
    if (error != 0) {
        throw MakeIoException(IoSite::QueueStatus, error);
    }
    return count;
}

bool Serial::SerialImpl::waitReadable(std::uint32_t timeoutMs) {
    if (!opened) {
        return false;
    }
    bool ready = false;
    const SystemError error = waitDevice(timeoutMs, ready);
    if (error != 0) {
        throw MakeIoException(IoSite::QueueStatus, error);
    }
    return ready;
}

std::size_t Serial::SerialImpl::read(std::uint8_t* buffer, std::size_t size) {
    if (!opened) {
        throw PortNotOpenedException("Serial::read");
    }
    std::size_t done = 0;
    // One device call without a loop: a count below size is returned as it is, and the caller may
    // use just that many bytes of the buffer.
    const SystemError error = readDevice(buffer, size, done);
    if (error != 0) {
        throw MakeIoException(IoSite::ReadFailed, error);
    }
    return done;
}

std::size_t Serial::SerialImpl::write(const std::uint8_t* data, std::size_t size) {
    if (!opened) {
        throw PortNotOpenedException("Serial::write");
    }
    std::size_t done = 0;
    // A short count is not retried; the caller has to compare the result with size.
    const SystemError error = writeDevice(data, size, done);
    if (error != 0) {
        throw MakeIoException(IoSite::WriteFailed, error);
    }
    return done;
}

void Serial::SerialImpl::flush() {
    if (!opened) {
        throw PortNotOpenedException("Serial::flush");
    }
    flushDevice();
}

// ---------------------------------------------------------------------------
// Serial.

Serial::Serial(const std::string& port, std::uint32_t baudRate, TimeoutSettings timeouts,
               ByteSize byteSize, Parity parity, StopBits stopBits,
               FlowControl flowControl) {
    // Order: open (a non-empty name), then setTimeouts. The impl has
    // created its two mutexes; if a step raises, deleting it releases the device.
    auto owned = std::make_unique<SerialImpl>(port, baudRate, byteSize, parity, stopBits,
                                              flowControl);
    // With an empty name the object starts closed; setPort() followed by open() brings it into use
    // later.
    if (!port.empty()) {
        owned->open();
    }
    owned->setTimeouts(timeouts);
    // open() applied the settings before the time-outs were given, so they are applied once more
    // to reach the device.
    if (owned->isOpen()) {
        owned->applySettings();
    }
    // Ownership passes over last: ~Serial() does not run when this constructor throws, so until
    // here the unique_ptr must do the deleting.
    impl = owned.release();
}

// Deleting the impl also closes the port. No lock is taken, so no other thread may still be inside
// a call.
Serial::~Serial() { delete impl; }

void Serial::open() { impl->open(); }

void Serial::close() { impl->close(); }

bool Serial::isOpen() const { return impl->isOpen(); }

std::size_t Serial::bytesWaiting() { return impl->bytesWaiting(); }

bool Serial::waitReadable(std::uint32_t timeoutMs) {
    // Held for the whole wait, so read(), flush() and setPort() on other threads block until it
    // ends.
    ScopedReadLock lock(*impl);
    return impl->waitReadable(timeoutMs);
}

// Takes no lock: waitReadable() holds the read lock while it waits, and claiming it here would
// block until the wait had ended by itself.
void Serial::interruptWait() { impl->interruptWait(); }

std::string Serial::read(std::size_t size) {
    ScopedReadLock lock(*impl);
    std::vector<std::uint8_t> buffer(size);
    const std::size_t done = impl->read(buffer.data(), size);
    // Built from pointer and length, so zero bytes in the data are kept; read(10) that gets 4
    // bytes returns a string of length 4.
    return std::string(reinterpret_cast<const char*>(buffer.data()), done);
}

std::size_t Serial::read(std::vector<std::uint8_t>& buffer, std::size_t size) {
    ScopedReadLock lock(*impl);
    // Reading into a separate vector leaves the caller's buffer unchanged when the read throws.
    // With 3 bytes already in buffer and 2 read, it ends up with 5.
    std::vector<std::uint8_t> temporary(size);
    const std::size_t done = impl->read(temporary.data(), size);
    buffer.insert(buffer.end(), temporary.begin(), temporary.begin() + done);
    return done;
}

std::size_t Serial::write(const std::vector<std::uint8_t>& data) {
    ScopedWriteLock lock(*impl);
    // An empty vector is not filtered out: on an open port the device call is made with size 0.
    return impl->write(data.data(), data.size());
}

void Serial::flush() {
    // With both locks held, a read or write in progress finishes first and none starts during the
    // flush.
    ScopedReadLock readLock(*impl);
    ScopedWriteLock writeLock(*impl);
    impl->flush();
}

void Serial::setPort(const std::string& port) {
    ScopedReadLock readLock(*impl);
    ScopedWriteLock writeLock(*impl);
    // Remembered before close() changes it; a port that was closed just gets the new name and
    // stays closed.
    const bool wasOpen = impl->isOpen();
    if (wasOpen) {
        impl->close();
    }
    impl->setPortName(port);
    if (wasOpen) {
        // If this throws, for instance because the new name is empty or does not exist, the port
        // is left closed under the new name and the old one is not reopened.
        impl->open();
    }
}

void Serial::setBaudRate(std::uint32_t baudRate) {
    impl->setBaudRate(baudRate);
    // On a closed port nothing is sent to a device; open() applies the settings when it runs.
    if (impl->isOpen()) {
        impl->applySettings();
    }
}

void Serial::setTimeouts(const TimeoutSettings& timeouts) {
    impl->setTimeouts(timeouts);
    // Applies the full settings, not just the time-outs, so an invalid byte size, parity or stop
    // bit value can surface here as well.
    if (impl->isOpen()) {
        impl->applySettings();
    }
}

}  // namespace serial
