// Output for a person: on an ANSI terminal a board of the requested channels redrawn
// in place; elsewhere one plain line per job end. A terminal also gets a summary table.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "channels/display_width.h"
#include "protocol/slim_lock.h"
#include "runner/run_output.h"
#include "runner/runner_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof(text), Texts().secondsFormat,
                  static_cast<double>(duration.count()) / 1000.0);
    return text;
}

std::string OptionalNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "-";
}

// A text of the runner's tables with one number or text put in.
template <typename Value>
std::string Formatted(const char* format, Value value) {
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// text padded with spaces to width columns, on the left (right-aligned) or the right.
std::string Padded(const std::string& text, std::size_t width, bool right) {
    const std::size_t shown = DisplayWidth(text);
    const std::string pad(shown < width ? width - shown : 0, ' ');
    return right ? pad + text : text + pad;
}

// "channel 5: refused at channel_check, code 6, cmdError:Is Busy Now (0 polls, 0.1 s)";
// the reason is the record's, as the controller or the job gave it.
std::string JobLine(const JobResult& r) {
    const RunnerTexts& texts = Texts();
    std::string line = std::string(texts.channelWord) + " " +
                       std::to_string(ChannelNumber(r.channelIndex)) + ": " +
                       texts.outcomeWords[static_cast<int>(r.outcome)];
    if (r.outcome != JobOutcome::Succeeded) {
        line += Formatted(texts.stepFormat, texts.stepWords[static_cast<int>(r.step)]);
    }
    if (r.code) {
        line += Formatted(texts.codeFormat, *r.code);
    }
    if (r.status) {
        line += Formatted(texts.statusFormat, *r.status);
    }
    if (!r.reason.empty()) {
        line += ", " + r.reason;
    }
    char polls[128];
    std::snprintf(polls, sizeof(polls), texts.pollsFormat, r.polls, Seconds(r.duration).c_str());
    return line + polls;
}

std::string SummaryLine(const RunEnd& end) {
    const RunnerTexts& texts = Texts();
    return std::to_string(end.succeeded) + " " + texts.succeededWord + ", " +
           std::to_string(end.failed) + " " + texts.notSucceededWord + ", " + texts.elapsedWord +
           " " + Seconds(end.duration) + ", " + texts.exitCodeWord + " " +
           std::to_string(end.exitCode);
}

void PrintSummaryTable(const RunEnd& end) {
    const RunnerTexts& texts = Texts();
    // Columns: width and alignment; the reason, last, as long as it is.
    constexpr std::size_t kWidths[] = {7, 13, 14, 4, 6, 5, 8};
    constexpr bool kRight[] = {true, false, false, true, true, true, true};
    const auto row = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t c = 0; c < cells.size(); ++c) {
            line += c > 0 ? "  " : "";
            line += c < std::size(kWidths) ? Padded(cells[c], kWidths[c], kRight[c]) : cells[c];
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        std::printf("%s\n", line.c_str());
    };
    std::printf("\n%s\n", texts.summaryHeading);
    row(std::vector<std::string>(std::begin(texts.summaryColumns), std::end(texts.summaryColumns)));
    for (const JobResult& r : end.results) {
        row({std::to_string(ChannelNumber(r.channelIndex)),
             texts.outcomeWords[static_cast<int>(r.outcome)],
             texts.stepWords[static_cast<int>(r.step)], OptionalNumber(r.code),
             OptionalNumber(r.status), std::to_string(r.polls), Seconds(r.duration), r.reason});
    }
}

// Plain lines: for a pipe or a file, and for a console without escape sequences.
class PlainOutput : public RunOutput {
  public:
    explicit PlainOutput(bool terminal) : terminal(terminal) {}

    void RunStarted(const RunStart&) override {}
    void JobStarted(int, std::chrono::system_clock::time_point) override {}

    void JobEnded(const JobResult& result) override {
        const std::string line = JobLine(result);
        std::lock_guard<SlimLock> hold(writeLock);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    void Interrupted() override {
        std::lock_guard<SlimLock> hold(writeLock);
        RunOutput::Interrupted();
    }

    void RunEnded(const RunEnd& end) override {
        if (end.portError) {
            return;  // nothing ran: stderr said why
        }
        std::lock_guard<SlimLock> hold(writeLock);
        if (terminal) {
            PrintSummaryTable(end);
        }
        std::printf("%s\n", SummaryLine(end).c_str());
        std::fflush(stdout);
    }

  private:
    const bool terminal;
    SlimLock writeLock;  // one line at a time from any thread
};

// The live board: one row per requested channel, redrawn by the main thread.
class BoardOutput : public RunOutput {
  public:
    void RunStarted(const RunStart& start) override {
        std::lock_guard<SlimLock> hold(boardLock);
        title = std::string(Texts().boardTitle) + "  " + start.port + " @ " +
                std::to_string(start.baud);
        for (int index : start.channels) {
            rows[index];
        }
        Draw();
    }

    void JobStarted(int channelIndex, std::chrono::system_clock::time_point) override {
        std::lock_guard<SlimLock> hold(boardLock);
        Row& row = rows[channelIndex];
        row.started = Clock::now();
        row.state = CHANNEL_UNKNOWN;
        row.running = true;
    }

    void StateChanged(int channelIndex, ChannelState state) override {
        std::lock_guard<SlimLock> hold(boardLock);
        rows[channelIndex].state = state;
    }

    void JobEnded(const JobResult& result) override {
        std::lock_guard<SlimLock> hold(boardLock);
        Row& row = rows[result.channelIndex];
        row.running = false;
        row.result = result;
    }

    void Tick() override {
        std::lock_guard<SlimLock> hold(boardLock);
        Draw();
    }

    void Interrupted() override {
        std::lock_guard<SlimLock> hold(boardLock);
        Erase();
        RunOutput::Interrupted();
        Draw();
    }

    void RunEnded(const RunEnd& end) override {
        if (end.portError) {
            return;  // nothing ran: stderr said why
        }
        std::lock_guard<SlimLock> hold(boardLock);
        for (const JobResult& result : end.results) {
            rows[result.channelIndex].running = false;
            rows[result.channelIndex].result = result;
        }
        Draw();
        PrintSummaryTable(end);
        std::printf("%s\n", SummaryLine(end).c_str());
        std::fflush(stdout);
    }

  private:
    struct Row {
        bool running = false;
        ChannelState state = CHANNEL_UNKNOWN;
        Clock::time_point started{};
        std::optional<JobResult> result;
    };

    // Moves the cursor back over the board drawn last and clears to the end of screen.
    void Erase() {
        if (drawnLines > 0) {
            std::printf("\x1b[%dA\r\x1b[J", drawnLines);
        }
        drawnLines = 0;
    }

    void Draw() {
        const RunnerTexts& texts = Texts();
        Erase();
        std::printf("%s\n", title.c_str());
        ++drawnLines;
        for (const auto& [index, row] : rows) {
            std::string text;
            if (row.result) {
                text = JobLine(*row.result);
            } else {
                text = std::string(texts.channelWord) + " " + std::to_string(ChannelNumber(index)) +
                       ": " + (row.running ? texts.stateWords[row.state] : texts.waitingWord);
                if (row.running) {
                    text += " (" +
                            Seconds(std::chrono::duration_cast<std::chrono::milliseconds>(
                                Clock::now() - row.started)) +
                            ")";
                }
            }
            std::printf("\x1b[2K%s\n", text.c_str());
            ++drawnLines;
        }
        std::fflush(stdout);
    }

    SlimLock boardLock;  // guards the rows and every write to the terminal
    std::string title;
    std::map<int, Row> rows;  // by channel index
    int drawnLines = 0;
};

}  // namespace

std::unique_ptr<RunOutput> MakeHumanOutput(StdoutKind kind) {
    if (kind == StdoutKind::AnsiTerminal) {
        return std::make_unique<BoardOutput>();
    }
    return std::make_unique<PlainOutput>(kind == StdoutKind::PlainTerminal);
}
