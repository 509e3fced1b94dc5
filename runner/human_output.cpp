// Output for a person: on an ANSI terminal a board of the requested channels redrawn
// in place; elsewhere one plain line per job end. A terminal also gets a summary table.
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

#include "channels/channel_table.h"
#include "protocol/slim_lock.h"
#include "runner/run_output.h"
#include "runner/runner_texts.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Seconds(std::chrono::milliseconds duration) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", static_cast<double>(duration.count()) / 1000.0);
    return text;
}

// An outcome word as a person reads it ("no_answer" -> "no answer").
std::string HumanWord(const char* word) {
    std::string text = word;
    for (char& c : text) {
        if (c == '_') {
            c = ' ';
        }
    }
    return text;
}

std::string OptionalNumber(const std::optional<int>& value) {
    return value ? std::to_string(*value) : "-";
}

// "channel 5: refused at channel_check, code 6, cmdError:Is Busy Now (0.1 s)"
std::string JobLine(const JobResult& r) {
    const RunnerTexts& texts = Texts();
    std::string line = std::string(texts.channelWord) + " " +
                       std::to_string(ChannelNumber(r.channelIndex)) + ": " +
                       HumanWord(OutcomeWord(r.outcome));
    if (r.outcome != JobOutcome::Succeeded) {
        line += std::string(" at ") + StepWord(r.step);
    }
    if (r.code) {
        line += ", code " + std::to_string(*r.code);
    }
    if (r.status) {
        line += ", status " + std::to_string(*r.status);
    }
    if (!r.reason.empty()) {
        line += ", " + r.reason;
    }
    line +=
        " (" + std::to_string(r.polls) + " " + texts.pollsWord + ", " + Seconds(r.duration) + ")";
    return line;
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
    std::printf("\n%s\n%s\n", texts.summaryHeading, texts.summaryColumns);
    for (const JobResult& r : end.results) {
        std::printf("%7d  %-13s  %-14s  %4s  %6s  %5d  %8s  %s\n", ChannelNumber(r.channelIndex),
                    OutcomeWord(r.outcome), StepWord(r.step), OptionalNumber(r.code).c_str(),
                    OptionalNumber(r.status).c_str(), r.polls, Seconds(r.duration).c_str(),
                    r.reason.c_str());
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
