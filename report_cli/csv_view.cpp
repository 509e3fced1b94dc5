// --csv: the report's tables for a spreadsheet, written like the record (byte-order
// mark, CRLF, the record's quoting): the channels of every station, then the lots and
// the operators when the rows carry a job, each under its own header row and after an
// empty row (rows without a job give the channels' table alone, as before the job
// columns). Yields as fractions, empty where there is none.
#include <charconv>

#include "records/csv.h"
#include "report_cli/report_views.h"

std::string NumberText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

namespace {

std::string OptionalNumber(const std::optional<double>& value) {
    return value ? NumberText(*value) : std::string();
}

// A group's products or stations in one field, one per line (a spreadsheet shows them
// stacked in the cell): the writers keep both to one line, so the list splits back whole.
std::string Lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : "\n") + name;
    }
    return text;
}

void AppendGroups(std::string& out, const std::vector<JobGroupFigures>& groups, const char* name) {
    if (groups.empty()) {
        return;
    }
    out += "\r\n";
    out +=
        CsvRow({name, "products", "stations", "first_ended", "last_ended", "attempts", "succeeded",
                "failed", "not_connected", "interrupted", "yield", "devices_per_hour"});
    for (const JobGroupFigures& g : groups) {
        out += CsvRow({g.name, Lines(g.products), Lines(g.stations), g.firstEnded, g.lastEnded,
                       std::to_string(g.counts.attempts), std::to_string(g.counts.succeeded),
                       std::to_string(g.counts.failed), std::to_string(g.counts.notConnected),
                       std::to_string(g.counts.interrupted), OptionalNumber(g.yield),
                       OptionalNumber(g.devicesPerHour)});
    }
}

}  // namespace

std::string ReportCsv(const YieldFigures& figures) {
    std::string out = "\xEF\xBB\xBF";
    out += CsvRow({"station", "port", "channel", "attempts", "succeeded", "failed", "not_connected",
                   "interrupted", "yield", "median_burn_ms", "longest_failure_run",
                   "current_failure_run"});
    for (const StationFigures& s : figures.stations) {
        for (const ChannelFigures& c : s.channels) {
            out += CsvRow({s.station, s.port, std::to_string(c.channel),
                           std::to_string(c.counts.attempts), std::to_string(c.counts.succeeded),
                           std::to_string(c.counts.failed), std::to_string(c.counts.notConnected),
                           std::to_string(c.counts.interrupted), OptionalNumber(c.yield),
                           OptionalNumber(c.medianBurnMs), std::to_string(c.longestFailureRun),
                           std::to_string(c.currentFailureRun)});
        }
    }
    AppendGroups(out, figures.lots, "lot");
    AppendGroups(out, figures.operators, "operator");
    return out;
}
