// RecordWriter: the production record and the log mirror of one records folder.
//
//   folder/records/YYYY-MM-DD.csv   one row per channel attempt (record_line.h), in the
//                                   file of the local day the job ended
//   folder/records/records.lock     the folder's lock and its last record number
//   folder/logs/YYYY-MM-DD.log      "HH:MM:SS text" per log line, CRLF, UTF-8
//
// One writer thread owns the files: Add and AppendLogLine only queue (they never touch
// the disk and never wait for it), so they may be called from any thread, under any
// lock of the caller but the writer's own. Each row goes out in one write and is on
// the disk (fsync / FlushFileBuffers) before the next row is written; log lines are
// written as they come, without forcing them to the disk.
//
// The day files are appended through DayFiles (day_file.h), under the folder's lock,
// so that any number of writers (threads, processes, computers on a network folder)
// may share one folder: numbers unique within the folder, one header per file, whole
// rows. Nothing about a file is believed without looking at it again: a folder or file
// moved away or deleted is made again, a partial last row (a crash mid-write) is moved to
// YYYY-MM-DD.csv.partial beside it, and a row whose flush failed is not written twice.
//
// When the folder cannot be written or read: the writer reports it once (and again only
// when the error changes), keeps the records and log lines in memory, and tries again
// with the next one queued and every retryInterval; when it succeeds, it writes what it
// kept, in order, and reports that. Past keptRecordLimit (keptLineLimit) the newest
// record (line) is dropped, counted and reported; the numbering then has no gap, the
// report carries the count.
//
// Ending: RequestClose sets the end's deadline: the writer keeps trying what it holds
// until then (each wait for the folder's lock ends by it), and FinishClose then abandons
// what is still kept for good: this writer never writes it later, so the count it returns
// is the truth after the process has gone too. CloseBy does both.
//
// Threads: the options' report and written callbacks run on the writer thread, never under the
// writer's lock; it may call Add and AppendLogLine.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "channels/job_outcome.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "records/record_line.h"

struct WriterReport {
    enum Kind {
        CannotWrite,   // error names the path and the system's error
        Dropped,       // the first record or line dropped in this outage (counts so far)
        WritingAgain,  // the kept records and lines are written (counts written, dropped)
        SetAside,      // a partial last row was moved to path
        NotWritten,    // closing with records and lines still kept: they are lost
    };
    Kind kind = CannotWrite;
    std::string error;  // CannotWrite: "PATH: what failed: system text (errno N)"
    std::string path;   // SetAside: the .partial file, UTF-8
    std::uint64_t records = 0;
    std::uint64_t lines = 0;
    std::uint64_t droppedRecords = 0;  // in this outage
    std::uint64_t droppedLines = 0;
};

// How long an append waits for the folder's lock by default: shorter than
// RecordWriter::kCloseBound, so that a lock held a moment longer than usual still lets an
// end write its rows.
inline constexpr std::chrono::milliseconds kRecordLockBound{3000};

struct RecordWriterOptions {
    std::filesystem::path folder;  // records/ and logs/ go inside
    // Whether folder may be made with its parents (the default folder). A folder given by
    // the user is made only while its parent exists: a missing parent is usually a share
    // that is not mounted.
    bool makeParents = true;
    std::shared_ptr<RecordFiles> files = PlatformRecordFiles();
    std::size_t keptRecordLimit = 100000;  // about 20 MB of rows
    std::size_t keptLineLimit = 200000;
    std::chrono::milliseconds retryInterval{5000};
    // How long an append waits for the folder's lock while another writer holds it.
    std::chrono::milliseconds lockBound = kRecordLockBound;
    std::function<void(const WriterReport&)> report;
    // Called on the writer thread after rows or lines reached the disk (a forwarder's
    // poke); never under the writer's lock.
    std::function<void()> written;
};

struct WriterCounts {
    std::uint64_t writtenRecords = 0;
    std::uint64_t writtenLines = 0;
    std::uint64_t keptRecords = 0;  // queued or kept, not yet written
    std::uint64_t keptLines = 0;
    std::uint64_t droppedRecords = 0;  // since the start
    std::uint64_t droppedLines = 0;
    std::uint64_t lastNumber = 0;  // number of the last record written, 0 before any
};

// What an end left unwritten: abandoned for good.
struct WriterEnd {
    std::uint64_t recordsNotWritten = 0;  // kept or dropped
    std::uint64_t linesNotWritten = 0;
    // False when a file call was still in progress at the end (a file system that does
    // not answer): whether its row reached the disk is not known; it is counted as not
    // written.
    bool settled = true;
};

class RecordWriter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kCloseBound{5000};
    // The part of an end's time kept for a file call in progress to return.
    static constexpr std::chrono::milliseconds kSettleReserve{300};
    static_assert(kRecordLockBound + kSettleReserve < kCloseBound);

    explicit RecordWriter(RecordWriterOptions options);
    // Closes by kCloseBound from now; a writer thread still blocked in the file system
    // then is left to end on its own (it owns what it uses and writes nothing more).
    ~RecordWriter();
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    // Queues the record of one attempt; numbered when written.
    void Add(const JobResult& result, const AttemptContext& context);
    // Queues one log line of the given local time (text's CR and LF become spaces).
    void AppendLogLine(const LocalTime& when, std::string text);
    void AppendLogLine(std::chrono::system_clock::time_point when, std::string text);

    // Waits until everything queued before the call is written (or dropped); false when
    // bound passed first (for example while the folder cannot be written).
    bool Flush(std::chrono::milliseconds bound);

    // Asks the writer to try the records and lines it keeps now, rather than at the
    // next one queued or after retryInterval; no wait.
    void Retry();

    // Asks the writer to write what is queued and end, trying until deadline; no wait.
    void RequestClose(Clock::time_point deadline);
    // Waits up to bound for the writer's end; true once it has ended.
    bool WaitClosed(std::chrono::milliseconds bound);
    // Abandons what is still kept (waiting for a file call in progress until settleBy)
    // and returns what was not written. Call after RequestClose; blocks up to settleBy.
    WriterEnd FinishClose(Clock::time_point settleBy);
    // RequestClose by deadline less kSettleReserve, the wait, FinishClose by deadline.
    WriterEnd CloseBy(Clock::time_point deadline);

    WriterCounts Counts() const;
    const std::filesystem::path& Folder() const { return folder; }

    struct State;

  private:
    std::filesystem::path folder;
    std::shared_ptr<State> state;
    std::thread thread;
    bool closeFinished = false;  // FinishClose ran: the destructor waits no more
};
