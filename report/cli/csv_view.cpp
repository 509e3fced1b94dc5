// --csv: the per-channel table for a spreadsheet, written like the record (byte-order
// mark, CRLF, the record's quoting); yields as fractions, empty where there is none.
#include <charconv>

#include "records/csv.h"
#include "report/cli/report_views.h"

// std::to_chars without a precision gives the shortest text that round-trips and ignores the
// locale, so the decimal separator stays a point. It writes no terminating zero, hence the string
// built from the range. 32 bytes hold the shortest form of any double.
std::string NumberText(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : std::string();
}

namespace {

// An empty field keeps "no figure" apart from a real 0, which is written as "0".
std::string Optional(const std::optional<double>& value) {
    return value ? NumberText(*value) : std::string();
}

}  // namespace

std::string ReportCsv(const YieldFigures& figures) {
    std::string out = "\xEF\xBB\xBF";
    out += CsvRow({"station", "port", "channel", "attempts", "succeeded", "failed", "not_connected",
                   "interrupted", "yield", "median_burn_ms", "longest_failure_run",
                   "current_failure_run"});
    // One row per channel in the order of the figures; a station without channels adds none.
    for (const StationFigures& s : figures.stations) {
        for (const ChannelFigures& c : s.channels) {
            out += CsvRow({s.station, s.port, std::to_string(c.channel),
                           std::to_string(c.counts.attempts), std::to_string(c.counts.succeeded),
                           std::to_string(c.counts.failed), std::to_string(c.counts.notConnected),
                           std::to_string(c.counts.interrupted), Optional(c.yield),
                           Optional(c.medianBurnMs), std::to_string(c.longestFailureRun),
                           std::to_string(c.currentFailureRun)});
        }
    }
    return out;
}
