#include "protocol/controller_link.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "protocol/tick.h"
#include "serial/serial.h"

namespace {

const char* const kTimeoutText = "Timeout...";
const char* const kSerialExceptionText = "Serial port exception...";
const char* const kCmdErrorPrefix = "cmdError:";

bool IsOpen(serial::Serial* port) {
    return port != nullptr && port->isOpen();
}

bool BeginsWithHeader(const std::vector<std::uint8_t>& bytes) {
    return bytes[0] == 'A' && bytes[1] == 'T';
}

bool EndsWithTailer(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = bytes.size();
    return n >= 2 && bytes[n - 2] == 'E' && bytes[n - 1] == 'D';
}

// Milliseconds from now until the nearer deadline of the reply wait: the silence ends
// it once kReplySilenceMs have passed since the last byte, the total bound once more
// than kReplyTotalMs have passed since the wait began. 0 when one is due now.
std::uint32_t UntilNextDeadline(std::uint32_t now, std::uint32_t lastByte,
                                std::uint32_t waitStart) {
    const std::uint32_t sinceByte = now - lastByte;
    const std::uint32_t sinceStart = now - waitStart;
    const std::uint32_t silenceLeft =
        sinceByte >= kReplySilenceMs ? 0 : kReplySilenceMs - sinceByte;
    const std::uint32_t totalLeft = sinceStart > kReplyTotalMs ? 0 : kReplyTotalMs + 1 - sinceStart;
    return std::min(silenceLeft, totalLeft);
}

}  // namespace

ControllerLink::ControllerLink(serial::Serial* port, LogCallback logCallback)
    : logCallback(std::move(logCallback)), port(port) {
    for (int code = 0; code < kResultTextCount; ++code) {
        resultTexts[code] = ResultCodeText(static_cast<ResultCode>(code));
    }
}

bool ControllerLink::Exchange(const Package& request, Package& reply) {
    replyMalformed = false;
    serial::Serial* const port = this->port.load();
    if (!accepting.load() || !IsOpen(port)) {
        SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
        logCallback(errorText, kLinkErrorColour);
        return false;
    }
    try {
        // Left-overs of earlier replies (late or cut short) would spoil this one.
        port->read(port->bytesWaiting());
        port->flush();
        port->write(SerializePackage(request));

        std::vector<std::uint8_t> bytes;
        if (!ReceiveFrame(bytes)) {
            return false;
        }
        const Package parsed = ParsePackage(bytes);
        reply = parsed;
        if (parsed.command == CMD_ERROR) {
            // A valid frame reads back as the very bytes received; a parser's verdict
            // does not.
            replyMalformed = SerializePackage(parsed) != bytes;
            // A bad frame and the controller's own report alike; the caller shows it.
            SetErrorText(std::string(kCmdErrorPrefix) + ResultText(parsed.data[0]));
            return false;
        }
        return true;
    } catch (const std::exception&) {
        SetErrorText(kSerialExceptionText);
        logCallback(errorText, kLinkErrorColour);
        return false;
    }
}

bool ControllerLink::ReceiveFrame(std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    serial::Serial* const port = this->port.load();
    if (!IsOpen(port)) {
        // Exchange has just checked this; only a port closed under it lands here.
        SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
        return false;
    }
    try {
        const std::uint32_t waitStart = TickCountMs();
        std::uint32_t lastByte = waitStart;
        bool headerSeen = false;
        bool finalLook = false;
        for (;;) {
            if (!accepting.load()) {
                SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
                logCallback(errorText, kLinkErrorColour);
                return false;
            }
            if (port->isOpen()) {
                // Read exactly what is queued: a read never waits for bytes not yet here.
                const std::size_t queued = port->bytesWaiting();
                if (queued > 0) {
                    port->read(bytes, queued);
                    lastByte = TickCountMs();
                }
            }
            if (!headerSeen && bytes.size() >= 2) {
                if (!BeginsWithHeader(bytes)) {
                    SetErrorText(ResultText(RC_HEADER_ERROR));
                    return false;
                }
                headerSeen = true;
            }
            // The length field is not consulted: E,D at the end completes the reply.
            if (EndsWithTailer(bytes)) {
                return true;
            }
            if (bytes.size() > kReplyByteLimit || finalLook) {
                break;
            }
            // Sleep until bytes arrive, StopAccepting wakes the wait, or the nearer
            // deadline; the checks below then judge the moment of waking as they would
            // judge any look. (A port closed under the wait is looked at every 1 ms.)
            const std::uint32_t wait = UntilNextDeadline(TickCountMs(), lastByte, waitStart);
            if (port->isOpen()) {
                port->waitReadable(wait);
            } else {
                SleepMs(1);
            }
            const std::uint32_t now = TickCountMs();
            const std::uint32_t sinceByte = now - lastByte;
            const std::uint32_t sinceStart = now - waitStart;
            const bool silent = sinceByte >= kReplySilenceMs;
            const bool overdue = sinceStart > kReplyTotalMs;
            if (silent || overdue) {
                // A look made after the deadline (this thread was descheduled past it)
                // may find bytes that arrived in time: read and judge them before giving
                // up. A look exactly at the deadline stands: bytes arriving then are late.
                const bool late = (!silent || sinceByte > kReplySilenceMs) &&
                                  (!overdue || sinceStart > kReplyTotalMs + 1);
                if (!late || !port->isOpen() || port->bytesWaiting() == 0) {
                    break;
                }
                // New bytes end the silence; the total bound is final after this look.
                finalLook = overdue;
            }
        }

        SetErrorText(kTimeoutText);
        if (!headerSeen) {
            logCallback(errorText, kLinkErrorColour);
        }
        return false;
    } catch (const std::exception&) {
        SetErrorText(kSerialExceptionText);
        logCallback(errorText, kLinkErrorColour);
        return false;
    }
}

void ControllerLink::Rebind(serial::Serial* newPort, LogCallback newLogCallback) {
    port.store(newPort);
    logCallback = std::move(newLogCallback);
    errorText.clear();
    accepting.store(true);
}

void ControllerLink::StopAccepting() {
    accepting.store(false);
    // Wakes a reply wait in progress (or the next one), which then sees the flag.
    if (serial::Serial* const bound = port.load()) {
        bound->interruptWait();
    }
}

void ControllerLink::ResumeAccepting() {
    accepting.store(true);
}

void ControllerLink::SetErrorText(const std::string& text) {
    errorText = text;
}

const char* ControllerLink::ResultText(ResultCode code) const {
    return code < kResultTextCount ? resultTexts[code] : resultTexts[RC_UNKNOWN];
}
