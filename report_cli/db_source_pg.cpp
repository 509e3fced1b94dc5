// The report's figures from orvalen-collect's tables over libpq: the server counts,
// takes the medians and the runs of failures (linedb/report_sql.cpp); here the
// rows it returns become YieldFigures, with the rates worked out as YieldTally does.
#include <algorithm>
#include <map>
#include <tuple>

#include "linedb/collect_sql.h"
#include "linedb/pg_connection.h"
#include "linedb/report_sql.h"
#include "linedb/secret_mask.h"
#include "report_cli/db_source.h"

namespace {

// Seconds to wait for the server at the start.
constexpr int kConnectTimeoutS = 10;

using StationKey = std::pair<std::string, std::string>;  // station, port
using HourKey = std::tuple<int, int, int, int>;          // year, month, day, hour
using FailureKey = std::tuple<JobStep, std::optional<int>, std::optional<int>, std::string>;

// Both counts start at zero, so Figures can add to allHours[hour] without first asking whether the
// hour is there.
struct HourCounts {
    long long attempts = 0;
    long long succeeded = 0;
};

// What the queries bring for one station and port, gathered before any rate is worked out. The
// maps make an entry at its first mention and keep channels and hours in order, so the order in
// which the server sends the rows does not matter.
struct StationParts {
    std::map<int, ChannelFigures> channels;
    // The key compares year, month, day, then hour, so walking the map goes from the oldest hour
    // to the newest.
    std::map<HourKey, HourCounts> hours;
    std::vector<FailureGroup> failures;
    std::optional<double> medianBurnMs;
};

// A text array literal of values: each quoted, quotes and backslashes escaped.
std::string ArrayLiteral(const std::vector<std::string>& values) {
    // An empty list gives {}, an array without elements, while a list holding one empty string
    // gives {""}. The two must stay apart, because --port "" asks for rows without a port.
    std::string literal = "{";
    for (const std::string& value : values) {
        // A length above 1 means that something already follows the opening brace, so a comma is
        // due. The values a and b"c become {"a","b\"c"}.
        literal += literal.size() > 1 ? ",\"" : "\"";
        for (char c : value) {
            if (c == '"' || c == '\\') {
                literal += '\\';
            }
            literal += c;
        }
        literal += '"';
    }
    return literal + "}";
}

// NULL becomes nullopt and not 0, so a failure without a code does not fall into one group with
// code 0.
std::optional<int> OptionalInt(const PgResult& result, int row, int column) {
    if (result.IsNull(row, column)) {
        return std::nullopt;
    }
    return static_cast<int>(result.Int(row, column));
}

// The map's order carries over, oldest hour first. Callers also use the length of the list as the
// number of hours worked.
std::vector<HourFigures> Hours(const std::map<HourKey, HourCounts>& hours) {
    std::vector<HourFigures> figures;
    for (const auto& [key, counts] : hours) {
        HourFigures hour;
        std::tie(hour.year, hour.month, hour.day, hour.hour) = key;
        hour.attempts = counts.attempts;
        hour.succeeded = counts.succeeded;
        figures.push_back(hour);
    }
    return figures;
}

// One report over one open connection. The constructor already queries the server for the period's
// day files. Figures then runs the other queries and joins their rows in stations. Call Figures
// once per object: ReadCounts appends to the failure lists, so a second call would list the groups
// twice.
class DatabaseReport {
  public:
    // DayFiles runs inside the initializer of params and uses db and days, so both must be
    // initialized by then. The connection must outlive this object, which keeps a reference to it.
    DatabaseReport(PgConnection& db, const ReportOptions& options)
        : db(db),
          days{PgParam::Text(options.from), PgParam::Text(options.to)},
          params{PgParam::Text(ArrayLiteral(DayFiles())),
                 PgParam::Text(ArrayLiteral(options.stations)),
                 PgParam::Text(ArrayLiteral(options.ports)),
                 PgParam::Text(ArrayLiteral(options.lots)),
                 PgParam::Text(ArrayLiteral(options.products)),
                 PgParam::Text(ArrayLiteral(options.operators))} {}

    // The three reads at the top fill stations and totalMedian, and must come before the loop that
    // turns them into figures. Totals are built up from the stations on the way, apart from the
    // median. The checks that depend on Empty come last, when the counts are in.
    YieldFigures Figures() {
        ReadCounts();
        ReadMedians();
        ReadRuns();
        YieldFigures figures;
        std::map<HourKey, HourCounts> allHours;
        std::map<FailureKey, long long> allFailures;
        // The map's key order lists the stations by name and then by port.
        for (auto& [key, parts] : stations) {
            StationFigures station;
            std::tie(station.station, station.port) = key;
            for (auto& [number, channel] : parts.channels) {
                // The yield has to be set before push_back copies the channel. The station's
                // counts are the sums of its channels; no query row carries them.
                channel.yield = channel.counts.YieldFraction();
                station.counts.Add(channel.counts);
                station.channels.push_back(channel);
            }
            station.medianBurnMs = parts.medianBurnMs;
            station.hours = Hours(parts.hours);
            // The hours counted are those with an entry, not the span between first and last.
            // Entries for 8, 9 and 13 o'clock make 3 hours, so pauses do not lower the hourly
            // rate.
            SetStationRates(station, station.hours.size());
            std::sort(parts.failures.begin(), parts.failures.end(), FailureGroupBefore);
            station.failures = parts.failures;
            // The same hour at two stations falls into one entry. Two stations that both worked at
            // 8 and 9 give the totals 2 hours and not 4, with the counts of both added.
            for (const auto& [hour, counts] : parts.hours) {
                allHours[hour].attempts += counts.attempts;
                allHours[hour].succeeded += counts.succeeded;
            }
            for (const FailureGroup& group : parts.failures) {
                // Groups equal in step, code, status and reason become one for the totals: 3 at
                // one station and 2 at another make 5.
                allFailures[{group.step, group.code, group.status, group.reason}] += group.count;
            }
            figures.totals.counts.Add(station.counts);
            figures.stations.push_back(std::move(station));
        }
        // A median cannot be derived from the stations' medians, so the server sends one for the
        // whole selection. Burns of 1, 2, 9 and of 10 have the medians 2 and 10, but together 5.5.
        figures.totals.medianBurnMs = totalMedian;
        figures.totals.hours = Hours(allHours);
        SetStationRates(figures.totals, figures.totals.hours.size());
        // The map yields the groups in key order, so they are sorted afterwards with the same rule
        // as the stations' own groups.
        for (const auto& [key, count] : allFailures) {
            FailureGroup group;
            std::tie(group.step, group.code, group.status, group.reason) = key;
            group.count = count;
            figures.totals.failures.push_back(std::move(group));
        }
        std::sort(figures.totals.failures.begin(), figures.totals.failures.end(),
                  FailureGroupBefore);
        ReadJobGroups(figures);
        // Skipped rows and unread files are asked for by the days alone: the station, lot and
        // other filters do not narrow them.
        figures.skippedRows = db.Exec(report_sql::kSkippedRows, days).Int(0, 0);
        const PgResult unread = db.Exec(report_sql::kUnreadFiles, days);
        for (int r = 0; r < unread.Rows(); ++r) {
            figures.unreadable.push_back(
                std::string(unread.Text(r, 0)) +
                ": the collector could not read it: " + std::string(unread.Text(r, 1)));
        }
        if (figures.Empty()) {
            // What exists: the period's rows once more, whatever the selection, and the
            // collector's list of files.
            const PgResult met = db.Exec(report_sql::kStationsMet, {params[0]});
            for (int r = 0; r < met.Rows(); ++r) {
                figures.stationsMet.emplace_back(met.Text(r, 0), met.Text(r, 1));
            }
            const PgResult dayRows = db.Exec(report_sql::kDaysMet);
            for (int r = 0; r < dayRows.Rows(); ++r) {
                figures.daysMet.emplace_back(dayRows.Text(r, 0));
            }
        }
        return figures;
    }

  private:
    // Called while params is still being built, so it may use db and days but not params.
    std::vector<std::string> DayFiles() {
        const PgResult rows = db.Exec(report_sql::kDayFiles, days);
        std::vector<std::string> paths;
        for (int r = 0; r < rows.Rows(); ++r) {
            paths.emplace_back(rows.Text(r, 0));
        }
        return paths;
    }

    // The station of a row whose station and port are in columns first and first + 1.
    StationParts& Station(const PgResult& result, int row, int first = 1) {
        // The entry is made when the station is first met, whichever query names it. References
        // into a std::map stay valid while others are added, so callers may hold on to the result.
        return stations[{std::string(result.Text(row, first)),
                         std::string(result.Text(row, first + 1))}];
    }

    // One query returns three kinds of row, told apart by column 0: 1 is a channel, 2 an hour,
    // anything else a group of failures. Columns 11 and 12 are read for all three kinds, the
    // others only where the kind uses them.
    void ReadCounts() {
        const PgResult rows = db.Exec(report_sql::kCounts.c_str(), params);
        for (int r = 0; r < rows.Rows(); ++r) {
            StationParts& station = Station(rows, r);
            const long long attempts = rows.Int(r, 11);
            const long long succeeded = rows.Int(r, 12);
            switch (rows.Int(r, 0)) {
                case 1: {
                    ChannelFigures& channel = station.channels[static_cast<int>(rows.Int(r, 3))];
                    channel.channel = static_cast<int>(rows.Int(r, 3));
                    channel.counts.attempts = attempts;
                    channel.counts.succeeded = succeeded;
                    channel.counts.notConnected = rows.Int(r, 13);
                    channel.counts.interrupted = rows.Int(r, 14);
                    // Failed is what remains of the attempts: 100 attempts with 90 succeeded, 4
                    // not connected and 1 interrupted leave 5.
                    channel.counts.failed = attempts - succeeded - channel.counts.notConnected -
                                            channel.counts.interrupted;
                    break;
                }
                case 2: {
                    HourCounts& hour = station.hours[{
                        static_cast<int>(rows.Int(r, 4)), static_cast<int>(rows.Int(r, 5)),
                        static_cast<int>(rows.Int(r, 6)), static_cast<int>(rows.Int(r, 7))}];
                    hour.attempts = attempts;
                    hour.succeeded = succeeded;
                    break;
                }
                default: {
                    FailureGroup group;
                    // A step word that ParseStepWord does not know is put under LinkCheck, so the
                    // group and its count stay in the report.
                    group.step = ParseStepWord(rows.Text(r, 8)).value_or(JobStep::LinkCheck);
                    group.code = OptionalInt(rows, r, 9);
                    group.reason = rows.Text(r, 10);
                    group.status = OptionalInt(rows, r, 15);
                    // In a failure row the attempts column holds the size of the group.
                    group.count = attempts;
                    station.failures.push_back(std::move(group));
                    break;
                }
            }
        }
    }

    // Fills in medians beside the counts. A channel, station or total without a row here keeps an
    // empty median, which is different from 0.
    void ReadMedians() {
        const PgResult rows = db.Exec(report_sql::kMedians.c_str(), params);
        for (int r = 0; r < rows.Rows(); ++r) {
            // The mean of the two middle values, worked out as YieldTally does.
            const double median =
                (static_cast<double>(rows.Int(r, 4)) + static_cast<double>(rows.Int(r, 5))) / 2.0;
            // The kinds are numbered differently from ReadCounts: here 0 is a channel, 1 a station
            // and port, and the rest the whole selection. Middle values 40 and 41 give 40.5, as
            // both are converted before the division.
            switch (rows.Int(r, 0)) {
                case 0:
                    Station(rows, r).channels[static_cast<int>(rows.Int(r, 3))].medianBurnMs =
                        median;
                    break;
                case 1:
                    Station(rows, r).medianBurnMs = median;
                    break;
                default:
                    // Station must not be called for this row: it would add an entry under
                    // whatever the name columns hold.
                    totalMedian = median;
                    break;
            }
        }
    }

    // Lots and operators come from one query, and column 0 decides which list a row joins. It
    // takes the same params as the counts, so the same filters apply.
    void ReadJobGroups(YieldFigures& figures) {
        const auto names = [](std::string_view joined) {
            std::vector<std::string> list;
            // Names are joined by the byte 0x1f. "A\x1fB" gives A and B, and an empty text gives
            // an empty list. Without a further separator the whole rest is taken and removed,
            // which ends the loop.
            while (!joined.empty()) {
                const std::size_t end = joined.find('\x1f');
                list.emplace_back(joined.substr(0, end));
                joined.remove_prefix(end == std::string_view::npos ? joined.size() : end + 1);
            }
            return list;
        };
        const PgResult rows = db.Exec(report_sql::kJobGroups.c_str(), params);
        for (int r = 0; r < rows.Rows(); ++r) {
            JobGroupFigures group;
            group.name = rows.Text(r, 1);
            group.products = names(rows.Text(r, 2));
            group.stations = names(rows.Text(r, 3));
            group.firstEnded = rows.Text(r, 4);
            group.lastEnded = rows.Text(r, 5);
            group.counts.attempts = rows.Int(r, 6);
            group.counts.succeeded = rows.Int(r, 7);
            group.counts.notConnected = rows.Int(r, 8);
            group.counts.interrupted = rows.Int(r, 9);
            group.counts.failed = group.counts.attempts - group.counts.succeeded -
                                  group.counts.notConnected - group.counts.interrupted;
            group.yield = group.counts.YieldFraction();
            // With 0 hours the rate stays unset and there is no division by zero. 120 succeeded in
            // 8 hours give 15.
            if (const long long hours = rows.Int(r, 10); hours > 0) {
                group.devicesPerHour =
                    static_cast<double>(group.counts.succeeded) / static_cast<double>(hours);
            }
            (rows.Int(r, 0) == 1 ? figures.lots : figures.operators).push_back(std::move(group));
        }
        // Sorted here by std::string's byte order, so the result does not depend on the collation
        // of the server.
        const auto byName = [](const JobGroupFigures& a, const JobGroupFigures& b) {
            return a.name < b.name;
        };
        std::sort(figures.lots.begin(), figures.lots.end(), byName);
        std::sort(figures.operators.begin(), figures.operators.end(), byName);
    }

    // These rows have no kind column: station and port stand in columns 0 and 1, hence the 0
    // passed to Station. The runs go into the channel entries that ReadCounts fills too.
    void ReadRuns() {
        const PgResult rows = db.Exec(report_sql::kFailureRuns.c_str(), params);
        for (int r = 0; r < rows.Rows(); ++r) {
            ChannelFigures& channel =
                Station(rows, r, 0).channels[static_cast<int>(rows.Int(r, 2))];
            channel.longestFailureRun = rows.Int(r, 3);
            channel.currentFailureRun = rows.Int(r, 4);
        }
    }

    PgConnection& db;
    // Must stay declared before params: members are initialized in the order of declaration, and
    // the initializer of params reads days.
    const std::vector<PgParam> days;
    const std::vector<PgParam> params;
    std::map<StationKey, StationParts> stations;  // by station name, then port
    std::optional<double> totalMedian;
};

}  // namespace

// A caller tells success by figures being set. The exit code is given its failure value before the
// connection is made and is not reset afterwards, so it means something only when figures is
// empty.
DatabaseFigures FiguresFromDatabase(const ReportOptions& options) {
    DatabaseFigures result;
    // Text libpq cannot read is the command line's fault, said before any connection.
    if (const std::string error = ConnectionTextError(options.database); !error.empty()) {
        result.exitCode = kReportExitUsage;
        result.error = "--db: the connection text is not valid: " + error;
        return result;
    }
    result.exitCode = kReportExitNoFolder;
    try {
        PgConnection db(options.database, kConnectTimeoutS, "orvalen-report");
        db.Exec(report_sql::kBegin);
        // PostgreSQL writes a true boolean as "t". This is asked before the version, because
        // reading a version from tables that do not exist would be an error of the server's.
        if (db.Exec(report_sql::kHasSchema).Text(0, 0) != "t") {
            result.error =
                "the database holds no tables of orvalen-collect (its owner makes them with "
                "orvalen-collect --init-db URL)";
            return result;
        }
        const auto version = db.Exec(report_sql::kSchemaVersion).Int(0, 0);
        // The versions must be equal. Older tables get the hint to upgrade them, newer ones the
        // hint to use a newer report program.
        if (version != collect_sql::kSchemaVersion) {
            result.error = "the database's tables are of version " + std::to_string(version) +
                           ", this program reads version " +
                           std::to_string(collect_sql::kSchemaVersion) +
                           (version < collect_sql::kSchemaVersion
                                ? " (orvalen-collect --init-db URL upgrades them)"
                                : " (a newer orvalen-report reads them)");
            return result;
        }
        // Assigned only once the whole report is read: a PgError halfway through leaves figures
        // empty, and the caller sees a failure and not a partial report.
        result.figures = DatabaseReport(db, options).Figures();
        // The source is shown in the page's header, so the secrets in the connection text are
        // masked first.
        result.source = MaskSecrets(options.database, ConnectionSecrets(options.database));
        db.Exec("COMMIT");
    } catch (const PgError& error) {
        result.error = std::string("the database: ") + error.what();
    }
    return result;
}
