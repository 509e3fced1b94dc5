/*
 * Counts insertions per socket from the day files, starting after each socket's last row in
 * sockets.csv. CountSocketInsertions first turns the replacements into cutoff times, then decides
 * for each day file whether a stored summary can answer or the file must be read. Worker threads
 * share out the files to read, each with its own CountingSink, and their counts are added up after
 * the threads have joined. Summaries are built from the same pass over the rows, and are stored
 * when they differ from those loaded. The cutoffs must be complete before any sink is made,
 * because sinks copy them when they first meet a port.
 */
#include "report/socket_insertions.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

#include "records/csv.h"
#include "records/local_time.h"
#include "records/socket_file.h"
#include "report/day_files.h"
#include "report/record_scan.h"
#include "report/socket_summaries.h"

namespace {

// The whole text must be one decimal number that fits: from_chars takes no sign or leading space
// for unsigned values, and the end check refuses "12x". That text still leaves 12 in value, so
// value counts only when the result is true.
bool ParseCount(std::string_view text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && ptr == end;
}

// The replacement of a sockets.csv row (when, station, port, channel, operator,
// insertions_before, and any columns added later); false when it does not parse.
bool ParseReplacement(const std::vector<std::string>& fields, SocketReplacement& row) {
    if (fields.size() < static_cast<std::size_t>(kSocketFieldCount)) {
        return false;
    }
    // Kept 64 bits wide until its range is checked, so the cast to int loses nothing and the
    // channel is a valid index into the vectors of PortCounts.
    std::uint64_t channel = 0;
    if (!ParseRecordTime(fields[0], row.time) || !ParseCount(fields[3], channel) || channel < 1 ||
        channel > static_cast<std::uint64_t>(kMaxRecordChannel) ||
        !ParseCount(fields[5], row.insertionsBefore)) {
        return false;
    }
    row.when = fields[0];
    row.socket = SocketKey{fields[1], fields[2], static_cast<int>(channel)};
    row.operatorName = fields[4];
    return true;
}

// "YYYY-MM-DD" of days since 1970-01-01 (proleptic Gregorian).
std::string DayOf(long long days) {
    // Moves the start to a 1 March, so that a leap day comes last in its year. Day 0 becomes
    // 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10, which gives day 1,
    // month 1 and year 369 + 1600 + 1 = 1970.
    days += 719468;
    // Division truncates towards zero, so negative days are shifted first to round down: -1 gives
    // era -1, not 0.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0. Five months from March have 153 days, which gives the
    // month lengths without a table; mp 10 and 11 are January and February of the next calendar
    // year.
    const long long mp = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The zero padding matters because days are compared as text, where "9" would sort after "10".
    const auto twoDigits = [](long long value) {
        return std::string(value < 10 ? "0" : "") + std::to_string(value);
    };
    return std::to_string(year) + "-" + twoDigits(month) + "-" + twoDigits(day);
}

// The counts of one station and port, indexed by channel, and the instant after which
// each channel's rows count (its last replacement).
struct PortCounts {
    // One slot more than the highest channel, so that 1-based channels index directly; slot 0
    // stays unused. LLONG_MIN as the cutoff lets the rows of a socket never replaced count.
    std::vector<std::uint64_t> insertions = std::vector<std::uint64_t>(kMaxRecordChannel + 1, 0);
    std::vector<long long> countsAfterMs = std::vector<long long>(kMaxRecordChannel + 1, LLONG_MIN);
};
using PortKey = std::pair<std::string, std::string>;
using PortSpans = std::vector<SocketSpan>;  // indexed by channel

// The rows of the day files into per-port counts of the sockets in scope (after each
// one's last replacement) and, when summarising, into the current file's summary of
// every socket. No allocation per row: the port of the row before is kept at hand, as
// rows of one station and port come in runs.
class CountingSink : public RecordSink {
  public:
    // Keeps references to scope and cutoffs, so both must outlive the sink, and cutoffs must not
    // change while sinks run on other threads.
    CountingSink(const SocketScope& scope, const std::map<PortKey, PortCounts>& cutoffs,
                 bool summarise)
        : scope(scope), cutoffs(cutoffs), summarise(summarise) {
        for (int channel : scope.channels) {
            // Channels out of range are dropped, yet the list still counts as given: a scope
            // naming only such channels counts nothing instead of everything.
            if (channel >= 1 && channel <= kMaxRecordChannel) {
                wanted[channel] = true;
            }
        }
        allChannels = scope.channels.empty();
    }

    void Row(const RecordRow& row) override {
        if (!IsInsertion(row.outcome)) {
            return;
        }
        // selected is tested first because currentKey alone can't tell that the pointers are set:
        // after TakeSummary it still holds the last port. Both pointers and the tables they lead
        // to are indexed by row.channel, which must not exceed kMaxRecordChannel.
        if (!selected || row.station != currentKey.first || row.port != currentKey.second) {
            Select(row.station, row.port);
        }
        // The comparison is strict: with a replacement at 1000 ms, a row that ended at 1000 is
        // left out and one at 1001 counts.
        if (currentCounts != nullptr && (allChannels || wanted[row.channel]) &&
            row.ended.utcMs > currentCounts->countsAfterMs[row.channel]) {
            ++currentCounts->insertions[row.channel];
        }
        // Spans take rows outside the scope and before the cutoffs too, so that the stored summary
        // can answer a later call with another scope or a newer replacement.
        if (currentSpans != nullptr) {
            (*currentSpans)[row.channel].Add(row.ended.utcMs);
        }
    }

    void Skipped(std::uint64_t, std::string_view) override {
        // skipped runs over all files of this sink, fileSkipped over the current one, for its
        // summary.
        ++skipped;
        ++fileSkipped;
    }

    // The summary of the file read since the last call (its stamp left to the caller).
    FileSummary TakeSummary() {
        FileSummary summary;
        summary.skipped = fileSkipped;
        for (const auto& [port, channelSpans] : spans) {
            for (int channel = 1; channel <= kMaxRecordChannel; ++channel) {
                if (channelSpans[channel].insertions > 0) {
                    summary.sockets.emplace(SocketKey{port.first, port.second, channel},
                                            channelSpans[channel]);
                }
            }
        }
        // This destroys what currentSpans points to, so selected must be reset to make the next
        // row call Select again. counts is left alone, as it gathers over all files of the sink.
        spans.clear();
        fileSkipped = 0;
        selected = false;
        return summary;
    }

    std::map<PortKey, PortCounts> counts;
    std::uint64_t skipped = 0;

  private:
    void Select(std::string_view station, std::string_view port) {
        selected = true;
        currentKey = PortKey(station, port);
        currentCounts = nullptr;
        if ((scope.station.empty() || station == scope.station) &&
            (scope.port.empty() || port == scope.port)) {
            // The first row of a port copies its cutoffs, with insertions at 0, into this sink's
            // own map. Map elements keep their address when others are added, so currentCounts
            // stays valid.
            auto found = counts.find(currentKey);
            if (found == counts.end()) {
                const auto cut = cutoffs.find(currentKey);
                found =
                    counts.emplace(currentKey, cut != cutoffs.end() ? cut->second : PortCounts())
                        .first;
            }
            currentCounts = &found->second;
        }
        currentSpans = nullptr;
        if (summarise) {
            currentSpans =
                &spans.try_emplace(currentKey, PortSpans(kMaxRecordChannel + 1)).first->second;
        }
    }

    const SocketScope& scope;
    const std::map<PortKey, PortCounts>& cutoffs;
    const bool summarise;
    bool wanted[kMaxRecordChannel + 1] = {};
    bool allChannels = true;
    std::map<PortKey, PortSpans> spans;  // of the current file
    std::uint64_t fileSkipped = 0;
    bool selected = false;
    PortKey currentKey;
    PortCounts* currentCounts = nullptr;  // none: the port is out of scope
    PortSpans* currentSpans = nullptr;
};

// The instant after which key's rows count: its last replacement, if any.
long long CountsAfter(const std::map<PortKey, PortCounts>& cutoffs, const SocketKey& key) {
    // A port may be present because another of its channels was replaced; the channel asked for
    // then still has LLONG_MIN, the same as for an unknown port.
    const auto found = cutoffs.find(PortKey(key.station, key.port));
    return found != cutoffs.end() ? found->second.countsAfterMs[key.channel] : LLONG_MIN;
}

bool InScope(const SocketScope& scope, const SocketKey& key) {
    return (scope.station.empty() || key.station == scope.station) &&
           (scope.port.empty() || key.port == scope.port) &&
           (scope.channels.empty() || std::find(scope.channels.begin(), scope.channels.end(),
                                                key.channel) != scope.channels.end());
}

// The first day file that can hold a row counted in scope: only when the scope names
// its sockets and each has been replaced; a day early, for a clock moved back.
std::string FirstDayToRead(const SocketScope& scope,
                           const std::map<SocketKey, SocketReplacement>& last) {
    // An empty result sets no first day. It is returned whenever some socket in scope may have no
    // replacement, since its rows can be in any file.
    if (scope.station.empty() || scope.port.empty() || scope.channels.empty()) {
        return {};
    }
    long long earliest = LLONG_MAX;
    for (int channel : scope.channels) {
        const auto found = last.find(SocketKey{scope.station, scope.port, channel});
        if (found == last.end()) {
            return {};
        }
        // The earliest replacement decides, because its socket needs the most files: days 19800
        // and 19810 give DayOf(19799).
        earliest = std::min(earliest, found->second.time.localDays);
    }
    return DayOf(earliest - 1);
}

}  // namespace

SocketReplacements ReadSocketReplacements(ReportFiles& files,
                                          const std::filesystem::path& recordsFolder) {
    SocketReplacements result;
    std::vector<ReportFiles::Entry> entries;
    if (!files.IsFolder(recordsFolder)) {
        return result;
    }
    if (result.error = files.List(recordsFolder, entries); !result.error.empty()) {
        return result;
    }
    // Looks for the name in the listing before opening, so that an absent file gives an empty
    // result without an error, while one that is there but can't be opened gives an error.
    if (std::none_of(entries.begin(), entries.end(), [](const ReportFiles::Entry& entry) {
            return !entry.folder && PathText(entry.name) == kSocketFileName;
        })) {
        return result;
    }
    const std::filesystem::path file = recordsFolder / kSocketFileName;
    std::unique_ptr<ReportFiles::Reader> reader;
    if (result.error = files.Open(file, reader); !result.error.empty()) {
        return result;
    }
    std::string text;
    char chunk[1 << 16];
    // The file is parsed only after it has been read to its end, so a read that fails midway
    // returns the error and no rows.
    while (true) {
        std::size_t got = 0;
        if (result.error = reader->Read(chunk, got); !result.error.empty()) {
            return result;
        }
        if (got == 0) {
            break;
        }
        text.append(chunk, got);
    }
    const CsvParse parse = ParseCsv(text);
    if (parse.completeLength < text.size()) {
        ++result.skipped;  // a row cut short
    }
    for (std::size_t i = 0; i < parse.rows.size(); ++i) {
        const auto& fields = parse.rows[i];
        if (i == 0 && !fields.empty() && fields[0] == "when") {
            continue;  // the header
        }
        SocketReplacement row;
        if (ParseReplacement(fields, row)) {
            result.rows.push_back(std::move(row));
        } else {
            ++result.skipped;
        }
    }
    return result;
}

SocketInsertions CountSocketInsertions(ReportFiles& files,
                                       const std::filesystem::path& recordsFolder,
                                       const SocketScope& scope,
                                       const SocketCountOptions& options) {
    SocketInsertions result;
    if (!files.IsFolder(recordsFolder)) {
        return result;
    }
    SocketReplacements replacements = ReadSocketReplacements(files, recordsFolder);
    // An unreadable sockets.csv doesn't stop the count: with no replacements there are no cutoffs,
    // and every insertion row in scope counts.
    if (!replacements.error.empty()) {
        result.unreadable.push_back(replacements.error);
    }
    result.skippedRows += replacements.skipped;
    std::map<SocketKey, SocketReplacement> last;
    for (SocketReplacement& row : replacements.rows) {
        if (!InScope(scope, row.socket)) {
            continue;
        }
        // emplace copies the row, so it is still whole when it is moved below. The latest time
        // wins whatever the order in the file: 1000, 3000, 2000 keeps 3000. For equal times the
        // later row wins.
        auto [at, added] = last.emplace(row.socket, row);
        if (!added && row.time.utcMs >= at->second.time.utcMs) {
            at->second = std::move(row);
        }
    }
    std::map<PortKey, PortCounts> cutoffs;
    for (const auto& [key, row] : last) {
        // Creating the port's entry gives its other channels LLONG_MIN, so one replacement cuts
        // off its own channel only.
        cutoffs[PortKey(key.station, key.port)].countsAfterMs[key.channel] = row.time.utcMs;
    }

    const DayFileSearch found =
        FindDayFiles(files, {recordsFolder}, FirstDayToRead(scope, last), "");
    result.unreadable.insert(result.unreadable.end(), found.errors.begin(), found.errors.end());

    // Which files a summary stands for (it matches the file and answers every socket in
    // scope: none was replaced while the file was written); the others are read.
    const bool summarise = !options.summaries.empty();
    const std::string today = options.today.empty()
                                  ? DayName(ToLocalTime(std::chrono::system_clock::now()))
                                  : options.today;
    std::filesystem::path summaryFile;
    SocketSummaries summaries;
    if (summarise) {
        summaryFile = SocketSummaryFile(options.summaries, recordsFolder);
        summaries = LoadSocketSummaries(summaryFile, recordsFolder);
    }
    // A summary holds spans, not rows, so After may have no value for a cutoff. One such socket in
    // scope is enough to have the whole file read; sockets out of scope don't matter.
    const auto answers = [&](const FileSummary& summary) {
        return std::all_of(summary.sockets.begin(), summary.sockets.end(), [&](const auto& socket) {
            return !InScope(scope, socket.first) ||
                   socket.second.After(CountsAfter(cutoffs, socket.first)).has_value();
        });
    };
    // standsFor and closedStamp are indexed like found.files, while fresh further down is indexed
    // like toRead; toRead maps the second index to the first.
    std::vector<const FileSummary*> standsFor(found.files.size(), nullptr);
    std::vector<std::optional<ReportFiles::Stamp>> closedStamp(found.files.size());
    std::vector<std::size_t> toRead;
    bool summariesChanged = false;
    for (std::size_t i = 0; i < found.files.size(); ++i) {
        const std::string path = PathText(found.files[i].path);
        ReportFiles::Stamp stamp;
        // The days compare as text, which is date order for "YYYY-MM-DD". The stamp is taken
        // before the read, to be compared with one taken after it; a file without a stamp is
        // simply read.
        if (summarise && found.files[i].day < today &&
            files.StampOf(found.files[i].path, stamp).empty()) {
            closedStamp[i] = stamp;
            if (const auto known = summaries.find(path); known != summaries.end()) {
                if (known->second.stamp == stamp && answers(known->second)) {
                    // The pointer stays valid because a map's elements don't move and only entries
                    // with another stamp are erased in this loop.
                    standsFor[i] = &known->second;
                    continue;
                }
                // With an equal stamp the summary is still right for its file and merely can't
                // answer this scope's cutoffs, so it is kept although the file is read.
                if (known->second.stamp != stamp) {
                    summaries.erase(known);  // the file changed: it is summarised afresh
                    summariesChanged = true;
                }
            }
        }
        toRead.push_back(i);
    }

    // No more workers than files, and at least one: 8 threads with 3 files give 3 workers, and no
    // files give 1, which finds nothing to do.
    const std::size_t workers = std::max<std::size_t>(
        1, std::min<std::size_t>(options.threads > 0 ? options.threads : 1, toRead.size()));
    std::vector<std::unique_ptr<CountingSink>> sinks;
    std::vector<std::vector<std::string>> errors(workers);
    std::vector<std::optional<FileSummary>> fresh(toRead.size());
    for (std::size_t w = 0; w < workers; ++w) {
        sinks.push_back(std::make_unique<CountingSink>(scope, cutoffs, summarise));
    }
    // Hands each position of toRead to exactly one worker. So fresh[n], errors[w] and sinks[w]
    // have a single writer each and need no lock; files is shared, and must take calls from
    // several threads at once.
    std::atomic<std::size_t> next{0};
    const auto work = [&](std::size_t w) {
        RecordStream stream(*sinks[w]);
        for (std::size_t n = next++; n < toRead.size(); n = next++) {
            const std::size_t i = toRead[n];
            std::string error = StreamDayFile(files, found.files[i].path, stream);
            // Called after a failed read too, so that rows of that file don't end up in the
            // summary of the next one. Its rows read before the failure stay in the sink's counts.
            FileSummary summary = sinks[w]->TakeSummary();
            // Kept only when the file was closed and is as it was before the read.
            ReportFiles::Stamp after;
            if (!error.empty()) {
                errors[w].push_back(std::move(error));
            } else if (closedStamp[i] && files.StampOf(found.files[i].path, after).empty() &&
                       after == *closedStamp[i]) {
                summary.stamp = after;
                fresh[n] = std::move(summary);
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t w = 1; w < workers; ++w) {
        helpers.emplace_back(work, w);
    }
    // The calling thread is worker 0, so one worker starts no thread. The joins must come before
    // the merge, which reads the sinks without a lock.
    work(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }

    for (std::size_t w = 0; w < workers; ++w) {
        result.skippedRows += sinks[w]->skipped;
        result.unreadable.insert(result.unreadable.end(), errors[w].begin(), errors[w].end());
        // The files of one port may have gone to different workers, so their counts are added: 40
        // and 25 give 65. Scope and cutoffs were already applied row by row.
        for (const auto& [port, counts] : sinks[w]->counts) {
            for (int channel = 1; channel <= kMaxRecordChannel; ++channel) {
                if (counts.insertions[channel] > 0) {
                    result.sockets[SocketKey{port.first, port.second, channel}].insertions +=
                        counts.insertions[channel];
                }
            }
        }
    }
    // Must run before the fresh summaries are put in below, as these pointers lead into the same
    // map. Unlike the sinks' counts, spans know nothing of scope or cutoffs, so both are applied
    // here.
    for (const FileSummary* summary : standsFor) {
        if (summary == nullptr) {
            continue;
        }
        result.skippedRows += summary->skipped;
        for (const auto& [key, span] : summary->sockets) {
            if (InScope(scope, key)) {
                if (const std::uint64_t after = span.After(CountsAfter(cutoffs, key)).value_or(0);
                    after > 0) {
                    result.sockets[key].insertions += after;
                }
            }
        }
    }
    // Creates the entry when there is none, so a socket replaced and not used since is listed with
    // 0 insertions. The rows are moved out, so last is of no use after this.
    for (auto& [key, row] : last) {
        result.sockets[key].replaced = std::move(row);
    }

    // Without a summaries folder no file has a closed stamp, so fresh is empty and nothing is
    // stored. A file read again with an equal summary doesn't cause a store either.
    for (std::size_t n = 0; n < toRead.size(); ++n) {
        if (fresh[n]) {
            const std::string path = PathText(found.files[toRead[n]].path);
            auto [at, added] = summaries.try_emplace(path, *fresh[n]);
            if (added || at->second != *fresh[n]) {
                at->second = std::move(*fresh[n]);
                summariesChanged = true;
            }
        }
    }
    if (summariesChanged) {
        result.summariesError = StoreSocketSummaries(summaryFile, recordsFolder, summaries);
    }
    return result;
}
