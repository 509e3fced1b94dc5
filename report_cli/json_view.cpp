// --json: one document, keys as in docs/report-json.md; null where a figure has no data.
#include <nlohmann/json.hpp>
#include <set>

#include "report_cli/report_views.h"

namespace {

using nlohmann::ordered_json;

// The key stays in the document with null as its value, so a reader can tell "no data" from 0 and
// need not test for a missing key.
ordered_json Optional(const std::optional<double>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// Writes into an object the caller has started. ordered_json keeps the order of insertion, so
// where this is called decides where the five counts stand among the other keys.
void PutCounts(ordered_json& out, const OutcomeCounts& counts) {
    out["attempts"] = counts.attempts;
    out["succeeded"] = counts.succeeded;
    out["failed"] = counts.failed;
    out["not_connected"] = counts.notConnected;
    out["interrupted"] = counts.interrupted;
}

// Serves a station and the totals alike. With withChannels false, the keys station, port and
// channels are left out altogether, because the totals have no such values.
ordered_json StationJson(const StationFigures& s, bool withChannels) {
    ordered_json out = ordered_json::object();
    if (withChannels) {
        out["station"] = s.station;
        out["port"] = s.port;
    }
    PutCounts(out, s.counts);
    out["yield"] = Optional(s.yield);
    out["devices_per_hour"] = Optional(s.devicesPerHour);
    out["median_burn_ms"] = Optional(s.medianBurnMs);
    if (withChannels) {
        ordered_json channels = ordered_json::array();
        for (const ChannelFigures& c : s.channels) {
            ordered_json channel = ordered_json::object();
            channel["channel"] = c.channel;
            PutCounts(channel, c.counts);
            channel["yield"] = Optional(c.yield);
            channel["median_burn_ms"] = Optional(c.medianBurnMs);
            channel["longest_failure_run"] = c.longestFailureRun;
            channel["current_failure_run"] = c.currentFailureRun;
            channel["weak"] = IsWeakChannel(c, s);
            channels.push_back(std::move(channel));
        }
        out["channels"] = std::move(channels);
    }
    ordered_json failures = ordered_json::array();
    // All groups are written: the limit of --top does not reach this function.
    for (const FailureGroup& f : s.failures) {
        // nlohmann's library makes an object of a braced list whose elements are all pairs
        // beginning with a string. An element of another form would turn the whole into an array.
        failures.push_back({{"step", StepWord(f.step)},
                            {"code", f.code ? ordered_json(*f.code) : ordered_json(nullptr)},
                            {"status", f.status ? ordered_json(*f.status) : ordered_json(nullptr)},
                            {"reason", f.reason},
                            {"count", f.count}});
    }
    out["failures"] = std::move(failures);
    ordered_json hours = ordered_json::array();
    for (const HourFigures& h : s.hours) {
        hours.push_back({{"hour", h.Key()}, {"attempts", h.attempts}, {"succeeded", h.succeeded}});
    }
    out["hours"] = std::move(hours);
    return out;
}

// The name parameter is the key under which the group's own name goes, "lot" or "operator"; the
// other keys are the same for both lists.
ordered_json GroupsJson(const std::vector<JobGroupFigures>& groups, const char* name) {
    ordered_json out = ordered_json::array();
    for (const JobGroupFigures& g : groups) {
        ordered_json group = ordered_json::object();
        group[name] = g.name;
        group["products"] = g.products;
        group["stations"] = g.stations;
        group["first_ended"] = g.firstEnded;
        group["last_ended"] = g.lastEnded;
        PutCounts(group, g.counts);
        group["yield"] = Optional(g.yield);
        group["devices_per_hour"] = Optional(g.devicesPerHour);
        out.push_back(std::move(group));
    }
    return out;
}

}  // namespace

// Builds the whole document in memory and returns it with a final line break. A null sockets
// pointer means the table was not asked for, and the key "sockets" is then absent.
std::string ReportJson(const YieldFigures& figures, const ReportPeriod& period,
                       const SocketTable* sockets) {
    ordered_json doc = ordered_json::object();
    doc["from"] = period.from;
    doc["to"] = period.to;
    doc["totals"] = StationJson(figures.totals, false);
    ordered_json stations = ordered_json::array();
    for (const StationFigures& s : figures.stations) {
        stations.push_back(StationJson(s, true));
    }
    doc["stations"] = std::move(stations);
    doc["lots"] = GroupsJson(figures.lots, "lot");
    doc["operators"] = GroupsJson(figures.operators, "operator");
    doc["skipped_rows"] = figures.skippedRows;
    doc["unreadable_files"] = figures.unreadable;
    // The key empty_selection exists only in an empty report, so its presence alone tells a reader
    // that no row matched.
    if (figures.Empty()) {
        // What exists, in full: the stations and ports of the period's rows, every day.
        std::set<std::string> stations;
        std::set<std::string> ports;
        for (const auto& [station, port] : figures.stationsMet) {
            // In this block stations is a set that hides the array of the same name, which was
            // already moved into the document. The sets drop repeated names and become sorted JSON
            // arrays.
            stations.insert(station);
            ports.insert(port);
        }
        doc["empty_selection"] = {
            {"stations", stations}, {"ports", ports}, {"days", figures.daysMet}};
    }
    if (sockets) {
        // Starts as an array, so a table that was asked for but has no lines gives [] and not
        // null.
        ordered_json lines = ordered_json::array();
        for (const SocketLine& line : sockets->lines) {
            lines.push_back(
                {{"station", line.station},
                 {"port", line.port},
                 {"channel", line.channel},
                 {"insertions", line.insertions},
                 {"replaced", line.replaced ? ordered_json(*line.replaced) : ordered_json(nullptr)},
                 {"life", line.life ? ordered_json(*line.life) : ordered_json(nullptr)},
                 {"near_life", line.NearLife()}});
        }
        // The sockets come last, after the optional empty_selection, and do not depend on whether
        // the selection held rows.
        doc["sockets"] = std::move(lines);
    }
    // Invalid UTF-8 in a station name or reason is replaced, not a reason to fail.
    return doc.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}
