// The production record of a run: the window's writer, format and default folder, one
// row per requested channel, and the jobs' log lines in the log mirror.
//
// Threads: Open and Close on the main thread; Add and LogLine from any worker (they
// only queue).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "records/end_deadline.h"
#include "records/record_line.h"
#include "runner/run_options.h"

class LineForwarder;
class RecordWriter;

class RunRecords {
  public:
    RunRecords();
    ~RunRecords();

    // Starts the writer (a thread of its own). Nothing is written with --no-records, or
    // when no folder is given and the record's default folder cannot be found.
    void Open(const RunOptions& options);

    // Before the first channel starts: empty when the record can be written (or none is
    // wanted); else one line saying which folder and why not.
    std::string Check() const;

    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;

    // The folder of the day files (none without a record): where a lot's good devices
    // are counted.
    std::optional<std::filesystem::path> DayFilesFolder() const;

    void Add(const JobResult& result);
    void LogLine(const std::string& text);

    // From the interrupt watch's thread, when a second interrupt exits at once: waits up
    // to bound for the rows already queued to reach the disk.
    void FlushMade(std::chrono::milliseconds bound);

    // Writes what is queued and closes the writer by deadline, then forwards to the line
    // folder until forwardBy (not at all without) and closes the forwarder by forwardBy
    // (by deadline without); says on stderr what could not be
    // written or forwarded (the line folder never counts in the result). Returns the records
    // of the run not written, which this process never writes later (also those added while
    // no folder was found); nothing with --no-records.
    std::optional<std::uint64_t> Close(EndDeadline deadline, std::optional<EndDeadline> forwardBy);

  private:
    // Before the writer, which pokes it: ends after it.
    std::unique_ptr<LineForwarder> forwarder;
    std::unique_ptr<RecordWriter> writer;
    AttemptContext context;
    std::filesystem::path folder;  // empty: none found
    bool defaultFolder = false;    // no --records: the folder may be made with its parents
    bool wanted = false;           // not --no-records
    // Set once Open has finished: FlushMade may then use the writer.
    std::atomic<bool> opened{false};
    std::uint64_t withoutWriter = 0;  // records added while there is no writer
};
