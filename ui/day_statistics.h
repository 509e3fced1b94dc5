// DayStatistics: the figures behind the statistics window, the socket-health alert and
// the indicators' tooltips, kept by the report library's tallies: today (this station
// and port in today's record file, then each job as it ends) and this console's last
// start-all batch (the jobs that ended since the last press).
//
// Today's file is read on a thread of its own (Load), never on the window's; the jobs
// that end meanwhile are kept, and those the file did not hold yet are added once it
// has been read, so that every attempt counts once. Nothing here waits for the window.
//
// Usage: Load(day, port) at start, when the port changes and after midnight; JobEnded
// from the workers; BatchStarted on start-all; Today() and Batch() for the figures;
// notify is called (from any thread) when they have changed. Close() before the end.
//
// Threads: every call may come from any thread. `lock` guards the fields marked
// (lock); it is a leaf, never held during a file call or a call out. The loader owns
// what it reads until it hands its result over under the lock.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "channels/job_outcome.h"
#include "protocol/slim_lock.h"
#include "records/record_line.h"
#include "report/job_row.h"
#include "report/record_stream.h"
#include "report/report_files.h"
#include "report/yield_tally.h"

class DayStatistics {
  public:
    // How many of the latest jobs are kept to add to a file just read.
    static constexpr std::size_t kRecentJobs = 1024;

    struct Snapshot {
        YieldFigures figures;
        std::optional<long long> succeededLastHour;
        std::string station;
        std::string port;
        std::string day;  // "YYYY-MM-DD"; empty for the batch
        bool reading = false;
        std::string error;  // the records folder or file could not be read
    };

    DayStatistics(std::filesystem::path folder, std::string station, std::function<void()> notify,
                  std::shared_ptr<ReportFiles> files = PlatformReportFiles());
    ~DayStatistics();
    DayStatistics(const DayStatistics&) = delete;
    DayStatistics& operator=(const DayStatistics&) = delete;

    // Starts reading day's file for port (a load already running finishes first).
    void Load(const std::string& day, const std::string& port);
    void JobEnded(const JobResult& result, const AttemptContext& context);
    void BatchStarted(const std::string& port);

    Snapshot Today(long long nowUtcMs) const;
    Snapshot Batch(long long nowUtcMs) const;
    // The day and port today's figures are of.
    std::pair<std::string, std::string> TodayScope() const;
    bool Reading() const;
    // Waits for the loader (the end of the program).
    void Close();

  private:
    struct Job {
        JobResult result;
        AttemptContext context;
        std::string day;
        long long endedMs = 0;
    };
    struct Request {
        std::string day;
        std::string port;
        std::uint64_t generation = 0;
        long long sinceMs = 0;  // the oldest kept job's end: the file's rows from then on are noted
    };
    struct Loaded;
    // The loader thread: reads what is asked until nothing more is.
    void Run();
    Loaded Read(const Request& request) const;
    YieldScope ScopeOf(const std::string& port) const;

    const std::filesystem::path folder;
    const std::string station;
    const std::function<void()> notify;
    const std::shared_ptr<ReportFiles> files;

    mutable SlimLock lock;
    YieldTally today;                  // (lock)
    YieldTally batch;                  // (lock)
    std::string todayDay;              // (lock)
    std::string todayPort;             // (lock)
    std::string batchPort;             // (lock)
    std::string error;                 // (lock)
    bool reading = false;              // (lock)
    std::uint64_t generation = 0;      // (lock) of the latest Load
    std::optional<Request> requested;  // (lock) what the loader reads next
    bool loaderRunning = false;        // (lock)
    std::deque<Job> recent;            // (lock) the latest jobs, oldest first
    // Started and joined under loaderLock, which is taken before `lock`, never after.
    SlimLock loaderLock;
    std::thread loader;  // (loaderLock)
};
