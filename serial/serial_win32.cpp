// The Win32 backend of serial::Serial: the comm API on a device handle opened for
// overlapped I/O, and slim reader/writer locks that know their owner for the read
// and write locks.
//
// Waiting for input: an overlapped ReadFile of one byte, bounded by WaitForMultipleObjects
// on its event and a wake-up event, cancelled with CancelIoEx when the wait ends first.
// It works over every driver and under Wine, where WaitCommEvent fails on a
// pseudo-terminal. The byte it may take off the queue is kept here: bytesWaiting counts
// it and the next read returns it first. Reads and writes wait for their own overlapped
// transfer, so they behave as synchronous calls under the port's time-outs.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "serial/serial_impl.h"

namespace serial {

namespace {

static_assert(sizeof(DCB) == 28, "GetCommState is handed a DCB of 28 bytes");
static_assert(sizeof(HANDLE) <= sizeof(std::intptr_t), "a HANDLE fits the handle integer");

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

SystemError LastError() { return static_cast<SystemError>(GetLastError()); }

// CreateFileW needs the device namespace: "COM10" and up only open as "\\.\COM10",
// and the prefix keeps a name like "COM3" from meaning a file in the current folder.
// A name that already has the prefix is used unchanged.
std::wstring DevicePath(const std::wstring& name) {
    static const wchar_t kPrefix[] = L"\\\\.\\";
    if (name.compare(0, 4, kPrefix) == 0) {
        return name;
    }
    return kPrefix + name;
}

// ReadFile and WriteFile take a DWORD count; a larger request moves at most that much
// in this one call (the count returned says so).
DWORD ClampCount(std::size_t size) {
    return size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
}

// Wine ends an overlapped read whose time-outs ran out with ERROR_TIMEOUT and the count
// it did transfer; Windows reports success. Either way the time-outs ended it.
bool EndedByTimeOut() { return GetLastError() == ERROR_TIMEOUT; }

// Ends an overlapped transfer that ReadFile or WriteFile started (started: what it
// returned) and gives its count.
SystemError Finish(HANDLE device, OVERLAPPED& overlapped, BOOL started, DWORD& count) {
    count = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        return LastError();
    }
    if (!GetOverlappedResult(device, &overlapped, &count, TRUE) && !EndedByTimeOut()) {
        return LastError();
    }
    return 0;
}

// A read or write lock: an SRW lock (user mode: under Wine no wineserver round trip,
// as a mutex object costs) with its owner, so that a release by a thread that does not
// hold it fails as ReleaseMutex does.
struct OwnedLock {
    SRWLOCK lock = SRWLOCK_INIT;
    std::atomic<DWORD> owner{0};  // 0: no thread (no thread has id 0)
};

OwnedLock* LockOf(std::intptr_t mutex) { return reinterpret_cast<OwnedLock*>(mutex); }

// Closes the events a Waiter holds; null ones are skipped.
void CloseEvents(std::initializer_list<HANDLE> events) {
    for (HANDLE event : events) {
        if (event != nullptr) {
            CloseHandle(event);
        }
    }
}

}  // namespace

// The events of the overlapped transfers and of the wake-up, and the byte a wait took.
struct Serial::SerialImpl::Waiter {
    HANDLE readDone;   // manual reset, read()'s transfers (under the read lock)
    HANDLE writeDone;  // manual reset, write()'s transfers (under the write lock)
    HANDLE waitDone;   // manual reset, the one-byte read of a wait (under the read lock)
    HANDLE wake;       // auto reset, set by wakeWaiter from any thread
    std::uint8_t byte = 0;           // taken off the queue by a wait
    std::atomic<bool> holding{false};  // byte is held for the next read
};

Serial::SerialImpl::Waiter* Serial::SerialImpl::createWaiter() {
    const HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE waitDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    Waiter* waiter = nullptr;
    if (readDone != nullptr && writeDone != nullptr && waitDone != nullptr && wake != nullptr) {
        waiter = new (std::nothrow) Waiter{readDone, writeDone, waitDone, wake};
    }
    if (waiter == nullptr) {
        // Every read, write and wait then fails with ERROR_INVALID_HANDLE.
        CloseEvents({readDone, writeDone, waitDone, wake});
    }
    return waiter;
}

void Serial::SerialImpl::WaiterDelete::operator()(Waiter* waiter) const {
    CloseEvents({waiter->readDone, waiter->writeDone, waiter->waitDone, waiter->wake});
    delete waiter;
}

SystemError DeviceHandleTraits::Close(std::intptr_t handle) {
    return CloseHandle(AsHandle(handle)) ? 0 : LastError();
}

SystemError MutexHandleTraits::Close(std::intptr_t mutex) {
    delete LockOf(mutex);
    return 0;
}

OpenResult Serial::SerialImpl::openDevice() {
    OpenResult result;
    const std::wstring path = DevicePath(portName);
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED,
                                nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        result.error = LastError();
        // A COM port is opened exclusively: another program's handle on it answers
        // ERROR_ACCESS_DENIED, so that error means busy here.
        switch (result.error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND: result.failure = OpenFailure::NoSuchPort; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: result.failure = OpenFailure::Busy; break;
        default: result.failure = OpenFailure::Other; break;
        }
        return result;
    }
    handle.reset(reinterpret_cast<std::intptr_t>(device));
    if (waiter) {
        waiter->holding.store(false);  // a byte of an earlier opening is gone with it
    }
    result.opened = true;
    return result;
}

void Serial::SerialImpl::applyDeviceSettings() {
    const HANDLE device = AsHandle(handle.get());
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof(DCB);
    if (!GetCommState(device, &dcb)) {
        throw MakeIoException(IoSite::GetState);
    }

    dcb.BaudRate = baudRate;  // any value: the driver decides
    dcb.ByteSize = static_cast<BYTE>(dataBits());
    dcb.StopBits = static_cast<BYTE>(stopBitsCode());  // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    dcb.Parity = static_cast<BYTE>(parityCode());      // NOPARITY .. SPACEPARITY; fParity as read

    // Every byte passes untouched: no replacement of bytes with parity errors, no
    // dropping of NUL bytes, and a line error does not abort later reads and writes.
    dcb.fBinary = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;

    switch (flowControl) {
    case FlowControl::None:
        // XON and XOFF (0x11, 0x13) are data, and no modem line holds the output or
        // drops input: DSR flow and sensitivity off, DTR not used as a handshake.
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDsrSensitivity = FALSE;
        if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) {
            dcb.fDtrControl = DTR_CONTROL_ENABLE;
        }
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    case FlowControl::Software:
        dcb.fOutxCtsFlow = FALSE;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        break;
    case FlowControl::Hardware:
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        break;
    default:
        break;  // other values leave the flow settings as the driver reported them
    }

    if (!SetCommState(device, &dcb)) {
        handle.reset();  // the device is closed here; opened keeps its value
        throw MakeIoException(IoSite::SetState);
    }

    COMMTIMEOUTS commTimeouts;
    commTimeouts.ReadIntervalTimeout = timeouts.interByteMs;
    commTimeouts.ReadTotalTimeoutConstant = timeouts.readConstantMs;
    commTimeouts.ReadTotalTimeoutMultiplier = timeouts.readPerByteMs;
    commTimeouts.WriteTotalTimeoutConstant = timeouts.writeConstantMs;
    commTimeouts.WriteTotalTimeoutMultiplier = timeouts.writePerByteMs;
    if (!SetCommTimeouts(device, &commTimeouts)) {
        throw MakeIoException(IoSite::SetTimeouts);
    }
}

SystemError Serial::SerialImpl::queuedBytes(std::size_t& count) {
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    // Also clears the line's error flags, which are not examined.
    if (!ClearCommError(AsHandle(handle.get()), nullptr, &status)) {
        return LastError();
    }
    count = status.cbInQue + (waiter && waiter->holding.load() ? 1 : 0);
    return 0;
}

SystemError Serial::SerialImpl::readDevice(std::uint8_t* buffer, std::size_t size,
                                           std::size_t& done) {
    done = 0;
    if (!waiter) {
        return ERROR_INVALID_HANDLE;
    }
    // The byte a wait took comes first; the rest is read under the time-outs.
    std::size_t held = 0;
    if (size > 0 && waiter->holding.exchange(false)) {
        buffer[0] = waiter->byte;
        held = 1;
    }
    if (size == held) {
        // Nothing to ask the driver for (as the POSIX backend, no call for 0 bytes):
        // the exchange's drain of an empty queue costs no transfer.
        done = held;
        return 0;
    }
    const HANDLE device = AsHandle(handle.get());
    OVERLAPPED overlapped{};
    overlapped.hEvent = waiter->readDone;
    const BOOL started =
        ReadFile(device, buffer + held, ClampCount(size - held), nullptr, &overlapped);
    DWORD read = 0;
    const SystemError error = Finish(device, overlapped, started, read);
    if (error != 0) {
        return error;
    }
    done = held + read;
    return 0;
}

SystemError Serial::SerialImpl::writeDevice(const std::uint8_t* data, std::size_t size,
                                            std::size_t& done) {
    done = 0;
    if (!waiter) {
        return ERROR_INVALID_HANDLE;
    }
    const HANDLE device = AsHandle(handle.get());
    OVERLAPPED overlapped{};
    overlapped.hEvent = waiter->writeDone;
    const BOOL started = WriteFile(device, data, ClampCount(size), nullptr, &overlapped);
    DWORD written = 0;
    const SystemError error = Finish(device, overlapped, started, written);
    if (error != 0) {
        return error;
    }
    done = written;
    return 0;
}

// FlushFileBuffers has no time limit: a line that stops draining (a stuck adapter, flow
// control held off) would hold it for ever. With write time-outs set, the wait is
// bounded as a write of the bytes still queued would be, watching the driver's output
// queue (ClearCommError); what is left then stays queued and the next write finds the
// line full. Without write time-outs the flush waits as long as it takes, as before.
void Serial::SerialImpl::flushDevice() {
    const HANDLE device = AsHandle(handle.get());
    const TimeoutSettings t = timeouts;
    if (t.writeConstantMs == 0 && t.writePerByteMs == 0) {
        FlushFileBuffers(device);
        return;
    }
    COMSTAT status;
    std::memset(&status, 0, sizeof status);
    if (!ClearCommError(device, nullptr, &status)) {
        return;
    }
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG bound =
        ULONGLONG{t.writeConstantMs} + ULONGLONG{t.writePerByteMs} * ULONGLONG{status.cbOutQue};
    while (status.cbOutQue > 0 && GetTickCount64() - start < bound) {
        Sleep(1);
        if (!ClearCommError(device, nullptr, &status)) {
            return;
        }
    }
}

void Serial::SerialImpl::wakeWaiter() {
    if (waiter) {
        SetEvent(waiter->wake);
    }
}

SystemError Serial::SerialImpl::waitDevice(std::uint32_t timeoutMs, bool& ready) {
    ready = false;
    if (!waiter) {
        return ERROR_INVALID_HANDLE;
    }
    if (waiter->holding.load()) {
        ready = true;
        return 0;
    }
    const HANDLE device = AsHandle(handle.get());
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = waiter->waitDone;
        const BOOL started = ReadFile(device, &waiter->byte, 1, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING) {
            return LastError();
        }
        bool ended = false;  // woken, or the time is up
        if (!started) {
            const ULONGLONG spent = GetTickCount64() - start;
            const DWORD left = spent >= timeoutMs ? 0 : static_cast<DWORD>(timeoutMs - spent);
            const HANDLE events[2] = {waiter->waitDone, waiter->wake};
            if (WaitForMultipleObjects(2, events, FALSE, left) != WAIT_OBJECT_0) {
                // Woken, timed out or failed: end the read. It may have taken a byte
                // meanwhile; GetOverlappedResult below tells.
                CancelIoEx(device, &overlapped);
                ended = true;
            }
        }
        DWORD got = 0;
        // Waits for the read to end (at once when cancelled); a cancelled read fails
        // with ERROR_OPERATION_ABORTED and took nothing.
        if (!GetOverlappedResult(device, &overlapped, &got, TRUE)) {
            const DWORD error = GetLastError();
            if (error != ERROR_OPERATION_ABORTED && error != ERROR_TIMEOUT) {
                return static_cast<SystemError>(error);
            }
        }
        if (got == 1) {
            waiter->holding.store(true);
            ready = true;
            return 0;
        }
        if (ended || GetTickCount64() - start >= timeoutMs) {
            return 0;
        }
        // The read ended empty: the port's total read time-out ran out first. Read
        // again, after a millisecond, so that time-outs that return at once (all-ones
        // interval) do not make this a busy loop.
        if (WaitForSingleObject(waiter->wake, 1) == WAIT_OBJECT_0) {
            return 0;
        }
    }
}

std::intptr_t Serial::SerialImpl::createMutex() {
    // nullptr (MutexHandle's invalid value) when out of memory: every claim then fails.
    return reinterpret_cast<std::intptr_t>(new (std::nothrow) OwnedLock);
}

bool Serial::SerialImpl::claimMutex(const MutexHandle& mutex) {
    // Fails only for a lock never created. (A mutex object also failed when its owner
    // had ended without releasing it, WAIT_ABANDONED; an SRW lock cannot tell, so such
    // a claim now waits: no code path ends a thread inside a serial call.)
    if (!mutex.valid()) {
        return false;
    }
    OwnedLock& owned = *LockOf(mutex.get());
    AcquireSRWLockExclusive(&owned.lock);
    owned.owner.store(GetCurrentThreadId());
    return true;
}

bool Serial::SerialImpl::releaseMutex(const MutexHandle& mutex) {
    if (!mutex.valid()) {
        return false;
    }
    OwnedLock& owned = *LockOf(mutex.get());
    if (owned.owner.load() != GetCurrentThreadId()) {
        return false;
    }
    owned.owner.store(0);
    ReleaseSRWLockExclusive(&owned.lock);
    return true;
}

}  // namespace serial
