/*
 * Keeps two running tallies, one of a day's record file and one of the latest batch, and lets
 * threads add jobs while the file is still being read. Load leaves a request and starts a loader
 * thread if none is running; Run takes requests until there are none, and Read parses the file
 * without holding the lock. The finished tally is then swapped in, with the kept jobs that the
 * file did not show added to it. JobEnded updates the tallies and the list of kept jobs under one
 * lock, so a job is found either in the file or in that list.
 */
#include "ui/day_statistics.h"

#include <chrono>
#include <system_error>

#include "records/local_time.h"

namespace {

long long MillisecondsOf(std::chrono::system_clock::time_point instant) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch())
        .count();
}

// The rows of one day file into a tally; the rows of the station and port that ended
// from sinceMs on are noted by channel and end, to tell which kept jobs the file holds.
class DaySink : public RecordSink {
  public:
    // The station and port are held by reference, so the strings passed in must outlive the sink;
    // in Read they are the object's own station and the request.
    DaySink(YieldTally& tally, std::string file, const std::string& station,
            const std::string& port, long long sinceMs)
        : tally(tally), file(std::move(file)), station(station), port(port), sinceMs(sinceMs) {}

    void Row(const RecordRow& row) override {
        tally.Add(row);
        if (row.ended.utcMs >= sinceMs && row.station == station && row.port == port) {
            seen.emplace(row.channel, row.ended.utcMs);
        }
    }
    void Skipped(std::uint64_t line, std::string_view why) override {
        tally.NoteSkipped(0, file, line, why);
    }

    std::set<std::pair<int, long long>> seen;

  private:
    YieldTally& tally;
    const std::string file;
    const std::string& station;
    const std::string& port;
    const long long sinceMs;
};

bool Exists(const std::filesystem::path& path) {
    // A check that itself fails counts as not there, so Read then reports no error.
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

}  // namespace

// Built by the loader without the lock, then moved into the shared fields by Run in one step.
struct DayStatistics::Loaded {
    YieldTally tally;
    std::set<std::pair<int, long long>> seen;
    std::string error;
};

// The tallies' scopes are built from the member station, so station must stay declared before
// today and batch.
DayStatistics::DayStatistics(std::filesystem::path folder, std::string station,
                             std::function<void()> notify, std::shared_ptr<ReportFiles> files)
    : folder(std::move(folder)),
      station(std::move(station)),
      notify(std::move(notify)),
      files(std::move(files)),
      today(ScopeOf("")),
      batch(ScopeOf("")) {}

DayStatistics::~DayStatistics() {
    Close();
}

YieldScope DayStatistics::ScopeOf(const std::string& port) const {
    return YieldScope{{station}, {port}};
}

// The day and port change at once, but the figures stay those of the previous tally until Run
// swaps in the new one; reading tells callers so. A second call during a read only replaces the
// request, so just the latest one is served.
void DayStatistics::Load(const std::string& day, const std::string& port) {
    std::lock_guard<SlimLock> holdLoader(loaderLock);
    bool start = false;
    {
        std::lock_guard<SlimLock> hold(lock);
        ++generation;
        // With no job kept, 0 makes the sink note every row of the station and port.
        requested = Request{day, port, generation, recent.empty() ? 0 : recent.front().endedMs};
        todayDay = day;
        todayPort = port;
        reading = true;
        start = !loaderRunning;
        loaderRunning = true;
    }
    if (start) {
        if (loader.joinable()) {
            loader.join();  // it has left Run already: loaderRunning was false
        }
        loader = std::thread([this] { Run(); });
    }
}

// notify runs on this thread too, so it must not call Close, which would have the thread join
// itself.
void DayStatistics::Run() {
    while (true) {
        Request request;
        {
            std::lock_guard<SlimLock> hold(lock);
            if (!requested) {
                // Cleared under the same lock that found no request, so a Load coming next sees
                // that it must start a new thread and no request is left unserved.
                loaderRunning = false;
                return;
            }
            request = *requested;
            requested.reset();
        }
        Loaded loaded = Read(request);
        {
            std::lock_guard<SlimLock> hold(lock);
            if (request.generation != generation) {
                continue;  // asked for another day or port meanwhile
            }
            today = std::move(loaded.tally);
            today.BeginSource();
            for (const Job& job : recent) {
                // A job counts here only if its day and port are the request's and the file did
                // not show it. Rows number channels from 1 and results from 0: a job with
                // channelIndex 0 that ended at 5000 ms matches the noted row {1, 5000} and is not
                // added again.
                if (job.day == request.day && job.context.station == station &&
                    job.context.port == request.port &&
                    loaded.seen.count({job.result.channelIndex + 1, job.endedMs}) == 0) {
                    AddJobResult(today, job.result, job.context);
                }
            }
            error = std::move(loaded.error);
            reading = false;
        }
        if (notify) {
            notify();
        }
    }
}

DayStatistics::Loaded DayStatistics::Read(const Request& request) const {
    Loaded loaded{YieldTally(ScopeOf(request.port)), {}, {}};
    const std::filesystem::path records = folder / "records";
    std::vector<ReportFiles::Entry> entries;
    if (std::string listError = files->List(records, entries); !listError.empty()) {
        // A folder that is not there yet has no records; one that is there but cannot
        // be read is the operator's to know.
        if (Exists(records)) {
            loaded.error = std::move(listError);
        }
        return loaded;
    }
    const std::filesystem::path file = records / (request.day + ".csv");
    std::unique_ptr<ReportFiles::Reader> reader;
    if (std::string openError = files->Open(file, reader); !openError.empty()) {
        // A day without a file yet gives an empty tally and no error.
        if (Exists(file)) {
            loaded.error = std::move(openError);
        }
        return loaded;
    }
    DaySink sink(loaded.tally, PathText(file), station, request.port, request.sinceMs);
    RecordStream stream(sink);
    loaded.tally.BeginSource();
    while (true) {
        const std::span<char> space = stream.Space();
        std::size_t got = 0;
        if (std::string readError = reader->Read(space, got); !readError.empty()) {
            // The rows read before the failure stay counted and are handed over together with the
            // error.
            loaded.error = std::move(readError);
            break;
        }
        if (got == 0) {
            break;
        }
        stream.Commit(got);
    }
    stream.Finish();
    // Taken only after Finish, so that a row the stream delivers at its end is noted as well.
    loaded.seen = std::move(sink.seen);
    return loaded;
}

void DayStatistics::JobEnded(const JobResult& result, const AttemptContext& context) {
    // The job belongs to the local day on which it ended. One that ends just after midnight,
    // before Load has named the new day, misses today's tally but stays in recent, from where that
    // Load adds it.
    Job job{result, context, DayName(ToLocalTime(result.ended)), MillisecondsOf(result.ended)};
    {
        std::lock_guard<SlimLock> hold(lock);
        if (job.day == todayDay && context.station == station && context.port == todayPort) {
            // During a read this goes into the tally that Run will replace; the copy in recent
            // carries the job over to the new one.
            AddJobResult(today, result, context);
        }
        if (context.station == station && context.port == batchPort) {
            AddJobResult(batch, result, context);
        }
        recent.push_back(std::move(job));
        // The 1025th job pushes out the oldest.
        if (recent.size() > kRecentJobs) {
            recent.pop_front();
        }
    }
    if (notify) {
        notify();
    }
}

void DayStatistics::BatchStarted(const std::string& port) {
    {
        std::lock_guard<SlimLock> hold(lock);
        // The batch is counted from JobEnded alone and never from a file, so Load leaves it as it
        // is.
        batch = YieldTally(ScopeOf(port));
        batchPort = port;
    }
    if (notify) {
        notify();
    }
}

DayStatistics::Snapshot DayStatistics::Today(long long nowUtcMs) const {
    // One lock for the whole copy keeps the figures, port, day and error of the same moment.
    std::lock_guard<SlimLock> hold(lock);
    return Snapshot{today.Figures(),
                    today.SucceededWithin(nowUtcMs),
                    station,
                    todayPort,
                    todayDay,
                    reading,
                    error};
}

DayStatistics::Snapshot DayStatistics::Batch(long long nowUtcMs) const {
    std::lock_guard<SlimLock> hold(lock);
    return Snapshot{
        batch.Figures(), batch.SucceededWithin(nowUtcMs), station, batchPort, "", false, ""};
}

std::pair<std::string, std::string> DayStatistics::TodayScope() const {
    std::lock_guard<SlimLock> hold(lock);
    return {todayDay, todayPort};
}

bool DayStatistics::Reading() const {
    std::lock_guard<SlimLock> hold(lock);
    return reading;
}

void DayStatistics::Close() {
    // Held through the join, so no Load can start another thread meanwhile; the loader itself
    // takes only the other lock and can still finish.
    std::lock_guard<SlimLock> holdLoader(loaderLock);
    {
        std::lock_guard<SlimLock> hold(lock);
        requested.reset();
        ++generation;  // a read in progress is not handed over
    }
    if (loader.joinable()) {
        loader.join();
    }
}
