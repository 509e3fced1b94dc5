/*
 * Ties one run to its production record. Open settles the folder and builds the writer and, when a
 * line folder is given, the forwarder that the writer wakes; Add and LogLine pass rows and log
 * lines to the writer, and Close ends the writer before the forwarder. If a record is wanted but
 * no folder is found, there is no writer and Add counts the rows instead, so Close can still
 * report them as not written. Messages go to stderr, leaving stdout to the run's output.
 */
#include "runner/run_records.h"

#include <cstdio>
#include <string>

#include "records/line_forwarder.h"
#include "records/record_check.h"
#include "records/record_files.h"
#include "records/record_paths.h"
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
    // Set before the folder is looked for, so that Check and Close can tell a record without a
    // folder from a run with --no-records.
    wanted = true;
    defaultFolder = options.recordsDir.empty();
    // The option's text is taken as UTF-8, not in the system's code page.
    folder = defaultFolder ? DefaultRecordsFolder() : std::filesystem::u8path(options.recordsDir);
    if (folder.empty()) {
        return;
    }
    RecordWriterOptions writerOptions;
    writerOptions.folder = folder;
    writerOptions.makeParents = defaultFolder;
    writerOptions.report = Report;
    // The station is settled once here, so the rows and the forwarder carry the same name.
    context = {options.station.empty() ? StationName() : options.station, options.port,
               static_cast<int>(options.baud), options.job};
    if (!options.lineFolder.empty()) {
        LineForwarderOptions forwarding;
        // Copied while writerOptions still owns its folder; it is moved into the writer further
        // down.
        forwarding.localFolder = writerOptions.folder;
        forwarding.lineFolder = std::filesystem::u8path(options.lineFolder);
        forwarding.station = context.station;
        forwarding.report = ReportForwarding;
        forwarder = std::make_unique<LineForwarder>(std::move(forwarding));
        // The forwarder has to exist first, since the writer receives its wake-up call at
        // construction.
        writerOptions.written = forwarder->Poker();
    }
    writer = std::make_unique<RecordWriter>(std::move(writerOptions));
    // Stored last: a thread that reads true here also sees the finished writer pointer.
    opened = true;
}

std::string RunRecords::Check() const {
    if (!wanted) {
        return {};
    }
    if (folder.empty()) {
        return Texts().noRecordsFolder;
    }
    RecordCheck check;
    check.folder = folder;
    check.makeParents = defaultFolder;
    // Within the writer's own wait for the lock, so that a folder the writer could use
    // passes.
    check.lockBound = kRecordLockBound;
    // The two extra seconds let the wait for the lock run to its own end without using up the time
    // of the whole check.
    check.bound = check.lockBound + std::chrono::seconds(2);
    const std::string reason = CheckRecordsFolder(check);
    if (reason.empty()) {
        return {};
    }
    return RecordPathText(folder) + ": " + Texts().folderUnwritable + ": " + reason;
}

std::optional<std::filesystem::path> RunRecords::DayFilesFolder() const {
    if (!wanted || folder.empty()) {
        return std::nullopt;
    }
    // The writer is given the folder itself; its day files lie in this subfolder.
    return folder / "records";
}

void RunRecords::FlushMade(std::chrono::milliseconds bound) {
    // opened is tested before the pointer, because this runs on another thread and Open may still
    // be assigning the writer.
    if (opened && writer) {
        writer->Flush(bound);
    }
}

// Defined here, where the headers of both classes are included: unique_ptr needs the complete
// types to delete them, and the class's header merely declares them.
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

std::optional<std::uint64_t> RunRecords::Close(EndDeadline deadline,
                                               std::optional<EndDeadline> forwardBy) {
    if (!wanted) {
        return std::nullopt;
    }
    if (!writer) {
        // A record was wanted but had no folder: the rows counted by Add are the loss.
        return withoutWriter;
    }
    // Past the deadline what is still kept is abandoned: never written by this process.
    const WriterEnd end = writer->CloseBy(deadline.At());
    if (!end.settled) {
        Say(Texts().recordsNotFlushed);
    }
    // Comes after the writer's close, so that this last pass can pick up the rows it has just
    // written. Without forwardBy no pass is made, and a pass that falls short is reported but
    // leaves the returned count alone.
    if (forwarder && forwardBy && !forwarder->ForwardNow(forwardBy->Left())) {
        Say(Texts().lineNotCaughtUp);
    }
    // A pass still blocked on the line folder is left behind at the end's deadline; what
    // it did not forward waits in the local files for the next run.
    if (forwarder) {
        forwarder->CloseBy(forwardBy ? *forwardBy : deadline);
    }
    return end.recordsNotWritten;
}
