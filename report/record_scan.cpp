#include "report/record_scan.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <unordered_map>

namespace {

// Bytes read at a time to find a file's first row, and to merge files' rows for runs.
constexpr std::size_t kFirstRowChunkBytes = 4096;
constexpr std::size_t kMergeChunkBytes = 64 * 1024;

std::uint64_t Mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t TextHash(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return hash;
}

// An attempt's identity as the line's database keys it (station, port, channel,
// started), as 64 bits; the station and port's part is kept while they repeat.
class AttemptIdentity {
  public:
    std::uint64_t Of(const RecordRow& row) {
        if (!known || row.station != station || row.port != port) {
            station.assign(row.station);
            port.assign(row.port);
            stationPort = Mix(TextHash(station)) ^ TextHash(port);
            known = true;
        }
        return Mix(stationPort ^ Mix(static_cast<std::uint64_t>(row.started.utcMs) ^
                                     (static_cast<std::uint64_t>(row.channel) << 52)));
    }

  private:
    bool known = false;
    std::string station;
    std::string port;
    std::uint64_t stationPort = 0;
};

// The identity of a file's rows up to a number of rows: each row's identity chained.
struct RowsChain {
    std::uint64_t rows = 0;
    std::uint64_t chain = 0;
};

// The stream's rows into one tally and its skips into another (a file that may be a
// copy is tallied apart, its skips are not), the skips with the file's name. With
// `chained`, the rows' identities are chained and the chain kept at the counts of rows
// in `marks` (ascending).
class TallySink : public RecordSink {
  public:
    explicit TallySink(YieldTally& tally) : rows(&tally), notes(tally) {}
    void Row(const RecordRow& row) override {
        if (chained) {
            chain.chain = Mix(chain.chain ^ identity.Of(row));
            ++chain.rows;
            while (nextMark < marks.size() && marks[nextMark].rows == chain.rows) {
                marks[nextMark++].chain = chain.chain;
            }
        }
        rows->Add(row);
    }
    void Skipped(std::uint64_t line, std::string_view why) override {
        notes.NoteSkipped(fileOrder, fileName, line, why);
    }
    void Chain(std::vector<RowsChain> at) {
        chained = true;
        chain = {};
        marks = std::move(at);
        nextMark = 0;
    }

    YieldTally* rows;
    YieldTally& notes;
    std::string fileName;
    std::size_t fileOrder = 0;
    bool chained = false;
    RowsChain chain;
    std::vector<RowsChain> marks;

  private:
    std::size_t nextMark = 0;
    AttemptIdentity identity;
};

void ScanInto(ReportFiles& files, const std::filesystem::path& file, std::size_t fileOrder,
              RecordStream& stream, TallySink& sink) {
    sink.fileName = PathText(file);
    sink.fileOrder = fileOrder;
    std::string error =
        StreamDayFile(files, file, stream, [&] { sink.rows->BeginSource(fileOrder); });
    if (!error.empty()) {
        sink.notes.NoteUnreadable(std::move(error));
    }
}

// A file's first row's identity and the file's size, to find files that may be copies.
struct FirstRow : RecordSink {
    void Row(const RecordRow& row) override {
        if (!found) {
            identity = AttemptIdentity().Of(row);
            found = true;
        }
    }
    void Skipped(std::uint64_t, std::string_view) override {}

    bool found = false;
    std::uint64_t identity = 0;
    std::uint64_t bytes = 0;
};

void ReadFirstRow(ReportFiles& files, const std::filesystem::path& file, FirstRow& first) {
    std::unique_ptr<ReportFiles::Reader> reader;
    if (!files.Open(file, reader).empty()) {
        return;  // noted when the file is scanned
    }
    first.bytes = reader->Size().value_or(0);
    RecordStream stream(first, kFirstRowChunkBytes);
    while (!first.found) {
        const std::span<char> space = stream.Space();
        std::size_t got = 0;
        if (!reader->Read(space, got).empty() || got == 0) {
            break;
        }
        stream.Commit(got);
    }
}

// What a thread scans at a time: one file, or the files of a day that begin with the
// same attempt (by size, ascending), which may be copies of each other.
using ScanUnit = std::vector<std::size_t>;

// The units of dayFiles (sorted by day): files of a day of their own, and files whose
// first attempt no other file of their day has, are units of one.
std::vector<ScanUnit> ScanUnits(ReportFiles& files, const std::vector<DayFile>& dayFiles,
                                std::size_t workers) {
    // The first rows of the files of days with more than one file.
    std::vector<std::size_t> shared;
    for (std::size_t i = 0; i < dayFiles.size(); ++i) {
        if ((i > 0 && dayFiles[i - 1].day == dayFiles[i].day) ||
            (i + 1 < dayFiles.size() && dayFiles[i + 1].day == dayFiles[i].day)) {
            shared.push_back(i);
        }
    }
    std::vector<FirstRow> first(dayFiles.size());
    std::atomic<std::size_t> next{0};
    const auto read = [&] {
        for (std::size_t i = next++; i < shared.size(); i = next++) {
            ReadFirstRow(files, dayFiles[shared[i]].path, first[shared[i]]);
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < std::min(workers, shared.size()); ++w) {
        helpers.emplace_back(read);
    }
    read();
    for (std::thread& helper : helpers) {
        helper.join();
    }

    std::vector<ScanUnit> units;
    std::unordered_map<std::uint64_t, std::size_t> unitOf;  // first attempt -> unit, per day
    for (std::size_t i = 0; i < dayFiles.size(); ++i) {
        if (i > 0 && dayFiles[i - 1].day != dayFiles[i].day) {
            unitOf.clear();
        }
        if (!first[i].found) {
            units.push_back({i});
            continue;
        }
        const auto [at, added] = unitOf.emplace(first[i].identity, units.size());
        if (added) {
            units.push_back({i});
        } else {
            units[at->second].push_back(i);
        }
    }
    for (ScanUnit& unit : units) {
        std::stable_sort(unit.begin(), unit.end(), [&](std::size_t a, std::size_t b) {
            return first[a].bytes < first[b].bytes;
        });
    }
    return units;
}

// The files of unit, each tallied apart; those whose rows are the first rows of a later
// (larger) one are copies and dropped, the others added to tally.
void ScanPossibleCopies(ReportFiles& files, const std::vector<DayFile>& dayFiles,
                        const ScanUnit& unit, const YieldScope& scope, RecordStream& stream,
                        TallySink& sink, YieldTally& tally) {
    struct Member {
        YieldTally tally;
        RowsChain whole;
        bool copy = false;
    };
    std::vector<Member> members;
    members.reserve(unit.size());
    for (std::size_t m = 0; m < unit.size(); ++m) {
        Member& member = members.emplace_back(Member{YieldTally(scope), {}, false});
        std::vector<RowsChain> marks;
        for (std::size_t e = 0; e < m; ++e) {
            marks.push_back(RowsChain{members[e].whole.rows, 0});
        }
        std::sort(marks.begin(), marks.end(),
                  [](const RowsChain& a, const RowsChain& b) { return a.rows < b.rows; });
        sink.rows = &member.tally;
        sink.Chain(std::move(marks));
        ScanInto(files, dayFiles[unit[m]].path, unit[m], stream, sink);
        member.whole = sink.chain;
        for (std::size_t e = 0; e < m; ++e) {
            for (const RowsChain& mark : sink.marks) {
                if (mark.rows == members[e].whole.rows && mark.chain == members[e].whole.chain) {
                    members[e].copy = true;
                }
            }
        }
    }
    sink.rows = &tally;
    sink.chained = false;
    for (Member& member : members) {
        if (!member.copy) {
            tally.Merge(std::move(member.tally));
        }
    }
}

// The rows of one station and port's channels counted in runs, from one file, a piece
// at a time.
class RunRows : public RecordSink {
  public:
    struct Attempt {
        long long endedMs;
        int channel;
        bool succeeded;
    };

    RunRows(ReportFiles& files, const std::filesystem::path& file,
            const YieldTally::OverlappingFiles& which, const YieldTally& tally)
        : which(which), tally(tally), stream(*this, kMergeChunkBytes) {
        done = !files.Open(file, reader).empty();
    }

    // The next attempt, if any.
    const Attempt* Peek() {
        while (at == attempts.size() && !done) {
            attempts.clear();
            at = 0;
            const std::span<char> space = stream.Space();
            std::size_t got = 0;
            if (!reader->Read(space, got).empty() || got == 0) {
                stream.Finish();
                done = true;
            } else {
                stream.Commit(got);
            }
        }
        return at < attempts.size() ? &attempts[at] : nullptr;
    }
    void Pop() { ++at; }

    void Row(const RecordRow& row) override {
        if (row.station == which.station && row.port == which.port && CountedInYield(row.outcome) &&
            std::find(which.channels.begin(), which.channels.end(), row.channel) !=
                which.channels.end() &&
            tally.JobInScope(row)) {
            attempts.push_back(
                Attempt{row.ended.utcMs, row.channel, row.outcome == JobOutcome::Succeeded});
        }
    }
    void Skipped(std::uint64_t, std::string_view) override {}

  private:
    const YieldTally::OverlappingFiles& which;
    const YieldTally& tally;
    std::unique_ptr<ReportFiles::Reader> reader;
    RecordStream stream;
    std::vector<Attempt> attempts;  // of the last piece read
    std::size_t at = 0;
    bool done = false;
};

// The runs of failures per channel of overlap's files' rows merged in order of `ended`.
std::vector<FailureRun> MergedRuns(ReportFiles& files, const std::vector<DayFile>& dayFiles,
                                   const YieldTally::OverlappingFiles& overlap,
                                   const YieldTally& tally) {
    std::vector<std::unique_ptr<RunRows>> sources;
    for (const std::size_t file : overlap.files) {
        sources.push_back(std::make_unique<RunRows>(files, dayFiles[file].path, overlap, tally));
    }
    std::vector<FailureRun> runs;
    while (true) {
        RunRows* earliest = nullptr;
        const RunRows::Attempt* attempt = nullptr;
        for (const auto& source : sources) {
            const RunRows::Attempt* head = source->Peek();
            if (head != nullptr && (attempt == nullptr || head->endedMs < attempt->endedMs)) {
                earliest = source.get();
                attempt = head;
            }
        }
        if (attempt == nullptr) {
            return runs;
        }
        if (runs.size() < static_cast<std::size_t>(attempt->channel)) {
            runs.resize(static_cast<std::size_t>(attempt->channel));
        }
        runs[static_cast<std::size_t>(attempt->channel - 1)].Add(attempt->succeeded,
                                                                 attempt->endedMs);
        earliest->Pop();
    }
}

}  // namespace

std::string StreamDayFile(ReportFiles& files, const std::filesystem::path& file,
                          RecordStream& stream, const std::function<void()>& opened) {
    std::unique_ptr<ReportFiles::Reader> reader;
    std::string error = files.Open(file, reader);
    if (!error.empty()) {
        return error;
    }
    if (opened) {
        opened();
    }
    stream.Restart();
    while (true) {
        const std::span<char> space = stream.Space();
        std::size_t got = 0;
        error = reader->Read(space, got);
        if (!error.empty() || got == 0) {
            break;
        }
        stream.Commit(got);
    }
    stream.Finish();
    return error;
}

void ScanDayFile(ReportFiles& files, const std::filesystem::path& file, std::size_t fileOrder,
                 YieldTally& tally, std::size_t chunkBytes) {
    TallySink sink(tally);
    RecordStream stream(sink, chunkBytes);
    sink.fileName = PathText(file);
    sink.fileOrder = fileOrder;
    std::string error = StreamDayFile(files, file, stream, [&] { tally.BeginSource(); });
    if (!error.empty()) {
        tally.NoteUnreadable(std::move(error));
    }
}

YieldTally ScanDayFiles(ReportFiles& files, const std::vector<DayFile>& dayFiles,
                        const YieldScope& scope, int threads, std::size_t chunkBytes) {
    const std::size_t workers =
        std::max<std::size_t>(1, std::min<std::size_t>(threads > 0 ? threads : 1, dayFiles.size()));
    const std::vector<ScanUnit> units = ScanUnits(files, dayFiles, workers);
    std::vector<YieldTally> tallies(workers, YieldTally(scope));
    std::atomic<std::size_t> next{0};
    const auto work = [&](YieldTally& tally) {
        TallySink sink(tally);
        RecordStream stream(sink, chunkBytes);
        for (std::size_t i = next++; i < units.size(); i = next++) {
            if (units[i].size() == 1) {
                ScanInto(files, dayFiles[units[i][0]].path, units[i][0], stream, sink);
            } else {
                ScanPossibleCopies(files, dayFiles, units[i], scope, stream, sink, tally);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) {
        helpers.emplace_back(work, std::ref(tallies[w]));
    }
    work(tallies[0]);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (std::size_t w = 1; w < workers; ++w) {
        tallies[0].Merge(std::move(tallies[w]));
    }
    // The runs of files that overlap in time, merged by the same threads (each set of
    // files on one), then put in the tally.
    const std::vector<YieldTally::OverlappingFiles> overlaps = tallies[0].FilesOverlapping();
    std::vector<std::vector<FailureRun>> merged(overlaps.size());
    next = 0;
    const auto merge = [&] {
        for (std::size_t i = next++; i < overlaps.size(); i = next++) {
            merged[i] = MergedRuns(files, dayFiles, overlaps[i], tallies[0]);
        }
    };
    helpers.clear();
    for (std::size_t w = 1; w < std::min(workers, overlaps.size()); ++w) {
        helpers.emplace_back(merge);
    }
    merge();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (std::size_t i = 0; i < overlaps.size(); ++i) {
        tallies[0].ReplaceStretches(overlaps[i], merged[i]);
    }
    return std::move(tallies[0]);
}
