// Wine peer: the port under test is COM20, the peer COM21, joined on the Linux side
// by socat (tests/serial/run-wine-serial-tests). The settings are read back with
// GetCommState: through the port's own handle while it is open, else by opening the
// device briefly.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/serial/serial_test_access.h"
#include "tests/serial/serial_test_peer.h"

namespace serial_test {

const char* const kBackend = "win32";

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

const wchar_t kPortPath[] = L"\\\\.\\COM20";
const wchar_t kPeerPath[] = L"\\\\.\\COM21";

HANDLE OpenComm(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

LineReadback FromDcb(const DCB& dcb) {
    LineReadback line;
    line.baudRate = dcb.BaudRate;
    line.dataBits = dcb.ByteSize;
    line.parityEnabled = dcb.Parity != NOPARITY;
    line.stopBits = dcb.StopBits == ONESTOPBIT ? 1 : 2;
    line.ctsFlow = dcb.fOutxCtsFlow != 0;
    line.xonOutput = dcb.fOutX != 0;
    line.xonInput = dcb.fInX != 0;
    return line;
}

}  // namespace

struct Peer::Impl {
    HANDLE peer = INVALID_HANDLE_VALUE;
};

Peer::Peer() : impl(std::make_unique<Impl>()) {
    impl->peer = OpenComm(kPeerPath);
    if (impl->peer == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open COM21: " + std::to_string(GetLastError()));
    }
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(impl->peer, &dcb);
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    SetCommState(impl->peer, &dcb);
    // Reads return after 20 ms at most; receive() loops up to its own limit.
    COMMTIMEOUTS timeouts = {0, 0, 20, 0, 0};
    SetCommTimeouts(impl->peer, &timeouts);
    // Drop whatever an earlier test left on the line.
    std::uint8_t scratch[256];
    DWORD got = 0;
    while (ReadFile(impl->peer, scratch, sizeof scratch, &got, nullptr) && got > 0) {
    }
}

Peer::~Peer() { CloseHandle(impl->peer); }

std::string Peer::portName() const { return "COM20"; }

void Peer::send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        if (!WriteFile(impl->peer, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                       &put, nullptr)) {
            throw std::runtime_error("writing COM21 failed: " + std::to_string(GetLastError()));
        }
        done += put;
    }
}

std::vector<std::uint8_t> Peer::receive(std::size_t count, std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count && Clock::now() < deadline) {
        std::uint8_t buffer[512];
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, count - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(impl->peer, buffer, want, &got, nullptr)) {
            throw std::runtime_error("reading COM21 failed: " + std::to_string(GetLastError()));
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

void Peer::cookLine() {
    HANDLE device = OpenComm(kPortPath);
    if (device == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open COM20: " + std::to_string(GetLastError()));
    }
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(device, &dcb);
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fNull = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.ErrorChar = '?';
    SetCommState(device, &dcb);
    CloseHandle(device);
}

LineReadback Peer::readBack(serial::Serial& port) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (port.isOpen()) {
        if (!GetCommState(reinterpret_cast<HANDLE>(serial::SerialTestAccess::Handle(port)), &dcb)) {
            throw std::runtime_error("GetCommState failed: " + std::to_string(GetLastError()));
        }
        return FromDcb(dcb);
    }
    HANDLE device = OpenComm(kPortPath);
    if (device == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open COM20: " + std::to_string(GetLastError()));
    }
    const BOOL ok = GetCommState(device, &dcb);
    CloseHandle(device);
    if (!ok) {
        throw std::runtime_error("GetCommState failed");
    }
    return FromDcb(dcb);
}

// Not mapped in the project's prefix (COM20 to COM29 are), and Wine's default
// dosdevices stop far below.
std::string MissingPortName() { return "COM199"; }

}  // namespace serial_test
