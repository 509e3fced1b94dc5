#include "records/record_writer.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "protocol/slim_lock.h"
#include "records/day_file.h"
#include "records/gated_files.h"
#include "records/record_paths.h"

namespace {

// While closing, how often the writer tries again what it keeps.
constexpr std::chrono::milliseconds kClosingRetry{100};

// Waits on condition until ready or at passes.
template <typename Ready>
bool WaitUntil(SlimCondition& condition, std::unique_lock<SlimLock>& hold,
               std::chrono::steady_clock::time_point at, Ready ready) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(at - std::chrono::steady_clock::now());
    return condition.wait_for(hold, std::max(std::chrono::milliseconds::zero(), left), ready);
}

struct PendingRecord {
    JobResult result;
    AttemptContext context;
    std::optional<std::uint64_t> number;  // given at the first try to write it
};

struct PendingLine {
    LocalTime when;
    std::string text;
};

}  // namespace

// Shared by the writer object and its thread, which may outlive the object (a close
// whose bound passed while the thread was blocked in the file system).
//
// Lock: `lock` guards the fields marked (lock); it is never held during a file call or
// a report. Fields marked (writer) belong to the writer thread.
struct RecordWriter::State {
    explicit State(RecordWriterOptions options)
        : options(std::move(options)),
          files(std::make_shared<GatedFiles>(this->options.files, this->options.makeParents
                                                                      ? std::filesystem::path()
                                                                      : this->options.folder)),
          dayFiles(this->options.folder / "records", files, this->options.lockBound) {}

    const RecordWriterOptions options;
    // Every file call of the writer goes through it; an end closes it.
    const std::shared_ptr<GatedFiles> files;

    mutable SlimLock lock;
    SlimCondition wake;                         // work queued, or close requested
    SlimCondition progress;                     // items settled, or the writer ended
    std::deque<PendingRecord> incomingRecords;  // (lock)
    std::deque<PendingLine> incomingLines;      // (lock)
    std::uint64_t queued = 0;                   // (lock) items ever queued
    std::uint64_t settled = 0;                  // (lock) items written or dropped
    bool closeRequested = false;                // (lock)
    bool retryRequested = false;                // (lock)
    bool abandoned = false;                     // (lock) the end closed the files' gate
    bool ended = false;                         // (lock)
    WriterCounts counts;                        // (lock)

    std::deque<PendingRecord> keptRecords;  // (writer)
    std::deque<PendingLine> keptLines;      // (writer)
    DayFiles dayFiles;                      // (writer)
    // Log files whose last line was checked since the last failure (writer).
    std::vector<std::filesystem::path> checkedLogs;
    bool failing = false;                           // (writer)
    std::string lastError;                          // (writer)
    std::uint64_t keptAtFailure = 0;                // (writer)
    std::uint64_t outageDroppedRecords = 0;         // (writer)
    std::uint64_t outageDroppedLines = 0;           // (writer)
    std::uint64_t writtenSinceFailure[2] = {0, 0};  // (writer) records, lines

    std::filesystem::path RecordsFolder() const { return options.folder / "records"; }
    std::filesystem::path LogsFolder() const { return options.folder / "logs"; }

    void Report(const WriterReport& report) const {
        if (options.report) {
            options.report(report);
        }
    }

    void Fail(const std::string& error) {
        // The folder may be gone or replaced: look at every file again.
        checkedLogs.clear();
        // Refused by an end that abandoned what is kept: no fault of the folder.
        if (files->Closed()) {
            failing = true;
            return;
        }
        if (!failing || error != lastError) {
            WriterReport report;
            report.kind = WriterReport::CannotWrite;
            report.error = error;
            Report(report);
        }
        if (!failing) {
            writtenSinceFailure[0] = writtenSinceFailure[1] = 0;
        }
        failing = true;
        lastError = error;
    }

    // Takes what was queued into the kept lists, dropping past the limits; returns the
    // number dropped.
    std::uint64_t Admit(std::deque<PendingRecord>& records, std::deque<PendingLine>& lines) {
        std::uint64_t dropped = 0;
        bool firstDrop = false;
        for (PendingRecord& record : records) {
            if (keptRecords.size() >= options.keptRecordLimit) {
                firstDrop = firstDrop || (outageDroppedRecords + outageDroppedLines == 0);
                ++outageDroppedRecords;
                ++dropped;
                std::lock_guard<SlimLock> hold(lock);
                ++counts.droppedRecords;
            } else {
                keptRecords.push_back(std::move(record));
            }
        }
        for (PendingLine& line : lines) {
            if (keptLines.size() >= options.keptLineLimit) {
                firstDrop = firstDrop || (outageDroppedRecords + outageDroppedLines == 0);
                ++outageDroppedLines;
                ++dropped;
                std::lock_guard<SlimLock> hold(lock);
                ++counts.droppedLines;
            } else {
                keptLines.push_back(std::move(line));
            }
        }
        if (firstDrop) {
            WriterReport report;
            report.kind = WriterReport::Dropped;
            report.droppedRecords = outageDroppedRecords;
            report.droppedLines = outageDroppedLines;
            Report(report);
        }
        return dropped;
    }

    bool WriteRecords(std::uint64_t& written) {
        while (!keptRecords.empty()) {
            PendingRecord& record = keptRecords.front();
            const DayFiles::Append append =
                dayFiles.AppendRow(DayName(ToLocalTime(record.result.ended)), record.number,
                                   [&record](std::uint64_t number) {
                                       return RecordLine(number, record.result, record.context);
                                   });
            for (const std::string& aside : append.setAside) {
                WriterReport report;
                report.kind = WriterReport::SetAside;
                report.path = aside;
                Report(report);
            }
            if (!append.error.empty()) {
                Fail(append.error);
                return false;
            }
            {
                std::lock_guard<SlimLock> hold(lock);
                ++counts.writtenRecords;
                counts.lastNumber = *record.number;
            }
            keptRecords.pop_front();
            ++written;
            ++writtenSinceFailure[0];
        }
        return true;
    }

    // Before the first append of this run to a log file: the folder exists, and a last
    // line cut short is ended so that the next line starts on its own.
    bool PrepareLogFile(const std::filesystem::path& file, std::string& prefix) {
        prefix.clear();
        if (std::find(checkedLogs.begin(), checkedLogs.end(), file) != checkedLogs.end()) {
            return true;
        }
        if (std::string error = files->MakeFolder(file.parent_path()); !error.empty()) {
            Fail(error);
            return false;
        }
        std::string contents;
        bool missing = false;
        if (std::string error = files->Read(file, contents, missing); !error.empty()) {
            Fail(error);
            return false;
        }
        if (!contents.empty() && contents.back() != '\n') {
            prefix = "\r\n";
        }
        checkedLogs.push_back(file);
        return true;
    }

    // Writes the kept lines, one append per run of lines of the same day.
    bool WriteLines(std::uint64_t& written) {
        while (!keptLines.empty()) {
            const std::string day = DayName(keptLines.front().when);
            std::size_t count = 0;
            std::string bytes;
            while (count < keptLines.size() && DayName(keptLines[count].when) == day) {
                const PendingLine& line = keptLines[count];
                bytes += TimeOfDayText(line.when);
                bytes += ' ';
                bytes += line.text;
                bytes += "\r\n";
                ++count;
            }
            const std::filesystem::path file = LogsFolder() / RecordPath(day + ".log");
            std::string prefix;
            if (!PrepareLogFile(file, prefix)) {
                return false;
            }
            if (std::string error = files->Append(file, prefix + bytes, false); !error.empty()) {
                Fail(error);
                return false;
            }
            keptLines.erase(keptLines.begin(), keptLines.begin() + static_cast<long>(count));
            written += count;
            writtenSinceFailure[1] += count;
            std::lock_guard<SlimLock> hold(lock);
            counts.writtenLines += count;
        }
        return true;
    }

    // One pass over what is kept; returns the items settled.
    std::uint64_t WriteKept() {
        std::uint64_t written = 0;
        if (options.folder.empty()) {
            Fail("no records folder: neither a folder was given nor a default found");
            return 0;
        }
        const bool recordsDone = WriteRecords(written);
        const bool linesDone = recordsDone && WriteLines(written);
        if (recordsDone && linesDone && failing) {
            WriterReport report;
            report.kind = WriterReport::WritingAgain;
            report.records = writtenSinceFailure[0];
            report.lines = writtenSinceFailure[1];
            report.droppedRecords = outageDroppedRecords;
            report.droppedLines = outageDroppedLines;
            failing = false;
            lastError.clear();
            outageDroppedRecords = outageDroppedLines = 0;
            Report(report);
        }
        return written;
    }

    void Run() {
        bool closing = false;
        for (;;) {
            std::deque<PendingRecord> records;
            std::deque<PendingLine> lines;
            {
                std::unique_lock<SlimLock> hold(lock);
                const auto ready = [&] {
                    return !incomingRecords.empty() || !incomingLines.empty() ||
                           (closeRequested && !closing) || retryRequested || abandoned;
                };
                if (keptRecords.empty() && keptLines.empty()) {
                    wake.wait(hold, ready);
                } else {
                    // Closing, the end's deadline bounds each try; until then the
                    // writer keeps trying.
                    wake.wait_for(hold, closing ? kClosingRetry : options.retryInterval, ready);
                }
                records.swap(incomingRecords);
                lines.swap(incomingLines);
                closing = closeRequested;
                retryRequested = false;
            }
            // What was kept goes first: a record arriving is the moment to try again,
            // and what is written makes room for what arrives.
            std::uint64_t settledNow = 0;
            if (!files->Closed() && (!keptRecords.empty() || !keptLines.empty())) {
                settledNow += WriteKept();
            }
            settledNow += Admit(records, lines);
            if (!files->Closed()) {
                settledNow += WriteKept();
            }
            bool done = false;
            {
                std::lock_guard<SlimLock> hold(lock);
                settled += settledNow;
                counts.keptRecords = keptRecords.size() + incomingRecords.size();
                counts.keptLines = keptLines.size() + incomingLines.size();
                const bool allWritten = keptRecords.empty() && keptLines.empty();
                done = closing && incomingRecords.empty() && incomingLines.empty() &&
                       (allWritten || files->Closed());
            }
            progress.notify_all();
            if (settledNow > 0 && options.written) {
                options.written();
            }
            if (done) {
                if (!keptRecords.empty() || !keptLines.empty()) {
                    WriterReport report;
                    report.kind = WriterReport::NotWritten;
                    report.error = lastError;
                    report.records = keptRecords.size();
                    report.lines = keptLines.size();
                    Report(report);
                }
                std::lock_guard<SlimLock> hold(lock);
                ended = true;
                progress.notify_all();
                return;
            }
        }
    }
};

RecordWriter::RecordWriter(RecordWriterOptions options)
    : folder(options.folder), state(std::make_shared<State>(std::move(options))) {
    thread = std::thread([shared = state] { shared->Run(); });
}

RecordWriter::~RecordWriter() {
    if (!closeFinished) {
        CloseBy(Clock::now() + kCloseBound);
    }
    if (WaitClosed(std::chrono::milliseconds::zero())) {
        thread.join();
    } else {
        thread.detach();
    }
}

void RecordWriter::Add(const JobResult& result, const AttemptContext& context) {
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->incomingRecords.push_back({result, context, std::nullopt});
        ++state->queued;
        ++state->counts.keptRecords;
    }
    state->wake.notify_one();
}

void RecordWriter::AppendLogLine(const LocalTime& when, std::string text) {
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->incomingLines.push_back({when, std::move(text)});
        ++state->queued;
        ++state->counts.keptLines;
    }
    state->wake.notify_one();
}

void RecordWriter::AppendLogLine(std::chrono::system_clock::time_point when, std::string text) {
    AppendLogLine(ToLocalTime(when), std::move(text));
}

bool RecordWriter::Flush(std::chrono::milliseconds bound) {
    std::unique_lock<SlimLock> hold(state->lock);
    const std::uint64_t target = state->queued;
    return state->progress.wait_for(hold, bound, [&] {
        return state->settled >= target || state->ended;
    }) && state->settled >= target;
}

void RecordWriter::Retry() {
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->retryRequested = true;
    }
    state->wake.notify_one();
}

void RecordWriter::RequestClose(Clock::time_point deadline) {
    state->files->SetDeadline(deadline);
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->closeRequested = true;
    }
    state->wake.notify_one();
}

WriterEnd RecordWriter::FinishClose(Clock::time_point settleBy) {
    WriterEnd end;
    closeFinished = true;
    // From here on nothing reaches the disk: a row is written by now or never.
    end.settled = state->files->Close(settleBy);
    {
        std::lock_guard<SlimLock> hold(state->lock);
        state->abandoned = true;
    }
    state->wake.notify_one();
    std::unique_lock<SlimLock> hold(state->lock);
    // The writer counts a row it wrote after its call returned: wait for its end.
    if (!WaitUntil(state->progress, hold, settleBy, [&] { return state->ended; })) {
        end.settled = false;
    }
    end.recordsNotWritten = state->counts.keptRecords + state->counts.droppedRecords;
    end.linesNotWritten = state->counts.keptLines + state->counts.droppedLines;
    return end;
}

WriterEnd RecordWriter::CloseBy(Clock::time_point deadline) {
    const Clock::time_point tryUntil = deadline - kSettleReserve;
    RequestClose(tryUntil);
    {
        std::unique_lock<SlimLock> hold(state->lock);
        WaitUntil(state->progress, hold, tryUntil, [&] { return state->ended; });
    }
    return FinishClose(deadline);
}

bool RecordWriter::WaitClosed(std::chrono::milliseconds bound) {
    std::unique_lock<SlimLock> hold(state->lock);
    return state->progress.wait_for(hold, bound, [&] { return state->ended; });
}

WriterCounts RecordWriter::Counts() const {
    std::lock_guard<SlimLock> hold(state->lock);
    return state->counts;
}
