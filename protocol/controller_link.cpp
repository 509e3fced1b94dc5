#include "protocol/controller_link.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <utility>

#include "protocol/tick.h"
#include "serial/serial.h"

namespace {

const char* const kTimeoutText = "Timeout...";
const char* const kSerialExceptionText = "Serial port exception...";
const char* const kCmdErrorPrefix = "cmdError:";
// More than kReplyByteLimit bytes without E,D: a wrong baud rate or a device that is
// not the controller floods the line.
const char* const kReplyTooLongText = "Reply too long (check the baud rate and the device)";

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
    bool parsed = false;
    const bool exchanged = ExchangeOnce(request, reply, parsed);
    if (observer) {
        observer({request, requestSent, exchanged,
                  parsed ? std::optional<Package>(reply) : std::nullopt,
                  exchanged ? std::string() : errorText, replyWait});
    }
    return exchanged;
}

bool ControllerLink::ExchangeOnce(const Package& request, Package& reply, bool& parsed) {
    replyMalformed = false;
    exchangeCut = false;
    requestSent = false;
    replyWait = ReplyWaitRecord{};
    serial::Serial* const port = this->port.load();
    if (!accepting.load() && IsOpen(port)) {
        exchangeCut = true;
        SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
        return false;
    }
    if (!accepting.load() || !IsOpen(port)) {
        SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
        logCallback(errorText, kLinkErrorColour);
        return false;
    }
    try {
        // Left-overs of earlier replies (late or cut short) would spoil this one.
        port->read(port->bytesWaiting());
        port->flush();
        const std::vector<std::uint8_t> frame = SerializePackage(request);
        if (port->write(frame) != frame.size()) {
            // The write time-out ran out: the line does not drain (a stuck adapter,
            // or flow control held off by the far side). A serial failure.
            SetErrorText(kSerialExceptionText);
            logCallback(errorText, kLinkErrorColour);
            return false;
        }
        requestSent = true;

        std::vector<std::uint8_t> bytes;
        if (!ReceiveFrame(bytes)) {
            return false;
        }
        reply = ParsePackage(bytes);
        parsed = true;
        if (reply.command == CMD_ERROR) {
            // A valid frame reads back as the very bytes received; a parser's verdict
            // does not.
            replyMalformed = SerializePackage(reply) != bytes;
            // A bad frame and the controller's own report alike; the caller shows it.
            SetErrorText(std::string(kCmdErrorPrefix) + ResultText(reply.data[0]));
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
    replyWait = ReplyWaitRecord{};
    serial::Serial* const port = this->port.load();
    if (!IsOpen(port)) {
        // Exchange has just checked this; only a port closed under it lands here.
        SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
        return false;
    }
    try {
        const std::uint32_t waitStart = TickCountMs();
        std::uint32_t lastByte = waitStart;
        std::uint32_t lookedAt = waitStart;  // tick of the last look at the queue
        bool headerSeen = false;
        bool finalLook = false;
        // Completes replyWait as the wait ends; timedOut: it ends on its silence.
        const auto recordEnd = [&](bool timedOut) {
            const std::uint32_t end = TickCountMs();
            replyWait.waitedMs = end - waitStart;
            replyWait.endSilenceMs = timedOut ? end - lastByte : 0;
        };
        for (;;) {
            if (!accepting.load()) {
                // The owner cut the exchange (a disconnect or a close): not the line's fault.
                exchangeCut = true;
                SetErrorText(ResultText(RC_SERIAL_NOT_CONNECTED));
                recordEnd(false);
                return false;
            }
            std::size_t queued = 0;
            if (port->isOpen()) {
                // Read exactly what is queued: a read never waits for bytes not yet here.
                queued = port->bytesWaiting();
                if (queued > 0) {
                    port->read(bytes, queued);
                    lastByte = TickCountMs();
                }
            }
            if (!headerSeen && bytes.size() >= 2) {
                if (!BeginsWithHeader(bytes)) {
                    SetErrorText(ResultText(RC_HEADER_ERROR));
                    recordEnd(false);
                    return false;
                }
                headerSeen = true;
            }
            // The length field is not consulted: E,D at the end completes the reply.
            if (EndsWithTailer(bytes)) {
                recordEnd(false);
                return true;
            }
            if (bytes.size() > kReplyByteLimit) {
                SetErrorText(kReplyTooLongText);
                recordEnd(false);
                logCallback(errorText, kLinkErrorColour);
                return false;
            }
            if (finalLook) {
                break;
            }
            // Sleep until bytes arrive, StopAccepting wakes the wait, or the nearer
            // deadline; the checks below then judge the moment of waking as they would
            // judge any look. (A port closed under the wait is looked at every 1 ms.)
            if (queued == 0) {
                replyWait.emptyLookSilenceMs =
                    std::max(replyWait.emptyLookSilenceMs, lookedAt - lastByte);
            }
            const std::uint32_t sleepFrom = TickCountMs();
            const std::uint32_t wait = UntilNextDeadline(sleepFrom, lastByte, waitStart);
            if (wait > 0) {
                // (A thread held up past the deadline before it got here sleeps 0 ms.)
                replyWait.plannedSilenceMs =
                    std::max(replyWait.plannedSilenceMs, sleepFrom - lastByte + wait);
            }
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
                // Bytes queued now came after the last look, one tick later at the
                // earliest. When that is still before the deadline (a sleep or a stall of
                // this thread ran past it) they may have come in time: read and judge them
                // before giving up. Bytes arriving at the deadline itself are late. (The
                // last look read bytes at lastByte at the latest: signed difference.)
                const std::uint32_t unseenFrom = lookedAt + 1;
                const bool maybeInTime =
                    (!silent || static_cast<std::int32_t>(unseenFrom - lastByte) <
                                    static_cast<std::int32_t>(kReplySilenceMs)) &&
                    (!overdue || unseenFrom - waitStart <= kReplyTotalMs);
                if (!maybeInTime || !port->isOpen() || port->bytesWaiting() == 0) {
                    break;
                }
                // New bytes end the silence; the total bound is final after this look.
                finalLook = overdue;
            }
            lookedAt = now;
        }

        SetErrorText(kTimeoutText);
        recordEnd(true);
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

void ControllerLink::Observe(ExchangeObserver newObserver) {
    observer = std::move(newObserver);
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

bool ControllerLink::PortReady() const {
    return accepting.load() && IsOpen(port.load());
}

void ControllerLink::SetErrorText(const std::string& text) {
    errorText = text;
}

const char* ControllerLink::ResultText(ResultCode code) const {
    return code < kResultTextCount ? resultTexts[code] : resultTexts[RC_UNKNOWN];
}
