// The report for a person: a summary per station and port, its channels in a table with
// the weak channels marked, the top failure reasons, then the totals. Colours only on
// a terminal; the same words and columns otherwise.
#include <cstdio>

#include "channels/display_width.h"
#include "report/html/report_texts.h"
#include "report_cli/report_views.h"

namespace {

// The colour sequences are put around finished lines, not into cells, so column widths are
// measured on the visible text alone.
constexpr const char* kOrange = "\x1b[38;5;208m";
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kReset = "\x1b[0m";

// Rounds to the given number of decimals; a text longer than the buffer is cut at 47 characters.
std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The value is a fraction: 0.9876 gives "98.8%". A missing value gives "-", which keeps it apart
// from a real "0.0%".
std::string Percent(const std::optional<double>& value) {
    return value ? Fixed(*value * 100, 1) + "%" : "-";
}

// Takes milliseconds and shows seconds: 12340 gives "12.3".
std::string Seconds(const std::optional<double>& ms) {
    return ms ? Fixed(*ms / 1000, 1) : "-";
}

std::string Rate(const std::optional<double>& value) {
    return value ? Fixed(*value, 1) : "-";
}

// The header, leftAligned and every row must have the same number of cells, because Render indexes
// them by the same column without checking. Likewise marked needs one entry per row, read only
// when colour is on, so a missing entry would go unnoticed in plain output.
struct Table {
    std::vector<std::string> header;
    std::vector<bool> leftAligned;
    std::vector<std::vector<std::string>> rows;
    std::vector<bool> marked;  // rows drawn in orange on a terminal

    // Works in two passes: first the width of each column over the header and all rows, then the
    // lines padded to those widths.
    std::string Render(const std::string& indent, bool colour) const {
        std::vector<std::size_t> widths(header.size());
        for (std::size_t c = 0; c < header.size(); ++c) {
            widths[c] = DisplayWidth(header[c]);
            for (const auto& row : rows) {
                // Measured in display columns, not bytes, since a UTF-8 character can take several
                // bytes and would push the columns out of line.
                widths[c] = std::max(widths[c], DisplayWidth(row[c]));
            }
        }
        const auto line = [&](const std::vector<std::string>& cells) {
            std::string out = indent;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                // The subtraction is unsigned and would wrap to a huge length if a cell were wider
                // than its column; the widths taken above over these same cells rule that out.
                const std::string pad(widths[c] - DisplayWidth(cells[c]), ' ');
                out += c > 0 ? "  " : "";
                out += leftAligned[c] ? cells[c] + pad : pad + cells[c];
            }
            // A left-aligned last column leaves padding at the end, as does the empty mark of a
            // channel that is not weak.
            while (!out.empty() && out.back() == ' ') {
                out.pop_back();
            }
            return out + "\n";
        };
        std::string out = colour ? kBold + line(header) + kReset : line(header);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            out += colour && marked[r] ? kOrange + line(rows[r]) + kReset : line(rows[r]);
        }
        return out;
    }
};

// Also serves the totals, which have the same type as a station's figures.
std::string Summary(const StationFigures& s, const ReportTexts& t) {
    return std::string("  ") + t.attempts + " " + std::to_string(s.counts.attempts) + "  " +
           t.succeeded + " " + std::to_string(s.counts.succeeded) + "  " + t.failed + " " +
           std::to_string(s.counts.failed) + "  " + t.notConnected + " " +
           std::to_string(s.counts.notConnected) + "  " + t.interrupted + " " +
           std::to_string(s.counts.interrupted) + "\n  " + t.yield + " " + Percent(s.yield) + "  " +
           t.devicesPerHour + " " + Rate(s.devicesPerHour) + "  " + t.medianBurn + " " +
           Seconds(s.medianBurnMs) + "\n";
}

// Returns an empty text when there is nothing to list, so callers append the result
// unconditionally. Testing top <= 0 here also keeps a negative number from becoming a huge one in
// the cast to size_t below.
std::string Failures(const StationFigures& s, const ReportTexts& t, int top, bool colour) {
    if (s.failures.empty() || top <= 0) {
        return {};
    }
    Table table;
    table.header = {t.count, t.step, t.code, t.status, t.reason};
    table.leftAligned = {false, true, false, false, true};
    // Takes the first groups in the order they come; nothing is sorted here, so which reasons
    // count as top is settled by the figures.
    for (const FailureGroup& f : s.failures) {
        if (table.rows.size() == static_cast<std::size_t>(top)) {
            break;
        }
        // Works on a copy: a line break inside a reason would split the table row. Each CR and LF
        // becomes a space of its own, so "a\r\nb" keeps two spaces between the letters.
        std::string reason = f.reason;
        for (char& c : reason) {
            c = (c == '\r' || c == '\n') ? ' ' : c;
        }
        // A code or status that is absent shows as "-", since 0 would read as a reported value.
        table.rows.push_back({std::to_string(f.count), StepWord(f.step),
                              f.code ? std::to_string(*f.code) : "-",
                              f.status ? std::to_string(*f.status) : "-", reason});
        table.marked.push_back(false);
    }
    return std::string("\n  ") + t.failures + "\n" + table.Render("    ", colour);
}

// The lots or operators table: one row per lot (operator), with its products, stations,
// first and last end, counts, yield and devices per hour.
std::string Groups(const std::vector<JobGroupFigures>& groups, const char* title,
                   const ReportTexts& t, bool colour) {
    if (groups.empty()) {
        return {};
    }
    // Separates only from the second name on: "A" and "B" give "A, B", and an empty list gives an
    // empty cell.
    const auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : ", ") + name;
        }
        return text;
    };
    Table table;
    table.header = {title,          t.products,    t.stations,  t.firstEnded,
                    t.lastEnded,    t.attempts,    t.succeeded, t.failed,
                    t.notConnected, t.interrupted, t.yield,     t.devicesPerHour};
    // Five text columns, then seven numeric ones, in the order of the header above; a new column
    // needs its place in the header, here and in each row.
    table.leftAligned = {true,  true,  true,  true,  true,  false,
                         false, false, false, false, false, false};
    for (const JobGroupFigures& g : groups) {
        // Keeps "-" unless there is a rate; the format matches Rate, so both show the same figure
        // alike.
        char perHour[32] = "-";
        if (g.devicesPerHour) {
            std::snprintf(perHour, sizeof perHour, "%.1f", *g.devicesPerHour);
        }
        table.rows.push_back({g.name, joined(g.products), joined(g.stations), g.firstEnded,
                              g.lastEnded, std::to_string(g.counts.attempts),
                              std::to_string(g.counts.succeeded), std::to_string(g.counts.failed),
                              std::to_string(g.counts.notConnected),
                              std::to_string(g.counts.interrupted), Percent(g.yield), perHour});
        table.marked.push_back(false);
    }
    // The title serves twice, as the heading and as the name of the first column.
    return std::string("\n") + title + "\n" + table.Render("  ", colour);
}

}  // namespace

// Builds the whole report as one string and prints nothing itself. Colour changes only the escape
// sequences added around lines, never the words or the column widths.
std::string ReportText(const YieldFigures& figures, const ReportPeriod& period,
                       const TextStyle& style, const YieldScope& selection) {
    const ReportTexts& t = ReportTextsOf(style.language);
    // A period of a single day shows one date; a longer one shows "from .. to".
    std::string out = (style.colour ? std::string(kBold) : "") + ReportTitle(t, selection) +
                      (style.colour ? kReset : "") + "  " + period.from +
                      (period.to != period.from ? " .. " + period.to : "") + "\n";
    // No early return: the totals are still written below for an empty selection.
    if (figures.stations.empty()) {
        out += std::string("\n") + t.noRows + "\n";
    }
    // Gathered over all stations, so that the legend appears once, after the last of them.
    bool anyWeak = false;
    for (const StationFigures& s : figures.stations) {
        out += std::string("\n") + t.station + " " + s.station + "  " + t.port + " " +
               (s.port.empty() ? t.noPort : s.port) + "\n";
        out += Summary(s, t);
        Table table;
        // The last column has no heading; it holds the word that marks a weak channel.
        table.header = {t.channel,      t.attempts,    t.succeeded, t.failed,
                        t.notConnected, t.interrupted, t.yield,     t.medianBurn,
                        t.longestRun,   t.currentRun,  ""};
        table.leftAligned = {false, false, false, false, false, false,
                             false, false, false, false, true};
        for (const ChannelFigures& c : s.channels) {
            // Judged together with the station's figures, not by the channel alone. The result
            // sets both the word in the last column and the orange row, so the mark survives
            // without colour.
            const bool weak = IsWeakChannel(c, s);
            anyWeak = anyWeak || weak;
            table.rows.push_back(
                {std::to_string(c.channel), std::to_string(c.counts.attempts),
                 std::to_string(c.counts.succeeded), std::to_string(c.counts.failed),
                 std::to_string(c.counts.notConnected), std::to_string(c.counts.interrupted),
                 Percent(c.yield), Seconds(c.medianBurnMs), std::to_string(c.longestFailureRun),
                 std::to_string(c.currentFailureRun), weak ? t.weak : ""});
            table.marked.push_back(weak);
        }
        out += '\n';
        out += table.Render("  ", style.colour);
        out += Failures(s, t, style.top, style.colour);
    }
    if (anyWeak) {
        out += std::string("\n") + t.weakLegend + "\n";
    }
    out += Groups(figures.lots, t.lot, t, style.colour);
    out += Groups(figures.operators, t.operatorWord, t, style.colour);
    // The totals repeat a station's summary and failure list over the whole selection; top limits
    // each list separately.
    out += std::string("\n") + t.totals + " (" + TotalsScope(t, selection) + ")\n";
    out += Summary(figures.totals, t);
    out += Failures(figures.totals, t, style.top, style.colour);
    // Mentioned only when rows were skipped, so a reader knows that the figures leave some out.
    if (figures.skippedRows > 0) {
        out += '\n';
        out += std::to_string(figures.skippedRows) + " " + t.skippedRows + "\n";
    }
    return out;
}
