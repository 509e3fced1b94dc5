// Serial::SerialImpl: the state of one serial port and the seam to the platform.
//
// serial.cpp holds everything that is the same on every platform: argument checks,
// the order of steps, the exception texts with their line numbers, the locks'
// scope objects. A backend (serial_win32.cpp, serial_posix.cpp, or the test fake in
// tests/support) defines only the members marked "backend" below, plus the two
// handle traits' Close functions. The build links exactly one backend.
//
// Threads: see serial/serial.h. The members here are written by the thread that
// opens, closes and configures the port (the user-interface thread); read() and
// write() only read handle and timeouts, under their locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/serial.h"

namespace serial {

// The platform's error number of a failed call (Win32 GetLastError, POSIX errno).
using SystemError = unsigned long;

// An owned platform handle, kept as an integer wide enough for a pointer. Each kind
// names its own invalid value, so nothing compares a handle against a literal.
// Closes what it holds when destroyed.
template <class Traits>
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(std::intptr_t value) : value(value) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    bool valid() const { return value != Traits::kInvalid; }
    std::intptr_t get() const { return value; }

    // Closes the held handle (if any), ignoring the result, and holds `other`.
    void reset(std::intptr_t other = Traits::kInvalid) {
        if (valid()) {
            Traits::Close(value);
        }
        value = other;
    }
    // Closes the held handle; on success the handle becomes invalid and 0 is
    // returned, on failure the handle is kept and the platform's error is returned.
    SystemError close() {
        if (!valid()) {
            return 0;
        }
        const SystemError error = Traits::Close(value);
        if (error == 0) {
            value = Traits::kInvalid;
        }
        return error;
    }

private:
    std::intptr_t value = Traits::kInvalid;
};

// The open device: Win32 HANDLE, POSIX file descriptor, or the fake's device.
// Invalid is all bits set on every platform (INVALID_HANDLE_VALUE, fd -1).
struct DeviceHandleTraits {
    static constexpr std::intptr_t kInvalid = -1;
    static SystemError Close(std::intptr_t handle);  // backend; 0 on success
};
// A mutex: Win32 mutex HANDLE, or a pointer to the backend's mutex object.
// Invalid (never created) is 0 on every platform, as CreateMutexW reports failure.
struct MutexHandleTraits {
    static constexpr std::intptr_t kInvalid = 0;
    static SystemError Close(std::intptr_t mutex);  // backend
};
using DeviceHandle = OwnedHandle<DeviceHandleTraits>;
using MutexHandle = OwnedHandle<MutexHandleTraits>;

// Where each serial::IOException is raised, as the line number its text carries.
enum class IoSite : int {
    NoSuchPort = 83,
    OpenFailed = 86,
    InvalidHandle = 100,
    GetState = 109,
    SetState = 263,
    SetTimeouts = 274,
    CloseFailed = 288,
    QueueStatus = 313,
    ReadFailed = 344,
    WriteFailed = 361,
    ClaimRead = 623,
    ReleaseRead = 631,
    ClaimWrite = 639,
    ReleaseWrite = 647,
};

// The finished IOException of a site: its fixed description, followed by `error`
// in decimal for the sites whose text ends in an error number (86, 288, 313, 344,
// 361). NoSuchPort takes the port name through MakeNoSuchPort instead.
IOException MakeIoException(IoSite site, SystemError error = 0,
                            OpenFailure failure = OpenFailure::None);
IOException MakeNoSuchPort(const std::string& narrowName);

// What opening the device gave.
struct OpenResult {
    bool opened = false;
    // NoSuchPort: the named device does not exist (Win32 error 2, ENOENT); the others as
    // the backend tells them from the platform's error.
    OpenFailure failure = OpenFailure::None;
    SystemError error = 0;
};

class Serial::SerialImpl {
public:
    SerialImpl(const std::string& port, std::uint32_t baudRate, ByteSize byteSize,
               Parity parity, StopBits stopBits, FlowControl flowControl);
    // Closes the port; a failed close ends the program (nothing may leave here).
    virtual ~SerialImpl();
    SerialImpl(const SerialImpl&) = delete;
    SerialImpl& operator=(const SerialImpl&) = delete;

    // ---- Common (serial.cpp) ----
    void open();
    void close();
    bool isOpen() const { return opened; }
    std::size_t bytesWaiting();
    // Called under the read lock; see Serial::waitReadable.
    bool waitReadable(std::uint32_t timeoutMs);
    void interruptWait() { wakeWaiter(); }
    // Device-level read and write, called under the read or write lock.
    std::size_t read(std::uint8_t* buffer, std::size_t size);
    std::size_t write(const std::uint8_t* data, std::size_t size);
    void flush();  // caller holds both locks
    void applySettings();
    void setPortName(const std::string& port);
    void setBaudRate(std::uint32_t rate) { baudRate = rate; }
    void setTimeouts(const TimeoutSettings& settings) { timeouts = settings; }

    // The name as narrow text, for messages: each UTF-16 unit up to 0xFF becomes
    // that byte, anything above becomes '?'. Names are ASCII in practice; the
    // byte-for-byte widening of setPortName makes any narrow name come back as given.
    std::string narrowPortName() const;

    // The checked line settings, in their order of checking; each raises
    // std::invalid_argument with its fixed text.
    unsigned dataBits() const;       // 5 to 8, else "invalid char len"
    unsigned stopBitsCode() const;   // 0 one, 1 one and a half, 2 two, else "invalid stop bit"
    unsigned parityCode() const;     // 0 to 4, else "invalid parity"

    // Mutex claims for the scope objects; false when the claim did not succeed.
    bool claimReadMutex() { return claimMutex(readMutex); }
    bool releaseReadMutex() { return releaseMutex(readMutex); }
    bool claimWriteMutex() { return claimMutex(writeMutex); }
    bool releaseWriteMutex() { return releaseMutex(writeMutex); }

    const std::wstring& name() const { return portName; }
    const TimeoutSettings& timeoutSettings() const { return timeouts; }
    std::intptr_t nativeHandle() const { return handle.get(); }

    // ---- Backend ----
private:
    // Opens the device named by portName exclusively for synchronous reading and
    // writing; stores it in handle on success.
    OpenResult openDevice();
    // Hands every setting to the device (handle is valid). Raises at the first
    // setting that fails; on a failure to write the line settings it
    // closes the device (handle invalid) before raising SetState.
    void applyDeviceSettings();
    // 0 and the count of received bytes queued, or the platform's error.
    SystemError queuedBytes(std::size_t& count);
    SystemError readDevice(std::uint8_t* buffer, std::size_t size, std::size_t& done);
    SystemError writeDevice(const std::uint8_t* data, std::size_t size, std::size_t& done);
    // Waits until the output is transmitted; the result is not used.
    void flushDevice();
    // Blocks (without polling) until received bytes are queued, wakeWaiter() is called
    // or timeoutMs pass; ready tells whether bytes are queued. A wake-up that is neither
    // (a signal, a device that reports an error) may return early with ready false or
    // true: the caller looks at the queue and waits again. 0, or the platform's error.
    SystemError waitDevice(std::uint32_t timeoutMs, bool& ready);
    // Ends the waitDevice in progress, or else the next one; any thread.
    void wakeWaiter();
    // An unnamed mutex not owned by anyone, to be held by a MutexHandle;
    // MutexHandleTraits::kInvalid when it could not be created.
    static std::intptr_t createMutex();
    // Waits without a time limit; true only when the mutex was acquired.
    static bool claimMutex(const MutexHandle& mutex);
    // False when the calling thread does not hold the mutex.
    static bool releaseMutex(const MutexHandle& mutex);

    // What the backend needs to wait for input and to be woken (a pipe, events, a
    // byte taken off the queue while waiting); made when the impl is constructed.
    struct Waiter;
    struct WaiterDelete {
        void operator()(Waiter* waiter) const;  // backend
    };
    static Waiter* createWaiter();  // backend; may return nullptr (see waitDevice)

    // ---- State ----
    std::wstring portName;
    DeviceHandle handle;
    bool opened = false;
    TimeoutSettings timeouts;
    std::uint32_t baudRate;
    Parity parity;
    ByteSize byteSize;
    StopBits stopBits;
    FlowControl flowControl;
    // Lock order: readMutex first, then writeMutex; released in reverse (serial.cpp).
    MutexHandle readMutex;
    MutexHandle writeMutex;
    std::unique_ptr<Waiter, WaiterDelete> waiter;
};

}  // namespace serial
