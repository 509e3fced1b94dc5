/*
 * Runs the simulator's single-threaded loop between the serial line and the simulated controller.
 * Run waits in ppoll for input, room to write, a due piece, a frame gap or a signal; ReadInput
 * then feeds the splitter, HandleFrame checks each frame and gets the answer, Reply turns it into
 * a timed plan in tx_, and WriteDue sends what is due. Replies are queued rather than slept on, so
 * requests are still read while one is going out. Two time marks, lastActivityMs_ and
 * lineActivityMs_, let the session judge whether the console has stopped waiting.
 */
#include "tools/simulator/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>

#include "protocol/result_code.h"
#include "tools/simulator/frame_text.h"

namespace {

// The console gives up on a reply after this much silence; a request that comes
// later than that while our reply is unfinished is no fault of the console. It counts
// the silence on a millisecond tick that advances in steps of up to 16 ms (Windows),
// so it may give up up to one step early.
constexpr double kConsoleSilenceLimitMs = 1000;
// Chosen above the 16 ms step, which puts the threshold below at 1000 - 20 = 980 ms.
constexpr double kConsoleTickStepMs = 20;
// Silence on the line after which the console may have given up.
constexpr double kConsoleGivesUpMs = kConsoleSilenceLimitMs - kConsoleTickStepMs;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Splits milliseconds into whole seconds and nanoseconds: 250.5 gives 0 s and 250500000 ns. Run
// clamps the value first, since a huge deadline would not fit in long long.
timespec ToTimespec(double ms) {
    const auto ns = static_cast<long long>(ms * 1e6);
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// The request's channel index when it names a valid one, else kAllChannels.
int RequestChannel(const Package& request) {
    if (NamesChannel(request.command) && request.data[0] < kChannelCount) {
        return request.data[0];
    }
    return kAllChannels;
}

// "status.ch5", "link", "cmd9": the request's part of the summary keys.
std::string RequestKey(const Package& request) {
    // A channel index out of range ends up in the shared key "status.ch?" rather than in a key of
    // its own.
    std::string key = CommandName(request.command);
    if (request.command == CMD_CHANNEL_CHECK || request.command == CMD_CHANNEL_START ||
        request.command == CMD_STATUS_QUERY) {
        key += '.';
        key += ChannelName(request.data[0]);
    }
    return key;
}

bool IsValidFrame(const Package& parsed, const std::vector<std::uint8_t>& bytes) {
    // The parser turns a bad frame into an error package, which never serialises
    // back to the bytes received; a good frame always does.
    return SerializePackage(parsed) == bytes;
}

}  // namespace

Session::Session(const Options& options, int fd)
    : options_(options),
      fd_(fd),
      startSec_(SteadySeconds()),
      log_(options.logPath),
      controller_(options),
      splitter_(options.frameGapMs),
      tx_(options.baud) {
    // Without the option faults_ stays empty, and Reply leaves its plans unaltered.
    if (options.faults) {
        faults_.emplace(options.faultSeed, options.faultPercent);
    }
}

// Milliseconds since the session was constructed. The steady clock keeps gaps and deadlines right
// when the system time is changed.
double Session::NowMs() const {
    return (SteadySeconds() - startSec_) * 1000.0;
}

void Session::Run(SignalFlags flags) {
    // The signals stay blocked except inside ppoll, so none is lost between the
    // flag test and the wait.
    sigset_t blocked;
    // Receives the mask in force before the block; ppoll installs it for the length of the wait,
    // and it is restored at the end.
    sigset_t waitMask;
    sigemptyset(&blocked);
    for (int signal : {SIGINT, SIGTERM, SIGUSR1}) {
        sigaddset(&blocked, signal);
    }
    if (sigprocmask(SIG_BLOCK, &blocked, &waitMask) != 0) {
        throw std::system_error(errno, std::generic_category(), "sigprocmask");
    }
    const double exitAtMs =
        options_.exitAfterMs > 0 ? options_.exitAfterMs : std::numeric_limits<double>::max();
    while (!*flags.stop) {
        if (*flags.dumpSummary) {
            *flags.dumpSummary = 0;
            WriteSummaryFile();
        }
        double now = NowMs();
        if (now >= exitAtMs) {
            break;
        }
        double deadline = std::min(splitter_.GapDeadline(), exitAtMs);
        // While the line is full, the due time is left out: it has already passed and would make
        // the loop spin. POLLOUT ends that wait instead.
        if (!tx_.empty() && !waitingForSpace_) {
            deadline = std::min(deadline, tx_.NextDueMs());
        }
        // An overdue deadline gives 0, a poll that returns at once; with nothing pending the wait
        // is cut to one second and the loop goes round again.
        const timespec timeout = ToTimespec(std::clamp(deadline - now, 0.0, 1000.0));
        pollfd poll{fd_, static_cast<short>(POLLIN | (waitingForSpace_ ? POLLOUT : 0)), 0};
        if (ppoll(&poll, 1, &timeout, &waitMask) < 0) {
            // A signal ended the wait; going back to the top tests both flags before anything
            // else.
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "ppoll");
        }
        // Read again because the wait may have taken up to a second, and gaps and due pieces are
        // judged by this time.
        now = NowMs();
        if (poll.revents & POLLIN) {
            ReadInput(now);
        }
        if (poll.revents & POLLOUT) {
            waitingForSpace_ = false;
        }
        ReceivedFrame frame;
        // Runs even when no input came, since a silence that has just ended can release an
        // incomplete frame.
        while (splitter_.Next(now, frame)) {
            HandleFrame(frame, now);
        }
        WriteDue(now);
    }
    sigprocmask(SIG_SETMASK, &waitMask, nullptr);
}

void Session::ReadInput(double nowMs) {
    std::uint8_t buffer[256];
    // Reads until the line is drained, which needs a non-blocking descriptor; on a blocking one
    // the last read would hold up the whole loop.
    while (true) {
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n > 0) {
            splitter_.Feed(buffer, static_cast<std::size_t>(n), nowMs);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno == EAGAIN) {
            return;
        }
        throw std::system_error(errno, std::generic_category(), "read");
    }
}

void Session::HandleFrame(const ReceivedFrame& frame, double nowMs) {
    // Skipped noise counts as an invalid frame but not as a request: it gets no number and no
    // reply, and leaves the time marks alone.
    if (frame.kind == ReceivedFrame::Kind::kDiscarded) {
        summary_.Add("invalid_frames");
        summary_.Add("discarded_bytes", static_cast<long long>(frame.bytes.size()));
        log_.Line(nowMs, "RX", frame.bytes, "DISCARDED (no A,T)");
        return;
    }
    const long number = ++requests_;
    summary_.Add("requests.total");
    // Set for invalid requests as well, whereas lastActivityMs_ moves only on valid requests and
    // on bytes written.
    lineActivityMs_ = nowMs;

    const Package parsed = ParsePackage(frame.bytes);
    const std::string tag = " req=" + std::to_string(number);
    std::uint8_t refusal = RC_SUCCEED;
    if (!IsValidFrame(parsed, frame.bytes)) {
        // For a bad frame the parser's error package carries the result code in its first data
        // byte. The tailer has its own test because a frame with a wrong tailer can still
        // serialise back to the same bytes.
        refusal = parsed.data[0];
    } else if (parsed.tailer[0] != 'E' || parsed.tailer[1] != 'D') {
        refusal = RC_TAILER_ERROR;
    }
    if (refusal != RC_SUCCEED) {
        summary_.Add("invalid_frames");
        summary_.Add("requests.invalid");
        log_.Line(
            nowMs, "RX", frame.bytes,
            "INVALID code=" + std::to_string(refusal) + " (" + ResultCodeText(refusal) + ")" + tag);
        // With kAllChannels as the channel, stray bytes meant for one channel are not added to
        // this reply.
        Reply(ErrorReply(refusal), kAllChannels, "invalid", number, nowMs);
        return;
    }
    const std::string key = RequestKey(parsed);
    summary_.Add("requests." + key);
    log_.Line(nowMs, "RX", frame.bytes, Describe(parsed) + tag);
    // Must come before Reply, which fills tx_; afterwards the new reply would be taken for an
    // unfinished earlier one.
    NoteArrival(nowMs, number);
    const std::optional<Package> answer = controller_.Answer(parsed, nowMs);
    if (!answer) {
        summary_.Add("replies.unanswered");
        log_.Line(nowMs, "DROP", {}, "silent" + tag);
        return;
    }
    Reply(*answer, RequestChannel(parsed), key, number, nowMs);
}

// Decides what a new request means for a reply still in the queue. If the last bytes went out at
// 2000 ms, a request at 2500 is an overlap and the rest is still sent; one at 2990 comes after 990
// ms, at or above the 980 limit, and the rest is dropped.
void Session::NoteArrival(double nowMs, long requestNumber) {
    const double quietMs = nowMs - lastActivityMs_;
    lastActivityMs_ = nowMs;
    if (tx_.empty()) {
        return;
    }
    const std::string tag = " req=" + std::to_string(requestNumber);
    if (quietMs < kConsoleGivesUpMs) {
        summary_.Add("overlaps");
        log_.Line(nowMs, "NOTE", {}, "OVERLAP: request before the previous reply was sent" + tag);
        return;
    }
    // The console has given up on that reply; the rest would only spoil the next one.
    summary_.Add("late_requests");
    log_.Line(nowMs, "CANCEL", tx_.Clear(), "console timed out; rest of reply dropped" + tag);
}

// Builds the plan in a fixed order: stray bytes go in front, the whole is split, and a fault may
// then alter the plan. The request argument is the summary key, or "invalid" for a refused frame.
void Session::Reply(const Package& reply, int channel, const std::string& request,
                    long requestNumber, double nowMs) {
    std::vector<std::uint8_t> bytes = SerializePackage(reply);
    std::string note;
    if (!options_.stray.empty() &&
        (options_.strayChannel == kAllChannels || options_.strayChannel == channel)) {
        bytes.insert(bytes.begin(), options_.stray.begin(), options_.stray.end());
        note += " stray=" + std::to_string(options_.stray.size());
    }
    ReplyPlan plan = SplitEvenly(bytes, options_.splitPieces, options_.splitGapMs);
    if (plan.pieces.size() > 1) {
        note += " pieces=" + std::to_string(plan.pieces.size());
    }
    if (faults_) {
        const std::string fault = faults_->Apply(reply, plan);
        if (!fault.empty()) {
            summary_.Add("faults." + fault);
            summary_.Note("fault." + std::to_string(requestNumber), fault + " " + request);
            // Replaces the stray and pieces notes instead of adding to them.
            note = " fault=" + fault;
        }
    }
    const std::string tag = " req=" + std::to_string(requestNumber);
    if (plan.pieces.empty()) {
        summary_.Add("replies.unanswered");
        log_.Line(nowMs, "DROP", bytes, Describe(reply) + tag + note);
        return;
    }
    // Only queued here; the reply delay moves the start time, and WriteDue sends the pieces when
    // they fall due.
    tx_.Add(plan, nowMs + options_.replyDelayMs, requestNumber, options_.replyDelayMs);
    summary_.Add("replies.sent");

    // The planned bytes are parsed afresh, because stray bytes or a fault may have changed them.
    // The log and the verdict count then reflect what goes out, not what the controller answered.
    const std::vector<std::uint8_t> sent = plan.AllBytes();
    const Package sentPackage = ParsePackage(sent);
    const bool clean = IsValidFrame(sentPackage, sent);
    log_.Line(nowMs, "TX", sent, (clean ? Describe(sentPackage) : "BYTES") + tag + note);
    // True only for keys that begin with "status.", so a "status_reply" request does not count.
    const bool answersStatusQuery = request.rfind("status.", 0) == 0;
    if (clean && answersStatusQuery && sentPackage.command == CMD_STATUS_REPLY &&
        sentPackage.data[1] != 0) {
        summary_.Add("verdicts");
        summary_.Set("verdict." + ChannelName(sentPackage.data[0]), sentPackage.data[1]);
        // The first piece is left out, as no part of the reply precedes it. A 900 ms gap is under
        // the 980 limit, while one of 1100 ms counts as held back.
        const bool heldBack = std::any_of(
            plan.pieces.begin() + 1, plan.pieces.end(),
            [](const ReplyPiece& piece) { return piece.gapBeforeMs >= kConsoleGivesUpMs; });
        if (heldBack) {
            summary_.Add("verdicts.held_back");
        }
    }
}

void Session::WriteDue(double nowMs) {
    if (waitingForSpace_ || tx_.empty()) {
        return;
    }
    TxQueue::Origin origin;
    std::vector<std::uint8_t> due = tx_.TakeDue(nowMs, &origin);
    if (due.empty()) {
        return;
    }
    const ssize_t n = write(fd_, due.data(), due.size());
    // EAGAIN and EINTR are not failures: they count as 0 bytes written, and all the due bytes go
    // back in the queue.
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "write");
    }
    const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (written > 0) {
        if (origin.piece >= 0) {
            // Must run before the time marks are updated below, or the measured silence would come
            // out as zero.
            NotePiece(origin, {due.begin(), due.begin() + static_cast<std::ptrdiff_t>(written)},
                      nowMs);
        }
        lastActivityMs_ = nowMs;
        lineActivityMs_ = nowMs;
    }
    // If 5 of 12 bytes were taken, the other 7 go back in front of the later pieces, so the byte
    // order on the line is kept.
    if (written < due.size()) {
        // The line's buffer is full (nobody reads the console's side): wait for room.
        tx_.PushFront({due.begin() + static_cast<std::ptrdiff_t>(written), due.end()}, nowMs,
                      origin.reply);
        waitingForSpace_ = true;
    }
}

// Logs the bytes actually written and the silence before them, measured from the last request or
// write.
void Session::NotePiece(const TxQueue::Origin& origin, const std::vector<std::uint8_t>& bytes,
                        double nowMs) {
    const double silenceMs = nowMs - lineActivityMs_;
    char silence[32];
    std::snprintf(silence, sizeof(silence), "%.1f", silenceMs);
    log_.Line(nowMs, "OUT", bytes,
              "piece=" + std::to_string(origin.piece + 1) + " req=" + std::to_string(origin.reply) +
                  " silence=" + silence);
    if (silenceMs < kConsoleGivesUpMs) {
        return;
    }
    summary_.Add("silences.long");
    // A planned gap of 1100 ms counts as long only; a planned 900 that took 1010 is also counted
    // as stretched.
    if (origin.plannedGapMs < kConsoleGivesUpMs) {
        // Late against the plan: this process was held up, and the console may have
        // given up on a reply the plan sent in time.
        summary_.Add("silences.stretched");
        summary_.Note("stretched." + std::to_string(origin.reply), silence);
    }
}

// Without --summary-file, a SIGUSR1 has no effect beyond clearing the flag.
void Session::WriteSummaryFile() {
    if (!options_.summaryPath.empty()) {
        summary_.WriteFile(options_.summaryPath);
    }
}
