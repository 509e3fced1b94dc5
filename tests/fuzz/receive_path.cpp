// Fuzz target: ControllerLink::Exchange's reply path over the fake serial device and
// the simulated clock (silence costs no real time). The input chooses the reply's
// bytes, the pieces they arrive in and when, stale input waiting before the request,
// a device failure at a chosen moment, a clock that wraps during the wait, and sleeps
// that last longer than asked (Sleep(1) takes up to 16 ms on Windows).
//
// Input layout (missing bytes read as 0):
//   byte 0     flags: bits 0-1 device failure (1 bytesWaiting, 2 read, else none);
//              bit 2 the first piece is stale input, queued before the request;
//              bit 3 the clock starts 1500 ms before it wraps around;
//              bits 4-7 ms that every 1 ms sleep oversleeps
//   bytes 1-2  when the failure strikes: ms after the request, little-endian, mod 8192
//   then pieces: 2 bytes gap since the previous piece in ms (little-endian, mod 2048),
//              1 byte count, then that many bytes
//
// Checked for every input: Exchange returns within the total bound; it never keeps
// waiting once it holds more than kReplyByteLimit bytes; it reports success only for
// a valid frame (judged without the parser: header, length, size, CRC-32), and then
// the reply is that frame; on failure the reply is untouched unless the bytes were
// parsed into a CMD_ERROR package; stale input never reaches the reply; a wait that
// ends by silence or by the total bound leaves no byte queued that arrived in time;
// the link logs at most once, in red, with the text it stores.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "protocol/controller_link.h"
#include "serial/serial.h"
#include "tests/support/fake_serial.h"
#include "tests/support/tick_fake.h"

namespace {

const char* const kPortName = "FUZZ";
const char* const kSerialException = "Serial port exception...";
constexpr unsigned long kErrorBadCommand = 22;  // what a vanished device's status query gives

struct Piece {
    std::uint32_t atMs;  // after the request
    std::vector<std::uint8_t> bytes;
};

struct Script {
    fake_serial::Operation failure = fake_serial::Operation::Open;  // Open: no failure
    std::uint32_t failAtMs = 0;
    bool staleFirst = false;
    bool nearWrap = false;
    std::uint32_t oversleepMs = 0;
    std::vector<Piece> pieces;
};

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool AtEnd() const { return at >= size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::uint16_t Word() {
        const std::uint8_t low = Byte();
        return static_cast<std::uint16_t>(low | Byte() << 8);
    }

  private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

Script ReadScript(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    Script script;
    const std::uint8_t flags = in.Byte();
    if ((flags & 3) == 1) {
        script.failure = fake_serial::Operation::BytesWaiting;
    } else if ((flags & 3) == 2) {
        script.failure = fake_serial::Operation::Read;
    }
    script.staleFirst = (flags & 4) != 0;
    script.nearWrap = (flags & 8) != 0;
    script.oversleepMs = flags >> 4;
    script.failAtMs = in.Word() % 8192;
    std::uint32_t at = 0;
    while (!in.AtEnd()) {
        at += in.Word() % 2048;
        Piece piece{at, {}};
        const std::uint8_t count = in.Byte();
        for (std::uint8_t i = 0; i < count && !in.AtEnd(); ++i) {
            piece.bytes.push_back(in.Byte());
        }
        script.pieces.push_back(piece);
    }
    return script;
}

// A reply the link must not touch unless it parsed one.
Package Sentinel() {
    Package p{};
    p.header[0] = p.header[1] = 0xA5;
    p.command = 0x77;
    p.length = 0xBEEF;
    p.data[0] = p.data[1] = 0x5A;
    p.checksum = 0xDEADBEEF;
    p.tailer[0] = p.tailer[1] = 0xC3;
    return p;
}

bool EndsWithTailer(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = bytes.size();
    return n >= 2 && bytes[n - 2] == 'E' && bytes[n - 1] == 'D';
}

bool BeginsWithHeader(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 2 && bytes[0] == 'A' && bytes[1] == 'T';
}

// What one exchange left behind, for the checks.
struct Outcome {
    bool result = false;
    Package reply = Sentinel();
    std::vector<std::uint8_t> gathered;  // reply bytes the link took off the line
    std::uint32_t elapsedMs = 0;
    std::uint32_t lastReadMs = 0;  // when the link last took bytes, after the request
    // Arrival of the earliest reply byte still queued (arrived, unread) at the end, after
    // the request; -1 when none is.
    std::int64_t firstQueuedMs = -1;
    std::uint32_t oversleepMs = 0;
    bool failureStruck = false;
    std::vector<std::string> logged;
    std::string errorText;
};

Outcome RunExchange(const Script& script) {
    fake_serial::ResetAll();
    tick_fake::Reset(script.nearWrap ? 0u - 1500u : 1000u);
    fake_serial::Device& device = fake_serial::DeviceNamed(kPortName);
    serial::Serial port(kPortName, 115200, serial::TimeoutSettings{1, 100, 0, 0, 0});

    Outcome out;
    ControllerLink link(&port, [&out](std::string text, unsigned long colour) {
        FuzzRequire(colour == kLinkErrorColour, "the link logged in another colour than red");
        out.logged.push_back(std::move(text));
    });

    std::vector<std::uint8_t> replyStream;  // every byte sent after the request, in order
    std::size_t first = 0;
    if (script.staleFirst && !script.pieces.empty()) {
        device.Receive(script.pieces[0].bytes);
        first = 1;
    }
    for (std::size_t i = first; i < script.pieces.size(); ++i) {
        replyStream.insert(replyStream.end(), script.pieces[i].bytes.begin(),
                           script.pieces[i].bytes.end());
    }

    const std::uint8_t payload[1] = {3};
    const Package request = MakePackage(CMD_CHANNEL_CHECK, payload);
    const std::size_t streamSize = replyStream.size();
    std::uint32_t requestAt = 0;
    bool written = false;
    // The link looks at the queue once between sleeps: bytes taken since the last sleep
    // were taken at the look that followed it.
    std::uint32_t lookAt = 0;
    std::size_t gatheredAtLook = 0;
    auto noteReads = [&] {
        const std::size_t gathered = streamSize - device.Scheduled();
        if (gathered != gatheredAtLook) {
            gatheredAtLook = gathered;
            out.lastReadMs = lookAt - requestAt;
        }
    };
    device.OnWrite([&](fake_serial::Device& d, const std::vector<std::uint8_t>& bytes) {
        FuzzRequire(!written, "the request was written more than once");
        FuzzRequire(bytes == SerializePackage(request), "the request went out changed");
        FuzzRequire(d.Scheduled() == 0, "stale input was not drained before the request");
        written = true;
        requestAt = tick_fake::Now();
        lookAt = requestAt;
        for (std::size_t i = first; i < script.pieces.size(); ++i) {
            d.ReceiveAt(requestAt + script.pieces[i].atMs, script.pieces[i].bytes);
        }
    });
    out.oversleepMs = script.oversleepMs;
    tick_fake::SetSleepHook([&](std::uint32_t now) {
        tick_fake::Advance(script.oversleepMs);
        if (!written) {
            return;
        }
        noteReads();
        lookAt = tick_fake::Now();
        const std::size_t gathered = streamSize - device.Scheduled();
        FuzzRequire(gathered <= kReplyByteLimit, "the link kept waiting past the byte bound");
        if (script.failure != fake_serial::Operation::Open && !out.failureStruck &&
            now - requestAt >= script.failAtMs) {
            device.Fail(script.failure, kErrorBadCommand, -1);
            out.failureStruck = true;
        }
    });

    out.result = link.Exchange(request, out.reply);
    FuzzRequire(written, "Exchange returned without writing the request");
    noteReads();
    out.elapsedMs = tick_fake::Now() - requestAt;
    const std::size_t gathered = streamSize - device.Scheduled();
    out.gathered.assign(replyStream.begin(),
                        replyStream.begin() + static_cast<std::ptrdiff_t>(gathered));
    if (device.Available() > 0) {
        // A read takes whole pieces (all that is queued): the first unread byte begins one.
        std::size_t offset = 0;
        for (std::size_t i = first; i < script.pieces.size(); ++i) {
            offset += script.pieces[i].bytes.size();
            if (offset > gathered) {
                out.firstQueuedMs = script.pieces[i].atMs;
                break;
            }
        }
    }
    out.errorText = link.errorText;
    tick_fake::SetSleepHook(nullptr);
    device.Heal();
    return out;
}

void Check(const Outcome& out) {
    const Package sentinel = Sentinel();
    const bool touched = !SamePackage(out.reply, sentinel);
    // The last sleep may end past the bound by its own length.
    FuzzRequire(out.elapsedMs <= kReplyTotalMs + 1 + out.oversleepMs,
                "the wait outlasted the total bound");
    FuzzRequire(out.logged.size() <= 1, "one exchange logged more than once");
    if (!out.logged.empty()) {
        FuzzRequire(out.logged[0] == out.errorText, "the logged text is not the stored one");
    }

    if (out.errorText == kSerialException) {
        FuzzRequire(out.failureStruck, "a serial exception without a device failure");
        FuzzRequire(!out.result && !touched, "a serial exception touched the reply");
        FuzzRequire(out.logged.size() == 1, "a serial exception was not logged");
        return;
    }

    const bool looksComplete = BeginsWithHeader(out.gathered) && EndsWithTailer(out.gathered);
    FuzzRequire(touched == looksComplete, "the reply was parsed iff the bytes are A,T...E,D");
    if (out.result) {
        FuzzRequire(IsWellFormedFrame(out.gathered), "success reported for an invalid frame");
        FuzzRequire(SamePackage(out.reply, ParsePackage(out.gathered)),
                    "the reply is not the frame received");
        FuzzRequire(RebuiltFrame(out.reply) == out.gathered,
                    "the reply is not the frame built from its command and data");
        FuzzRequire(out.reply.command != CMD_ERROR, "success reported for CMD_ERROR");
        return;
    }
    if (touched) {
        FuzzRequire(out.reply.command == CMD_ERROR, "a failure left a reply other than CMD_ERROR");
        FuzzRequire(SamePackage(out.reply, ParsePackage(out.gathered)),
                    "the error reply is not the parse of the bytes received");
        return;
    }
    // Gave up without a frame: a wrong header, or the wait ended by one of its bounds.
    if (BeginsWithHeader(out.gathered) || out.gathered.size() < 2) {
        FuzzRequire(out.gathered.size() > kReplyByteLimit || out.elapsedMs >= kReplySilenceMs,
                    "the link gave up before any bound was reached");
        // Ended by silence or the total bound: whatever is queued came too late, at or
        // after the silence's end or past the total bound. A byte that arrived in time
        // and sits unread is a reply lost.
        if (out.gathered.size() <= kReplyByteLimit && out.firstQueuedMs >= 0) {
            const bool afterSilence = out.firstQueuedMs >= out.lastReadMs + kReplySilenceMs;
            const bool afterTotal = out.firstQueuedMs > kReplyTotalMs;
            FuzzRequire(afterSilence || afterTotal,
                        "the wait ended with bytes queued that arrived in time");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Check(RunExchange(ReadScript(data, size)));
    return 0;
}
