// YieldTally: the accumulators behind YieldFigures. Rows go in one at a time (from the
// record reader or live, as each job ends), in small fixed-size counters per station
// (station name and port) and channel: outcome counts, value counts of burn times (for
// the median), a failure-run summary per source, failures by step, code and reason,
// and attempts per local hour. Tallies of separate threads merge at the end.
//
//     YieldTally today(YieldScope{{"LINE-07"}, {"COM3"}});  // one station and port
//     ScanDayFiles(...) or: today.BeginSource(); today.Add(row); ...
//     today.BeginSource();                                  // then the live rows
//     AddJobResult(today, result, context);                 // as each job ends
//     YieldFigures figures = today.Figures();
//     long long recent = today.SucceededWithin(nowUtcMs);   // the last 60 minutes
//
// Call BeginSource() before the rows of each file (or each live feed): a source's rows
// of one channel must come in order of `ended`. Each source keeps one stretch of runs
// of failures per channel, joined in time order at the end; stretches of files that
// overlap in time are put right by the scan (record_scan.h: FilesOverlapping, then
// ReplaceStretches with the runs of their rows merged in order of `ended`).
// Threads: none inside; one thread at a time per tally.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "report/failure_run.h"
#include "report/flat_int_map.h"
#include "report/job_tally.h"
#include "report/record_row.h"
#include "report/value_counts.h"
#include "report/yield_figures.h"

// Which rows count: station names, ports, and the production job's lots, products and
// operators (empty lists take every one).
struct YieldScope {
    std::vector<std::string> stations;
    std::vector<std::string> ports;
    std::vector<std::string> lots{};
    std::vector<std::string> products{};
    std::vector<std::string> operators{};
};

class YieldTally {
  public:
    // How many skipped rows are kept with their file and line.
    static constexpr std::size_t kSkippedKept = 10;

    // A source that is not a file of the scan (a live feed).
    static constexpr std::size_t kNoFile = static_cast<std::size_t>(-1);

    explicit YieldTally(YieldScope scope = {});

    // file: the source's position in the scan's list of day files, or kNoFile.
    void BeginSource(std::size_t file = kNoFile);
    // Counts row when it is in scope.
    void Add(const RecordRow& row);
    // A row of file (given as its position fileOrder in the scan, for the order of the
    // kept ones) that did not parse.
    void NoteSkipped(std::size_t fileOrder, std::string_view file, std::uint64_t line,
                     std::string_view why);
    void NoteUnreadable(std::string message);
    // Adds other's rows to this one's.
    void Merge(YieldTally&& other);

    YieldFigures Figures() const;

    // Whether row's production job is selected (always true without job lists).
    bool JobInScope(const RecordRow& row) const;

    // Files whose rows of one channel overlap in time (from the first to the last
    // `ended` of the rows counted in yield), which only a merge of their rows in order
    // of `ended` puts in order: per station and port, each set of such files
    // (ascending), with the channels whose rows overlap in just these files.
    struct OverlappingFiles {
        std::string station;
        std::string port;
        std::vector<std::size_t> files;
        std::vector<int> channels;
    };
    std::vector<OverlappingFiles> FilesOverlapping() const;
    // The stretches of overlap.files of overlap.channels replaced by one per channel:
    // runs[channel - 1], the runs of their rows merged in order of `ended`.
    void ReplaceStretches(const OverlappingFiles& overlap, const std::vector<FailureRun>& runs);

    // Succeeded attempts that ended in the minute of nowUtcMs or the 59 before it.
    long long SucceededWithin(long long nowUtcMs) const;

    // The bytes the accumulators hold, by kind (free room of their tables included).
    struct Footprint {
        std::size_t burnCounts = 0;  // value counts of burn times
        std::size_t channels = 0;    // per-channel counters and summaries of failure runs
        std::size_t hours = 0;       // attempts per local hour
    };
    Footprint AccumulatorBytes() const;

  private:
    struct HourCount {
        long long attempts = 0;
        long long succeeded = 0;
    };
    // The runs of failures of one source's rows of a channel.
    struct Stretch {
        FailureRun run;
        std::size_t file = kNoFile;
    };
    struct Channel {
        std::array<long long, kJobOutcomeCount> outcomes{};
        ValueCounts burnMs;  // duration of succeeded attempts -> count
        Stretch run;         // of the source `source`
        std::uint64_t source = 0;
        std::vector<Stretch> earlierRuns;  // one per earlier source
        long long lastEndedMs = 0;
        std::optional<JobOutcome> lastOutcome;
    };
    struct Station {
        std::string station;
        std::string port;
        std::vector<Channel> channels;                        // index channel - 1
        FlatIntMap<HourCount> hours;                          // RecordTime::LocalHour() -> counts
        std::unordered_map<std::string, long long> failures;  // FailureKey -> count
    };
    struct Minute {
        long long minute = std::numeric_limits<long long>::min();  // none yet
        long long succeeded = 0;
    };
    struct Skipped {
        std::size_t fileOrder = 0;
        SkippedRow row;
    };

    bool InScope(std::string_view station, std::string_view port) const;
    // The index of the row's station in `stations`, or -1 when out of scope; notes every
    // station and port met.
    int StationOf(std::string_view station, std::string_view port);
    StationFigures StationFiguresOf(const Station& station, ValueCounts* allBurns) const;
    void CountMinute(long long endedMs);

    YieldScope scope;
    bool jobScoped = false;  // a lot, product or operator list is given
    JobTally lots{JobTally::By::Lot};
    JobTally operators{JobTally::By::Operator};
    std::uint64_t source = 1;
    std::size_t sourceFile = kNoFile;
    std::vector<Station> stations;
    std::unordered_map<std::string, int> stationIndex;  // station '\0' port -> index
    std::unordered_set<std::string> met;  // station '\0' port of every row, in scope or not
    std::string lastStation;              // the last row's station and port, and where it went
    std::string lastPort;
    int lastIndex = -2;
    std::string key;  // a reused buffer for map keys
    std::array<Minute, 60> minutes{};
    long long skippedRows = 0;
    std::vector<Skipped> skipped;
    std::vector<std::string> unreadable;
};

// A failure group's key: step, code, status and reason in one text (and back).
std::string& FailureKey(std::string& key, JobStep step, const std::optional<int>& code,
                        const std::optional<int>& status, std::string_view reason);
