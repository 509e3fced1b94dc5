/*
 * Collects record rows into counts per station and channel, and derives the yield figures from
 * them on request. BeginSource marks the start of a file, Add counts its rows, and Merge takes in
 * the tally of another reader. Failure runs depend on the order of time, so each channel keeps one
 * stretch of runs per source, and StationFiguresOf joins them by their first end. Where files
 * overlap in time, FilesOverlapping names them and ReplaceStretches puts in the runs of a merged
 * reading, which has to happen before Figures is called.
 */
#include "report/yield_tally.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace {

// Civil date of days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(long long days, int& year, int& month, int& day) {
    // Moves day 0 to the first of March of year 0. Years that begin in March have the leap day at
    // their end, so month lengths need no special case. Day 0 becomes 719468, which is era 4, day
    // 135080 of the era, year 369 and day 306 of that year, and comes out as 1970-01-01.
    days += 719468;
    // Rounds down for days before the shifted start too; plain division would put them in era 0
    // with a negative day of the era.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so 10 and 11 are January and February; the year is raised by
    // one for those two below.
    const long long mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

long long FloorDiv(long long a, long long b) {
    // Division in C++ rounds toward zero, so the quotient is lowered when the signs differ and
    // something remains: FloorDiv(-1, 24) is -1, not 0. That keeps hours and minutes before 1970
    // within their proper day and hour.
    const long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The median of value counts: the middle value, or the mean of the two middle ones.
std::optional<double> Median(const ValueCounts& counts) {
    const long long total = counts.Total();
    if (total == 0) {
        return std::nullopt;
    }
    // The values at 0-based positions lowAt and highAt of the sorted list.
    const long long lowAt = (total - 1) / 2;
    // With 5 values both positions are 2; with 4 they are 1 and 2. Two values of 100 and two of
    // 200 set low at seen = 2 and high at seen = 4, giving 150.
    const long long highAt = total / 2;
    long long seen = 0;
    std::optional<long long> low;
    std::optional<long long> high;
    counts.ForEach([&](long long value, long long count) {  // ascending
        // ForEach cannot be stopped early, so the calls after the upper value was found do
        // nothing.
        if (high) {
            return;
        }
        seen += count;
        if (!low && seen > lowAt) {
            low = value;
        }
        if (seen > highAt) {
            high = value;
        }
    });
    // Both are set here, as the counts visited add up to a total above zero. The conversion comes
    // before the sum, which could overflow as an integer.
    return (static_cast<double>(*low) + static_cast<double>(*high)) / 2.0;
}

// Parses a FailureKey back.
FailureGroup GroupOf(const std::string& key, long long count) {
    FailureGroup group;
    // Relies on FailureKey writing the step as one character counted up from '0'.
    group.step = static_cast<JobStep>(key[0] - '0');
    // A number up to the next separator (none when it is empty); at returns after it.
    std::size_t at = 1;
    const auto number = [&]() -> std::optional<int> {
        const std::size_t separator = key.find('\x1f', at);
        std::optional<int> value;
        // An empty field gives no value, which keeps a missing code apart from code 0.
        if (separator > at) {
            int parsed = 0;
            std::from_chars(key.data() + at, key.data() + separator, parsed);
            value = parsed;
        }
        at = separator + 1;
        return value;
    };
    group.code = number();
    group.status = number();
    // The reason is the rest of the key, so it may itself contain the separator character.
    group.reason = key.substr(at);
    group.count = count;
    return group;
}

std::vector<FailureGroup> SortedFailures(const std::unordered_map<std::string, long long>& map) {
    std::vector<FailureGroup> groups;
    groups.reserve(map.size());
    for (const auto& [key, count] : map) {
        groups.push_back(GroupOf(key, count));
    }
    // An unordered map has no fixed order; the sort makes equal data give equal reports.
    std::sort(groups.begin(), groups.end(), FailureGroupBefore);
    return groups;
}

template <class HourMap>
std::vector<HourFigures> SortedHours(const HourMap& map) {
    std::vector<std::pair<long long, HourFigures>> hours;
    map.ForEach([&](long long localHour, const auto& counts) {
        HourFigures figures;
        // The key is a number of hours since 1970 in local time. Hour 49 is day 2, hour 1; hour -1
        // is day -1, hour 23, so 1969-12-31T23.
        CivilFromDays(FloorDiv(localHour, 24), figures.year, figures.month, figures.day);
        figures.hour = static_cast<int>(localHour - FloorDiv(localHour, 24) * 24);
        figures.attempts = counts.attempts;
        figures.succeeded = counts.succeeded;
        hours.emplace_back(localHour, figures);
    });
    // Sorted by the hour number, so the result does not depend on the order in which the map
    // visits its entries.
    std::sort(hours.begin(), hours.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HourFigures> sorted;
    sorted.reserve(hours.size());
    for (auto& hour : hours) {
        sorted.push_back(hour.second);
    }
    return sorted;
}

void SetRates(StationFigures& figures, const ValueCounts& burns, std::size_t hours) {
    SetStationRates(figures, hours);
    figures.medianBurnMs = Median(burns);
}

}  // namespace

// Writes the step, code, status and reason of a failure into key and returns it, so that a caller
// can reuse one buffer for many rows. Step 3, code 12, no status and reason "timeout" give "312",
// two separators and "timeout". GroupOf reads this layout back, so the two must change together.
// The old content is cleared first, hence reason must not point into key.
std::string& FailureKey(std::string& key, JobStep step, const std::optional<int>& code,
                        const std::optional<int>& status, std::string_view reason) {
    const auto number = [&](const std::optional<int>& value) {
        if (value) {
            char digits[16];
            const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value);
            (void)error;
            key.append(digits, end);
        }
        // Written for a missing number too, so that the fields keep their places.
        key += '\x1f';
    };
    key.clear();
    key += static_cast<char>('0' + static_cast<int>(step));
    number(code);
    number(status);
    key += reason;
    return key;
}

// The parameter has been moved from by the time jobScoped is set, so the lists are read from the
// member through this->. That needs scope to be initialised before jobScoped.
YieldTally::YieldTally(YieldScope scope)
    : scope(std::move(scope)),
      jobScoped(!this->scope.lots.empty() || !this->scope.products.empty() ||
                !this->scope.operators.empty()) {}

bool YieldTally::JobInScope(const RecordRow& row) const {
    const auto listed = [](const std::vector<std::string>& list, std::string_view value) {
        // An empty list admits every value; otherwise the match is exact, and a row must pass all
        // three lists.
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    return listed(scope.lots, row.lot) && listed(scope.products, row.product) &&
           listed(scope.operators, row.operatorName);
}

void YieldTally::BeginSource(std::size_t file) {
    // Channels compare this number with their own in Add to notice a new source. Call it before
    // the rows of each file, or the runs of two files fall into one stretch.
    ++source;
    sourceFile = file;
}

bool YieldTally::InScope(std::string_view station, std::string_view port) const {
    const auto listed = [](const std::vector<std::string>& list, std::string_view value) {
        return list.empty() || std::find(list.begin(), list.end(), value) != list.end();
    };
    return listed(scope.stations, station) && listed(scope.ports, port);
}

int YieldTally::StationOf(std::string_view station, std::string_view port) {
    // Neighbouring rows often share a station, so the last answer is reused. A lastIndex of -2
    // means that nothing is remembered, -1 that the remembered pair is out of scope.
    if (lastIndex != -2 && station == lastStation && port == lastPort) {
        return lastIndex;
    }
    lastStation.assign(station);
    lastPort.assign(port);
    key.assign(station);
    // The zero byte keeps pairs apart that would read the same when joined: "A" with "B1" and "AB"
    // with "1".
    key += '\0';
    key += port;
    // Noted before the scope is tested, so that an empty selection can still tell which stations
    // exist.
    met.insert(key);
    if (!InScope(station, port)) {
        lastIndex = -1;
        return -1;
    }
    const auto found = stationIndex.find(key);
    if (found != stationIndex.end()) {
        lastIndex = found->second;
        return lastIndex;
    }
    // The new station goes at the end, so indexes handed out earlier stay valid.
    lastIndex = static_cast<int>(stations.size());
    stationIndex.emplace(key, lastIndex);
    Station& added = stations.emplace_back();
    added.station.assign(station);
    added.port.assign(port);
    return lastIndex;
}

void YieldTally::CountMinute(long long endedMs) {
    const long long minute = FloorDiv(endedMs, 60000);
    // The slot is the minute modulo 60, never negative: minutes 65 and 125 both use slot 5.
    Minute& slot = minutes[static_cast<std::size_t>(minute - FloorDiv(minute, 60) * 60)];
    if (slot.minute > minute) {
        return;  // older than what the slot holds: out of every window that it serves
    }
    // A newer minute takes the slot over and starts from zero; with 125 the count of minute 65 is
    // dropped, being a full hour old.
    if (slot.minute < minute) {
        slot.minute = minute;
        slot.succeeded = 0;
    }
    ++slot.succeeded;
}

void YieldTally::Add(const RecordRow& row) {
    // The station first, so that every station and port read is noted; a station whose
    // rows all fall out of the job's scope stays without attempts, left out of Figures().
    const int index = StationOf(row.station, row.port);
    if (index < 0 || (jobScoped && !JobInScope(row))) {
        return;
    }
    lots.Add(row);
    operators.Add(row);
    Station& station = stations[static_cast<std::size_t>(index)];
    // Channels are numbered from 1 and the list grows to the highest one met, so channel 4 alone
    // also creates 1 to 3, empty. A channel of 0 would index out of range below.
    if (station.channels.size() < static_cast<std::size_t>(row.channel)) {
        station.channels.resize(static_cast<std::size_t>(row.channel));
    }
    Channel& channel = station.channels[static_cast<std::size_t>(row.channel - 1)];
    ++channel.outcomes[static_cast<std::size_t>(row.outcome)];
    const long long endedMs = row.ended.utcMs;
    // On equal times the row added later wins, so rows of one file that share a time leave the
    // last one's outcome.
    if (!channel.lastOutcome || endedMs >= channel.lastEndedMs) {
        channel.lastOutcome = row.outcome;
        channel.lastEndedMs = endedMs;
    }
    const bool succeeded = row.outcome == JobOutcome::Succeeded;
    HourCount& hour = station.hours[row.ended.LocalHour()];
    // Counted for each outcome, so an hour with nothing but unconnected attempts still adds to the
    // hours that devicesPerHour divides by.
    ++hour.attempts;
    if (succeeded) {
        ++hour.succeeded;
        // Only successes give burn times; a failed attempt's shorter or longer duration would
        // distort the median.
        channel.burnMs.Add(row.durationMs);
        CountMinute(endedMs);
    }
    // Rows left out of yield stop here: they neither lengthen nor break a run of failures, and
    // form no failure group.
    if (!CountedInYield(row.outcome)) {
        return;
    }
    // Each channel starts its new stretch at its own first counted row of a source, so a channel
    // absent from a file is left untouched. An empty run is not kept.
    if (channel.source != source) {
        if (channel.run.run.counted > 0) {
            channel.earlierRuns.push_back(channel.run);
        }
        channel.run = Stretch{FailureRun{}, sourceFile};
        channel.source = source;
    }
    channel.run.run.Add(succeeded, endedMs);
    if (!succeeded) {
        // The key member serves as the buffer again; StationOf is done with it by now, and the map
        // keeps its own copy.
        ++station.failures[FailureKey(key, row.step, row.code, row.status, row.reason)];
    }
}

void YieldTally::NoteSkipped(std::size_t fileOrder, std::string_view file, std::uint64_t line,
                             std::string_view why) {
    // Each skipped row is counted, but details are kept for no more than kSkippedKept of them,
    // which bounds the memory for a badly damaged file.
    ++skippedRows;
    if (skipped.size() < kSkippedKept) {
        skipped.push_back(
            Skipped{fileOrder, SkippedRow{std::string(file), line, std::string(why)}});
    }
}

void YieldTally::NoteUnreadable(std::string message) {
    unreadable.push_back(std::move(message));
}

// Adds the counts of other to this tally and leaves other empty with its scope, ready for further
// rows. It must be a different tally. Sums do not depend on the order of merging, but on equal
// times the last outcome of other wins.
void YieldTally::Merge(YieldTally&& other) {
    lots.Merge(std::move(other.lots));
    operators.Merge(std::move(other.operators));
    for (Station& theirs : other.stations) {
        key.assign(theirs.station);
        key += '\0';
        key += theirs.port;
        auto found = stationIndex.find(key);
        if (found == stationIndex.end()) {
            found = stationIndex.emplace(key, static_cast<int>(stations.size())).first;
            Station& added = stations.emplace_back();
            added.station = theirs.station;
            added.port = theirs.port;
        }
        // Taken after a station may have been appended, since growing the list can move its
        // elements.
        Station& ours = stations[static_cast<std::size_t>(found->second)];
        if (ours.channels.size() < theirs.channels.size()) {
            ours.channels.resize(theirs.channels.size());
        }
        for (std::size_t c = 0; c < theirs.channels.size(); ++c) {
            Channel& to = ours.channels[c];
            Channel& from = theirs.channels[c];
            for (int i = 0; i < kJobOutcomeCount; ++i) {
                to.outcomes[static_cast<std::size_t>(i)] +=
                    from.outcomes[static_cast<std::size_t>(i)];
            }
            to.burnMs.AddAll(from.burnMs);
            // Each side's runs stay stretches of their own: the other's current
            // stretch becomes an earlier one here.
            to.earlierRuns.insert(to.earlierRuns.end(), from.earlierRuns.begin(),
                                  from.earlierRuns.end());
            // An empty current stretch is left behind, so the list holds only stretches with
            // counted rows from here.
            if (from.run.run.counted > 0) {
                to.earlierRuns.push_back(from.run);
            }
            if (from.lastOutcome && (!to.lastOutcome || from.lastEndedMs >= to.lastEndedMs)) {
                to.lastOutcome = from.lastOutcome;
                to.lastEndedMs = from.lastEndedMs;
            }
        }
        theirs.hours.ForEach([&](long long hour, const HourCount& counts) {
            HourCount& into = ours.hours[hour];
            into.attempts += counts.attempts;
            into.succeeded += counts.succeeded;
        });
        for (const auto& [failure, count] : theirs.failures) {
            ours.failures[failure] += count;
        }
    }
    for (const Minute& slot : other.minutes) {
        // A slot still at its default minute was never used and has nothing to give.
        if (slot.minute == Minute{}.minute) {
            continue;
        }
        Minute& into =
            minutes[static_cast<std::size_t>(slot.minute - FloorDiv(slot.minute, 60) * 60)];
        // The same minute adds up, a newer one replaces the slot and an older one is dropped, the
        // same rule as in CountMinute.
        if (into.minute == slot.minute) {
            into.succeeded += slot.succeeded;
        } else if (into.minute < slot.minute) {
            into = slot;
        }
    }
    met.merge(other.met);
    skippedRows += other.skippedRows;
    skipped.insert(skipped.end(), other.skipped.begin(), other.skipped.end());
    std::stable_sort(skipped.begin(), skipped.end(), [](const Skipped& a, const Skipped& b) {
        return a.fileOrder != b.fileOrder ? a.fileOrder < b.fileOrder : a.row.line < b.row.line;
    });
    if (skipped.size() > kSkippedKept) {
        skipped.resize(kSkippedKept);
    }
    unreadable.insert(unreadable.end(), std::make_move_iterator(other.unreadable.begin()),
                      std::make_move_iterator(other.unreadable.end()));
    // Forgets the remembered pair, so the next row looks its station up afresh.
    lastIndex = -2;
    other = YieldTally(other.scope);
}

// Works out one station's figures, and adds its burn times to allBurns when that is given, so that
// the totals can take a median over all stations. The tally itself stays unchanged, so figures can
// be asked for while rows are still being added.
StationFigures YieldTally::StationFiguresOf(const Station& station, ValueCounts* allBurns) const {
    StationFigures figures;
    figures.station = station.station;
    figures.port = station.port;
    ValueCounts burns;
    for (std::size_t c = 0; c < station.channels.size(); ++c) {
        const Channel& channel = station.channels[c];
        ChannelFigures out;
        out.channel = static_cast<int>(c + 1);
        AddOutcomes(out.counts, channel.outcomes);
        // Leaves out channels that exist only because a higher number was met.
        if (out.counts.attempts == 0) {
            continue;
        }
        out.yield = out.counts.YieldFraction();
        out.medianBurnMs = Median(channel.burnMs);
        std::vector<FailureRun> runs;
        for (const Stretch& stretch : channel.earlierRuns) {
            runs.push_back(stretch.run);
        }
        if (channel.run.run.counted > 0) {
            runs.push_back(channel.run.run);
        }
        // Files need not be read in order of time, and merged stretches stand at the end of the
        // list, so the stretches are sorted by their first end before joining. This is enough when
        // they do not overlap.
        std::stable_sort(runs.begin(), runs.end(), [](const FailureRun& a, const FailureRun& b) {
            return a.firstEndedMs < b.firstEndedMs;
        });
        FailureRun joined;
        // Joined one after another, so that failures at the end of one file and at the start of
        // the next can form one run.
        for (const FailureRun& run : runs) {
            joined = JoinRuns(joined, run);
        }
        out.longestFailureRun = joined.longest;
        out.currentFailureRun = joined.trailing;
        out.lastOutcome = channel.lastOutcome;
        figures.counts.Add(out.counts);
        // The station's median comes from all burn times together; a median of the channels'
        // medians would weigh a channel with 2 burns like one with 200.
        burns.AddAll(channel.burnMs);
        figures.channels.push_back(std::move(out));
    }
    // The hours are kept per station, so an hour in which several channels worked counts once.
    SetRates(figures, burns, station.hours.size());
    figures.failures = SortedFailures(station.failures);
    figures.hours = SortedHours(station.hours);
    if (allBurns != nullptr) {
        allBurns->AddAll(burns);
    }
    return figures;
}

YieldFigures YieldTally::Figures() const {
    YieldFigures figures;
    ValueCounts allBurns;
    FlatIntMap<HourCount> allHours;
    std::unordered_map<std::string, long long> allFailures;
    for (const Station& station : stations) {
        StationFigures one = StationFiguresOf(station, &allBurns);
        // A station can be in scope while the lot, product or operator lists exclude its rows; it
        // then has no attempts and is not shown.
        if (one.counts.attempts == 0) {
            continue;
        }
        figures.totals.counts.Add(one.counts);
        station.hours.ForEach([&](long long hour, const HourCount& counts) {
            // An hour shared by stations is one hour in the totals: two stations with 10 successes
            // each in the same hour give 20 devices per hour, not 10.
            HourCount& into = allHours[hour];
            into.attempts += counts.attempts;
            into.succeeded += counts.succeeded;
        });
        for (const auto& [failure, count] : station.failures) {
            // Equal keys mean equal step, code, status and reason, so the counts can be added
            // before the groups are parsed and sorted.
            allFailures[failure] += count;
        }
        figures.stations.push_back(std::move(one));
    }
    std::sort(figures.stations.begin(), figures.stations.end(),
              [](const StationFigures& a, const StationFigures& b) {
                  return a.station != b.station ? a.station < b.station : a.port < b.port;
              });
    SetRates(figures.totals, allBurns, allHours.size());
    figures.totals.failures = SortedFailures(allFailures);
    figures.totals.hours = SortedHours(allHours);
    figures.skippedRows = skippedRows;
    // In the files' order: files that may be copies are read by size.
    std::vector<Skipped> kept = skipped;
    std::stable_sort(kept.begin(), kept.end(), [](const Skipped& a, const Skipped& b) {
        return a.fileOrder != b.fileOrder ? a.fileOrder < b.fileOrder : a.row.line < b.row.line;
    });
    for (const Skipped& row : kept) {
        figures.firstSkipped.push_back(row.row);
    }
    figures.unreadable = unreadable;
    figures.lots = lots.Figures();
    figures.operators = operators.Figures();
    for (const std::string& pair : met) {
        // Splits at the first zero byte, the one StationOf put between station and port.
        const std::size_t at = pair.find('\0');
        figures.stationsMet.emplace_back(pair.substr(0, at), pair.substr(at + 1));
    }
    std::sort(figures.stationsMet.begin(), figures.stationsMet.end());
    return figures;
}

long long YieldTally::SucceededWithin(long long nowUtcMs) const {
    const long long now = FloorDiv(nowUtcMs, 60000);
    long long total = 0;
    for (const Minute& slot : minutes) {
        // The window is the current minute and the 59 before it: at minute 1000 it covers 941 to
        // 1000. Slots not overwritten since are too old and fail the test, as do minutes later
        // than now.
        if (slot.minute > now - 60 && slot.minute <= now) {
            total += slot.succeeded;
        }
    }
    return total;
}

// Adds up reserved capacity, not the used size, for channels, burn counts and hours. Failure
// groups, lots, operators and texts are not included.
YieldTally::Footprint YieldTally::AccumulatorBytes() const {
    Footprint bytes;
    for (const Station& station : stations) {
        bytes.channels += station.channels.capacity() * sizeof(Channel);
        for (const Channel& channel : station.channels) {
            bytes.burnCounts += channel.burnMs.CapacityBytes();
            bytes.channels += channel.earlierRuns.capacity() * sizeof(Stretch);
        }
        bytes.hours += station.hours.CapacityBytes();
    }
    return bytes;
}

// Finds, per station, the sets of files whose stretches overlap in time on some channel, with the
// channels concerned. Sorting such stretches by their start cannot give the true order of rows, so
// these files need a merged reading, whose runs go to ReplaceStretches.
std::vector<YieldTally::OverlappingFiles> YieldTally::FilesOverlapping() const {
    std::vector<OverlappingFiles> found;
    std::vector<const Stretch*> stretches;
    for (const Station& station : stations) {
        // The search for an equal set of files below begins here, so it does not match another
        // station's entry.
        const std::size_t first = found.size();
        for (std::size_t c = 0; c < station.channels.size(); ++c) {
            const Channel& channel = station.channels[c];
            stretches.clear();
            for (const Stretch& stretch : channel.earlierRuns) {
                stretches.push_back(&stretch);
            }
            stretches.push_back(&channel.run);
            // Stretches without a file came from ReplaceStretches and are already merged, so a
            // later call does not report them again.
            std::erase_if(stretches, [](const Stretch* stretch) {
                return stretch->file == kNoFile || stretch->run.counted == 0;
            });
            std::sort(stretches.begin(), stretches.end(), [](const Stretch* a, const Stretch* b) {
                return a->run.firstEndedMs != b->run.firstEndedMs
                           ? a->run.firstEndedMs < b->run.firstEndedMs
                           : a->file < b->file;
            });
            // Stretches that overlap or touch form one set, which reaches no other: a tie
            // in `ended` is put in order by file.
            std::size_t begin = 0;
            while (begin < stretches.size()) {
                long long last = stretches[begin]->run.lastEndedMs;
                std::size_t end = begin + 1;
                // Compared with the latest end so far, not with that of the neighbour, as a long
                // stretch can enclose short ones. The stretches 0-10, 5-20, 20-30 and 40-50 give
                // one set of three and one left alone.
                while (end < stretches.size() && stretches[end]->run.firstEndedMs <= last) {
                    last = std::max(last, stretches[end]->run.lastEndedMs);
                    ++end;
                }
                if (end - begin > 1) {
                    std::vector<std::size_t> files;
                    for (std::size_t i = begin; i < end; ++i) {
                        files.push_back(stretches[i]->file);
                    }
                    // Sorted so that equal sets compare equal across channels, and because
                    // ReplaceStretches searches the list by halves.
                    std::sort(files.begin(), files.end());
                    // Channels with the same files are merged in one reading.
                    auto same = std::find_if(
                        found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
                        [&](const OverlappingFiles& overlap) { return overlap.files == files; });
                    if (same == found.end()) {
                        found.push_back(
                            OverlappingFiles{station.station, station.port, std::move(files), {}});
                        same = found.end() - 1;
                    }
                    same->channels.push_back(static_cast<int>(c + 1));
                }
                begin = end;
            }
        }
    }
    return found;
}

// Puts the runs of a merged reading in place of the stretches of overlap's files. runs is indexed
// by channel number less one, and overlap.files must be sorted. An unknown station or channel
// number is passed over.
void YieldTally::ReplaceStretches(const OverlappingFiles& overlap,
                                  const std::vector<FailureRun>& runs) {
    key.assign(overlap.station);
    key += '\0';
    key += overlap.port;
    const auto found = stationIndex.find(key);
    if (found == stationIndex.end()) {
        return;
    }
    Station& station = stations[static_cast<std::size_t>(found->second)];
    const auto listed = [&](const Stretch& stretch) {
        return std::binary_search(overlap.files.begin(), overlap.files.end(), stretch.file);
    };
    for (const int number : overlap.channels) {
        if (number < 1 || static_cast<std::size_t>(number) > station.channels.size()) {
            continue;
        }
        Channel& channel = station.channels[static_cast<std::size_t>(number - 1)];
        // Removes the stretches of the listed files, the current one below too; left in place,
        // their rows would count twice in the runs. Stretches of other files stay.
        std::erase_if(channel.earlierRuns, listed);
        if (listed(channel.run)) {
            channel.run = Stretch{};
        }
        // runs may be shorter than the channel list; a channel without counted rows there gets no
        // new stretch.
        if (static_cast<std::size_t>(number) <= runs.size() &&
            runs[static_cast<std::size_t>(number - 1)].counted > 0) {
            // Kept as an earlier stretch: the channel's current source stays what it was.
            channel.earlierRuns.push_back(
                Stretch{runs[static_cast<std::size_t>(number - 1)], kNoFile});
        }
    }
}
