// Wine peer: the port under test is COM20, the peer COM21, joined on the Linux side
// by socat (tests/serial/run-wine-serial-tests). The settings are read back with
// GetCommState: through the port's own handle while it is open, else by opening the
// device briefly.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "tests/serial/serial_test_access.h"
#include "tests/serial/serial_test_peer.h"
#include "tests/serial/win32_import_hook.h"

namespace serial_test {

const char* const kBackend = "win32";

// Wine's ntdll exports wine_get_version and the one of Windows does not, so the export's presence
// decides.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

namespace {

const wchar_t kPortPath[] = L"\\\\.\\COM20";
const wchar_t kPeerPath[] = L"\\\\.\\COM21";

// Share mode 0 makes the open exclusive, as Windows requires for serial ports. It therefore fails
// while another handle to the same port is open.
HANDLE OpenComm(const wchar_t* path) {
    return CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The hooked calls. Tests run one at a time on the main thread; the hooks may also
// run on a reader thread of a test, so the records are atomic.
using CreateFileWFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                            DWORD, HANDLE);
using SetCommStateFunction = BOOL(WINAPI*)(HANDLE, LPDCB);
using ClearCommErrorFunction = BOOL(WINAPI*)(HANDLE, LPDWORD, LPCOMSTAT);
using FlushFileBuffersFunction = BOOL(WINAPI*)(HANDLE);
// The addresses the import table held before the hooks went in. A hook must forward through these
// pointers: calling the function by name would land in the hook again.
CreateFileWFunction realCreateFileW = nullptr;
SetCommStateFunction realSetCommState = nullptr;
ClearCommErrorFunction realClearCommError = nullptr;
FlushFileBuffersFunction realFlushFileBuffers = nullptr;
std::atomic<bool> outputStuck{false};
std::atomic<long> unboundedFlushes{0};
// Holds -1 until the port's path is opened through the hook, as 0 is itself a valid share mode.
std::atomic<long> lastShareMode{-1};
// 0 means that no rate is refused.
std::atomic<DWORD> refusedRate{0};
std::atomic<HANDLE> portHandle{INVALID_HANDLE_VALUE};  // the port under test's last open

// Records opens of the port's path, compared without regard to case; a later open replaces the
// record of an earlier one. A failed open stores INVALID_HANDLE_VALUE as the handle.
HANDLE WINAPI RecordingCreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                   HANDLE model) {
    const HANDLE opened = realCreateFileW(name, access, share, security, disposition, flags, model);
    if (name != nullptr && _wcsicmp(name, kPortPath) == 0) {
        lastShareMode = static_cast<long>(share);
        portHandle = opened;
    }
    return opened;
}

// With refusedRate at 921600, a DCB of 921600 for the port fails without reaching the device,
// while 115200 goes through. The handle check leaves the peer's own COM21 alone.
BOOL WINAPI RefusingSetCommState(HANDLE device, LPDCB dcb) {
    const DWORD refused = refusedRate.load();
    if (refused != 0 && device == portHandle.load() && dcb->BaudRate == refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return realSetCommState(device, dcb);
}

// The real call runs first so that the error bits and the other status fields are genuine; then
// the output count is overwritten, and a caller waiting for the queue to drain sees 100 bytes that
// do not go away.
BOOL WINAPI StickingClearCommError(HANDLE device, LPDWORD errors, LPCOMSTAT status) {
    const BOOL result = realClearCommError(device, errors, status);
    if (result && status != nullptr && outputStuck.load() && device == portHandle.load()) {
        status->cbOutQue = 100;
    }
    return result;
}

// FlushFileBuffers on a serial port waits for the output to be sent and takes no time limit, which
// is why calls on the port are counted. The real flush still runs.
BOOL WINAPI CountingFlushFileBuffers(HANDLE file) {
    if (file == portHandle.load()) {
        ++unboundedFlushes;
    }
    return realFlushFileBuffers(file);
}

// The static makes later calls do nothing once the hooks are in. A second replacement would return
// the hook's own address as the original, and the hook would then call itself without end.
void InstallHooks() {
    static const bool installed = [] {
        realCreateFileW = reinterpret_cast<CreateFileWFunction>(ReplaceImport(
            "kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&RecordingCreateFileW)));
        realSetCommState = reinterpret_cast<SetCommStateFunction>(ReplaceImport(
            "kernel32.dll", "SetCommState", reinterpret_cast<void*>(&RefusingSetCommState)));
        realClearCommError = reinterpret_cast<ClearCommErrorFunction>(ReplaceImport(
            "kernel32.dll", "ClearCommError", reinterpret_cast<void*>(&StickingClearCommError)));
        realFlushFileBuffers = reinterpret_cast<FlushFileBuffersFunction>(
            ReplaceImport("kernel32.dll", "FlushFileBuffers",
                          reinterpret_cast<void*>(&CountingFlushFileBuffers)));
        if (realCreateFileW == nullptr || realSetCommState == nullptr ||
            realClearCommError == nullptr || realFlushFileBuffers == nullptr) {
            throw std::runtime_error(
                "CreateFileW, SetCommState, ClearCommError or FlushFileBuffers is not imported "
                "by name");
        }
        return true;
    }();
    (void)installed;
}

// ONE5STOPBITS also reads as 2, since the comparison knows just one stop bit or more. Parity is
// judged by the kind set in the DCB, not by its fParity flag.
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

// The hooks go in before a test can open its port, and the records are reset because they are
// globals that outlive the previous test's Peer.
Peer::Peer() : impl(std::make_unique<Impl>()) {
    InstallHooks();
    lastShareMode = -1;
    refusedRate = 0;
    outputStuck = false;
    unboundedFlushes = 0;
    impl->peer = OpenComm(kPeerPath);
    if (impl->peer == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open COM21: " + std::to_string(GetLastError()));
    }
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    // GetCommState needs the structure's size filled in beforehand.
    dcb.DCBlength = sizeof dcb;
    // Starting from the device's current settings keeps the DCB fields not assigned below as they
    // were.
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
    // The two zeros at the end set no limit on writes, so a WriteFile in send() may block for as
    // long as the line does not take the bytes.
    SetCommTimeouts(impl->peer, &timeouts);
    // Drop whatever an earlier test left on the line.
    std::uint8_t scratch[256];
    DWORD got = 0;
    // A read that times out succeeds with 0 bytes, which ends the loop: the line is then taken to
    // be empty.
    while (ReadFile(impl->peer, scratch, sizeof scratch, &got, nullptr) && got > 0) {
    }
}

Peer::~Peer() {
    CloseHandle(impl->peer);
}

std::string Peer::portName() const {
    return "COM20";
}

// WriteFile may report fewer bytes than asked for, so the loop goes on from done.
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

// The deadline is checked between reads, so a call may end up to about one read timeout, 20 ms,
// after it. Unlike a timeout, which gives a short result, a failing read throws.
std::vector<std::uint8_t> Peer::receive(std::size_t count, std::uint32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count && Clock::now() < deadline) {
        std::uint8_t buffer[512];
        const DWORD want =
            static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, count - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(impl->peer, buffer, want, &got, nullptr)) {
            throw std::runtime_error("reading COM21 failed: " + std::to_string(GetLastError()));
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
}

// Call this while the port is closed, since the exclusive open fails otherwise. It turns on
// settings that pause the line or change its bytes: fNull drops received zero bytes, and
// fErrorChar puts '?' in place of bytes with a parity error.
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
    // The handle must be closed again, or the port under test could not be opened.
    CloseHandle(device);
}

LineReadback Peer::readBack(serial::Serial& port) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    // An open port holds the device exclusively, so the settings have to come through its own
    // handle; a second open would fail.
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
    // The result is kept so that the handle is closed on failure too, before the exception.
    const BOOL ok = GetCommState(device, &dcb);
    CloseHandle(device);
    if (!ok) {
        throw std::runtime_error("GetCommState failed");
    }
    return FromDcb(dcb);
}

long LastShareModeOfPort() {
    return lastShareMode.load();
}

// The refusal lasts until another rate is set, 0 lifts it, or a new Peer resets it. True tells the
// test that this backend can refuse.
bool RefuseRate(std::uint32_t rate) {
    refusedRate = rate;
    return true;
}

// Takes effect at the next ClearCommError on the port and stays until switched off or until a new
// Peer is made.
bool StickOutputQueue(bool stuck) {
    outputStuck = stuck;
    return true;
}

// Counts from the construction of the latest Peer.
long UnboundedFlushesOfPort() {
    return unboundedFlushes.load();
}

// Not mapped in the project's prefix (COM20 to COM29 are), and Wine's default
// dosdevices stop far below.
std::string MissingPortName() {
    return "COM199";
}

}  // namespace serial_test
