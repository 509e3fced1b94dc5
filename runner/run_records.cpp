#include "runner/run_records.h"

#include <cstdio>
#include <string>

#include "records/line_forwarder.h"
#include "records/record_files.h"
#include "records/record_writer.h"
#include "runner/runner_texts.h"

namespace {

void Say(const std::string& text) {
    std::fprintf(stderr, "orvalen-run: %s: %s\n", Texts().recordWord, text.c_str());
}

// The writer's reports, on stderr (the runner has no log pane to colour them in).
void Report(const WriterReport& report) {
    const RunnerTexts& texts = Texts();
    switch (report.kind) {
        case WriterReport::CannotWrite:
            Say(report.error);
            break;
        case WriterReport::Dropped:
            Say(std::string(texts.recordsDropped) + " (" + std::to_string(report.droppedRecords) +
                ")");
            break;
        case WriterReport::WritingAgain:
            Say(std::string(texts.recordsWrittenAgain) + " (" + std::to_string(report.records) +
                ")");
            break;
        case WriterReport::SetAside:
            Say(std::string(texts.partialRowSetAside) + " " + report.path);
            break;
        case WriterReport::NotWritten:
            Say(std::string(texts.recordsNotWritten) + " (" + std::to_string(report.records) + ")");
            break;
    }
}

void ReportForwarding(const ForwarderReport& report) {
    const RunnerTexts& texts = Texts();
    if (report.kind == ForwarderReport::Stopped) {
        Say(std::string(texts.lineStopped) + ": " + report.error);
    } else {
        Say(std::string(texts.lineCaughtUp) + " (" + std::to_string(report.rows) + ")");
    }
}

}  // namespace

RunRecords::RunRecords() = default;

void RunRecords::Open(const RunOptions& options) {
    if (options.noRecords) {
        return;
    }
    wanted = true;
    RecordWriterOptions writerOptions;
    writerOptions.folder = options.recordsDir.empty() ? DefaultRecordsFolder()
                                                      : std::filesystem::u8path(options.recordsDir);
    if (writerOptions.folder.empty()) {
        Say(Texts().noRecordsFolder);
        return;
    }
    writerOptions.report = Report;
    context = {options.station.empty() ? StationName() : options.station, options.port,
               static_cast<int>(options.baud)};
    if (!options.lineFolder.empty()) {
        LineForwarderOptions forwarding;
        forwarding.localFolder = writerOptions.folder;
        forwarding.lineFolder = std::filesystem::u8path(options.lineFolder);
        forwarding.station = context.station;
        forwarding.report = ReportForwarding;
        forwarder = std::make_unique<LineForwarder>(std::move(forwarding));
        writerOptions.written = forwarder->Poker();
    }
    writer = std::make_unique<RecordWriter>(std::move(writerOptions));
}

RunRecords::~RunRecords() = default;

void RunRecords::Add(const JobResult& result) {
    if (writer) {
        writer->Add(result, context);
    } else if (wanted) {
        ++withoutWriter;
    }
}

void RunRecords::LogLine(const std::string& text) {
    if (writer) {
        writer->AppendLogLine(std::chrono::system_clock::now(), text);
    }
}

std::optional<std::uint64_t> RunRecords::Close(std::chrono::milliseconds bound,
                                               std::chrono::milliseconds forwardBound) {
    if (!wanted) {
        return std::nullopt;
    }
    if (!writer) {
        return withoutWriter;
    }
    if (!writer->Flush(bound)) {
        Say(Texts().recordsNotFlushed);
    }
    writer->RequestClose();
    writer->WaitClosed(bound);
    // Past the bound a record still kept is not written by this run: its writer thread
    // ends with the process.
    const WriterCounts counts = writer->Counts();
    if (forwarder && forwardBound > std::chrono::milliseconds::zero() &&
        !forwarder->ForwardNow(forwardBound)) {
        Say(Texts().lineNotCaughtUp);
    }
    return counts.keptRecords + counts.droppedRecords;
}
