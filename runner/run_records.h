// The production record of a run: the window's writer, format and default folder, one
// row per requested channel, and the jobs' log lines in the log mirror.
//
// Threads: Open and Close on the main thread; Add and LogLine from any worker (they
// only queue).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "records/record_line.h"
#include "runner/run_options.h"

class LineForwarder;
class RecordWriter;

class RunRecords {
  public:
    RunRecords();
    ~RunRecords();

    // Starts the writer (a thread of its own). Nothing is written with --no-records, or
    // when no folder is given and the record's default folder cannot be found (said on
    // stderr).
    void Open(const RunOptions& options);

    RunRecords(const RunRecords&) = delete;
    RunRecords& operator=(const RunRecords&) = delete;

    void Add(const JobResult& result);
    void LogLine(const std::string& text);

    // Writes what is queued and closes the writer, each within bound, then forwards to
    // the line folder within forwardBound (not at all when zero); says on stderr what could not be
    // written or forwarded (the line folder never counts in the result). Returns the records of the
    // run not written (also those added while no folder was found); nothing with --no-records.
    std::optional<std::uint64_t> Close(std::chrono::milliseconds bound,
                                       std::chrono::milliseconds forwardBound);

  private:
    // Before the writer, which pokes it: ends after it.
    std::unique_ptr<LineForwarder> forwarder;
    std::unique_ptr<RecordWriter> writer;
    AttemptContext context;
    bool wanted = false;              // not --no-records
    std::uint64_t withoutWriter = 0;  // records added while there is no writer
};
