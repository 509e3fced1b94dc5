// The Win32 backend of serial::Serial: the comm API on a synchronous device handle,
// and unnamed mutex objects for the read and write locks.
#include <windows.h>

#include <cstring>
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

}  // namespace

SystemError DeviceHandleTraits::Close(std::intptr_t handle) {
    return CloseHandle(AsHandle(handle)) ? 0 : LastError();
}

SystemError MutexHandleTraits::Close(std::intptr_t mutex) {
    return CloseHandle(AsHandle(mutex)) ? 0 : LastError();
}

OpenResult Serial::SerialImpl::openDevice() {
    OpenResult result;
    const std::wstring path = DevicePath(portName);
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (device == INVALID_HANDLE_VALUE) {
        result.error = LastError();
        result.notFound = result.error == ERROR_FILE_NOT_FOUND;
        return result;
    }
    handle.reset(reinterpret_cast<std::intptr_t>(device));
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
    count = status.cbInQue;
    return 0;
}

SystemError Serial::SerialImpl::readDevice(std::uint8_t* buffer, std::size_t size,
                                           std::size_t& done) {
    DWORD read = 0;
    if (!ReadFile(AsHandle(handle.get()), buffer, ClampCount(size), &read, nullptr)) {
        done = 0;
        return LastError();
    }
    done = read;
    return 0;
}

SystemError Serial::SerialImpl::writeDevice(const std::uint8_t* data, std::size_t size,
                                            std::size_t& done) {
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle.get()), data, ClampCount(size), &written, nullptr)) {
        done = 0;
        return LastError();
    }
    done = written;
    return 0;
}

void Serial::SerialImpl::flushDevice() { FlushFileBuffers(AsHandle(handle.get())); }

std::intptr_t Serial::SerialImpl::createMutex() {
    // Not looked at: a mutex that could not be created (NULL, MutexHandle's invalid
    // value) makes every claim of it fail.
    return reinterpret_cast<std::intptr_t>(CreateMutexW(nullptr, FALSE, nullptr));
}

bool Serial::SerialImpl::claimMutex(const MutexHandle& mutex) {
    // Only WAIT_OBJECT_0 is a claim: WAIT_ABANDONED and WAIT_FAILED (also the NULL
    // handle of a mutex never created) are failures.
    return WaitForSingleObject(AsHandle(mutex.get()), INFINITE) == WAIT_OBJECT_0;
}

bool Serial::SerialImpl::releaseMutex(const MutexHandle& mutex) {
    return ReleaseMutex(AsHandle(mutex.get())) != 0;
}

}  // namespace serial
