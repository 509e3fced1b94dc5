// The HTML page of the figures, self-contained, to send or print: a title naming the
// selection, a header of when and from what it was made, a warning of what could not be
// read, the summary, yield per channel and station as a heat map, devices per hour
// through the days, the failure Pareto, the channel tables and the lots and operators
// tables. Styles and SVG charts are inline; the page's own security policy forbids
// loading anything from outside, so it opens the same from a share or a mail.
#include <algorithm>
#include <cstdio>

#include "records/local_time.h"
#include "report/html/html_view.h"
#include "report/html/report_texts.h"

namespace {

// Makes text fit for element content and for quoted attribute values. Working character by
// character means the "&" of an entity just written is not escaped again. Bytes of multi-byte
// UTF-8 characters match no case and pass unchanged. Escape a text once only: a second pass would
// show the entities themselves.
std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// snprintf bounds the text to 47 characters plus the terminator, so a huge value is cut, not
// written past the buffer.
std::string Fixed(double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Takes a fraction, not a percentage: 0.987 becomes "98.7%". The dash says that there is no
// figure, which differs from "0.0%".
std::string Percent(const std::optional<double>& value) {
    return value ? Fixed(*value * 100, 1) + "%" : "–";
}

std::string Rate(const std::optional<double>& value) {
    return value ? Fixed(*value, 1) : "–";
}

// Takes milliseconds and shows seconds with one decimal: 1500 becomes "1.5".
std::string Seconds(const std::optional<double>& ms) {
    return ms ? Fixed(*ms / 1000, 1) : "–";
}

// Red at 50% and below, through yellow, to green at 100%.
std::string YieldColour(double yield) {
    // The hue runs from 0 (red) to 120 (green). A yield of 0.75 gives share 0.5 and hue 60,
    // yellow; 0.9 gives share 0.8 and hue 96. The clamp keeps yields below 0.5 at red.
    const double share = std::clamp((yield - 0.5) / 0.5, 0.0, 1.0);
    return "hsl(" + Fixed(share * 120, 0) + ",65%,42%)";
}

// The class names here must match those written by the functions below: "weak" for rows of
// Channels and Sockets, "total" for the last row of Summary, "text" for left-aligned cells. The
// print-color-adjust rules keep the backgrounds on paper, where browsers may otherwise drop them
// and the heat map would lose its meaning.
const char kStyle[] = R"(
body{font-family:"Segoe UI","Microsoft YaHei","PingFang SC","Noto Sans CJK SC","WenQuanYi Micro Hei",sans-serif;margin:24px;color:#222;background:#fff}
h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px;border-bottom:1px solid #ccc;padding-bottom:3px}
h3{font-size:15px;margin:18px 0 6px}
dl.about{display:grid;grid-template-columns:max-content auto;gap:2px 12px;color:#444;font-size:13px;margin:0 0 16px}
dl.about dt{font-weight:600}dl.about dd{margin:0;overflow-wrap:anywhere}
.warning{border:2px solid #d35400;background:#fff3e0;color:#7a2e00;padding:6px 12px;margin:0 0 16px}
.warning ul{margin:4px 0;padding-left:20px}.warning li{overflow-wrap:anywhere}
table{border-collapse:collapse;font-size:13px;margin-bottom:8px}
th,td{border:1px solid #d0d0d0;padding:3px 8px;text-align:right}
th{background:#f2f2f2}td.text,th.text{text-align:left}
tr.weak td{background:#ffe7cc;color:#8a3b00;font-weight:600}
tr.total td{font-weight:600;border-top:2px solid #888}
.legend{color:#555;font-size:12px}svg{display:block;margin:6px 0}
svg text{font-family:inherit}footer{margin-top:32px;color:#888;font-size:11px}
@page{size:A4 landscape;margin:12mm}
@media print{body{margin:0;font-size:11px}section{break-inside:avoid}h2{break-after:avoid}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}
)";

// Writes five cells in the order attempts, succeeded, failed, not connected, interrupted. The
// headers in Summary, Channels and Groups list the same five in that order, so a change here must
// be made in all three.
void CountCells(std::string& out, const OutcomeCounts& c) {
    out += "<td>" + std::to_string(c.attempts) + "</td><td>" + std::to_string(c.succeeded) +
           "</td><td>" + std::to_string(c.failed) + "</td><td>" + std::to_string(c.notConnected) +
           "</td><td>" + std::to_string(c.interrupted) + "</td>";
}

// The result is already escaped and goes straight into the markup; callers must not escape it
// again.
std::string StationName(const StationFigures& s, const ReportTexts& t) {
    return Escape(s.station) + " · " + Escape(s.port.empty() ? t.noPort : s.port);
}

void Summary(std::string& out, const YieldFigures& figures, const ReportTexts& t,
             const YieldScope& selection) {
    out += "<section><table><tr><th class=text>" + std::string(t.station) + "</th><th class=text>" +
           t.port + "</th><th>" + t.attempts + "</th><th>" + t.succeeded + "</th><th>" + t.failed +
           "</th><th>" + t.notConnected + "</th><th>" + t.interrupted + "</th><th>" + t.yield +
           "</th><th>" + t.devicesPerHour + "</th><th>" + t.medianBurn + "</th></tr>\n";
    // Shared by the station rows and the totals row, so both have the same columns. station and
    // port must arrive ready for markup, and cls is either empty or starts with a space, because
    // it is placed directly after "<tr".
    const auto row = [&](const StationFigures& s, const std::string& station,
                         const std::string& port, const char* cls) {
        out += std::string("<tr") + cls + "><td class=text>" + station + "</td><td class=text>" +
               port + "</td>";
        CountCells(out, s.counts);
        out += "<td>" + Percent(s.yield) + "</td><td>" + Rate(s.devicesPerHour) + "</td><td>" +
               Seconds(s.medianBurnMs) + "</td></tr>\n";
    };
    for (const StationFigures& s : figures.stations) {
        row(s, Escape(s.station), Escape(s.port.empty() ? t.noPort : s.port), "");
    }
    // The totals come from the figures and are not added up here. The port column of this row
    // holds the scope of the selection instead of a port.
    row(figures.totals, t.totals, Escape(TotalsScope(t, selection)), " class=total id=totals");
    out += "</table></section>\n";
}

void HeatMap(std::string& out, const YieldFigures& figures, const ReportTexts& t) {
    // The highest channel number of any station sets the number of columns, so a channel stands in
    // the same column in every row. A station with fewer channels leaves the rest of its row
    // blank.
    int channels = 0;
    for (const StationFigures& s : figures.stations) {
        for (const ChannelFigures& c : s.channels) {
            channels = std::max(channels, c.channel);
        }
    }
    if (channels == 0) {
        return;
    }
    const int label = 190;
    const int cellW = 34;
    const int cellH = 24;
    const int top = 22;
    // With 8 channels and 3 stations the chart is 190 + 8 * 34 + 10 = 472 wide and 22 + 3 * 24 +
    // 30 = 124 high. The last 30 units hold the legend line.
    const int width = label + channels * cellW + 10;
    const int height = top + static_cast<int>(figures.stations.size()) * cellH + 30;
    out += "<section><h2>" + std::string(t.heatMap) +
           "</h2>\n<svg id=heatmap width=" + std::to_string(width) +
           " height=" + std::to_string(height) + " viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" role=img>\n";
    // Channel numbers count from 1, so channel 1 is centred at 190 + 17 = 207.
    for (int ch = 1; ch <= channels; ++ch) {
        out += "<text x=" + std::to_string(label + (ch - 1) * cellW + cellW / 2) + " y=15 " +
               "font-size=11 text-anchor=middle>" + std::to_string(ch) + "</text>";
    }
    out += "\n";
    int y = top;
    for (const StationFigures& s : figures.stations) {
        out += "<text x=" + std::to_string(label - 6) + " y=" + std::to_string(y + 16) +
               " font-size=12 text-anchor=end>" + StationName(s, t) + "</text>";
        for (const ChannelFigures& c : s.channels) {
            // The place follows from the channel number, not from the position in the list:
            // channel 3 starts at 190 + 2 * 34 = 258 even if channel 2 is absent.
            const int x = label + (c.channel - 1) * cellW;
            // Channels asks the same IsWeakChannel, so a cell outlined here is also a marked row
            // in the station's table.
            const bool weak = IsWeakChannel(c, s);
            // Grey stands for a channel without a yield, which would otherwise look like a channel
            // that failed every time.
            const std::string fill = c.yield ? YieldColour(*c.yield) : "#e4e4e4";
            // The rectangle is one unit smaller than its cell on each side, which leaves a gap
            // between neighbours and room for the weak outline. Its title, shown as a tooltip,
            // gives the exact yield and the two counts behind it; the denominator is
            // CountedInYield(), not the attempts.
            out += "<rect x=" + std::to_string(x + 1) + " y=" + std::to_string(y + 1) +
                   " width=" + std::to_string(cellW - 2) + " height=" + std::to_string(cellH - 2) +
                   " fill=\"" + fill + "\"" +
                   (weak ? " stroke=\"#ff8c00\" stroke-width=3 class=weak" : "") + "><title>" +
                   StationName(s, t) + " · " + t.channel + " " + std::to_string(c.channel) + ": " +
                   Percent(c.yield) + " (" + std::to_string(c.counts.succeeded) + "/" +
                   std::to_string(c.counts.CountedInYield()) + ")</title></rect>";
            // A cell without a yield gets no number; the others show whole percent, since a cell
            // is only 34 units wide.
            if (c.yield) {
                out += "<text x=" + std::to_string(x + cellW / 2) + " y=" + std::to_string(y + 16) +
                       " font-size=10 fill=#fff text-anchor=middle>" + Fixed(*c.yield * 100, 0) +
                       "</text>";
            }
        }
        out += "\n";
        y += cellH;
    }
    out += "<text x=" + std::to_string(label) + " y=" + std::to_string(y + 18) +
           " font-size=11 fill=#555>" + Escape(t.weakLegend) + "</text>\n</svg></section>\n";
}

void Throughput(std::string& out, const StationFigures& totals, const ReportTexts& t) {
    if (totals.hours.empty()) {
        return;
    }
    // Numbers the hours continuously across days, months and years, so subtracting two of them
    // gives the real distance: 22:00 to 01:00 on the next day is 3.
    const auto hourNumber = [](const HourFigures& h) {
        return DaysFromCivil(h.year, h.month, h.day) * 24 + h.hour;
    };
    // Taking the ends of the list as the time range requires the hours to be in ascending order;
    // an hour outside it would be drawn outside the plot.
    const long long first = hourNumber(totals.hours.front());
    const long long last = hourNumber(totals.hours.back());
    // Both ends count, so a single hour gives span 1 and the division for barW has no zero. From
    // 22:00 to 01:00 the span is 4 and each hour is 900 / 4 = 225 wide.
    const long long span = last - first + 1;
    // Starts at 1 because the bar heights are divided by it, and there may be hours in which
    // nothing succeeded.
    long long most = 1;
    for (const HourFigures& h : totals.hours) {
        most = std::max(most, h.succeeded);
    }
    const double left = 50;
    const double plotW = 900;
    const double plotH = 180;
    const double top = 10;
    const double barW = plotW / static_cast<double>(span);
    const int width = static_cast<int>(left + plotW + 20);
    const int height = static_cast<int>(top + plotH + 40);
    out += "<section><h2>" + std::string(t.throughput) +
           "</h2>\n<svg id=throughput width=" + std::to_string(width) +
           " height=" + std::to_string(height) + " viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" role=img>\n";
    // Five lines from 0 up to the highest count; y grows downwards in SVG, so g = 0 is the base
    // line. With most = 100 the labels are 0, 25, 50, 75 and 100.
    for (int g = 0; g <= 4; ++g) {
        const double y = top + plotH - plotH * g / 4;
        out += "<line x1=" + Fixed(left, 0) + " x2=" + Fixed(left + plotW, 0) +
               " y1=" + Fixed(y, 1) + " y2=" + Fixed(y, 1) + " stroke=#e0e0e0 />" +
               "<text x=" + Fixed(left - 6, 0) + " y=" + Fixed(y + 4, 1) +
               " font-size=10 text-anchor=end>" + Fixed(static_cast<double>(most) * g / 4, 0) +
               "</text>";
    }
    out += "\n";
    for (const HourFigures& h : totals.hours) {
        // Hours missing from the list have no bar but keep their space, so a pause shows as a gap.
        const double x = left + barW * static_cast<double>(hourNumber(h) - first);
        const double barH = plotH * static_cast<double>(h.succeeded) / static_cast<double>(most);
        // A bar takes the middle 80% of its hour. The minimum of 0.5 applies once the span exceeds
        // 1440 hours (60 days), where 80% of an hour's width would become too thin to see.
        out += "<rect x=" + Fixed(x + barW * 0.1, 2) + " y=" + Fixed(top + plotH - barH, 2) +
               " width=" + Fixed(std::max(barW * 0.8, 0.5), 2) + " height=" + Fixed(barH, 2) +
               " fill=#3a7bd5><title>" + h.Key() + ": " + std::to_string(h.succeeded) + " / " +
               std::to_string(h.attempts) + "</title></rect>";
    }
    out += "\n";
    // A label at each day's start (every 7th day over a long span).
    const long long days = (last / 24) - (first / 24) + 1;
    const long long every = days > 31 ? 7 : 1;
    for (long long day = first / 24; day <= last / 24; day += every) {
        // The first day may begin before the plot does; std::max then puts its label at the left
        // edge instead of left of it.
        const double x = left + barW * static_cast<double>(std::max(day * 24, first) - first);
        int year = 0;
        int month = 0;
        int date = 0;
        // The date is copied from an hour of that day, which saves converting the day number back.
        // A day without hours keeps year 0 and gets no label.
        for (const HourFigures& h : totals.hours) {
            if (hourNumber(h) / 24 == day) {
                year = h.year;
                month = h.month;
                date = h.day;
                break;
            }
        }
        if (year == 0) {
            continue;
        }
        char label[16];
        std::snprintf(label, sizeof label, "%02d-%02d", month, date);
        out += "<line x1=" + Fixed(x, 1) + " x2=" + Fixed(x, 1) + " y1=" + Fixed(top + plotH, 0) +
               " y2=" + Fixed(top + plotH + 5, 0) + " stroke=#888 /><text x=" + Fixed(x + 2, 1) +
               " y=" + Fixed(top + plotH + 17, 0) + " font-size=10>" + label + "</text>";
    }
    out += "\n<text x=" + Fixed(left, 0) + " y=" + std::to_string(height - 4) +
           " font-size=11 fill=#555>" + t.hour + " · " + t.succeeded + " · " + t.devicesPerHour +
           " " + Rate(totals.devicesPerHour) + "</text>\n</svg></section>\n";
}

// Characters of a Pareto bar's label (its title holds the whole).
constexpr std::size_t kLabelChars = 28;

// text cut to at most chars characters (UTF-8), "…" in place of what is cut.
std::string Shortened(const std::string& text, std::size_t chars) {
    // Counts characters by their first bytes: a UTF-8 continuation byte has 10 as its top two bits
    // and is passed over, so a cut never splits a character. With chars 4, "abcd" is returned
    // whole and "abcde" becomes "abc…", the ellipsis taking the fourth place. chars must be at
    // least 1, since chars - 1 is unsigned.
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == chars - 1) {
            // at starts the last character that fits: keep it only if it is the last.
            std::size_t next = at + 1;
            // Steps over the rest of this character, to see whether the text ends with it.
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
                ++next;
            }
            return next == text.size() ? text : text.substr(0, at) + "…";
        }
    }
    return text;
}

void Pareto(std::string& out, const StationFigures& totals, const ReportTexts& t, int top) {
    // A top of 0 or less drops the whole section. The test must come before the cast below, which
    // would turn a negative number into a huge one.
    if (totals.failures.empty() || top <= 0) {
        return;
    }
    const std::size_t shown = std::min(totals.failures.size(), static_cast<std::size_t>(top));
    // Sums every group, including those beyond the number shown, so that shares and the cumulative
    // line refer to all failures.
    long long all = 0;
    for (const FailureGroup& f : totals.failures) {
        all += f.count;
    }
    // The first group sets the scale, so the list must come with the largest count first; a larger
    // one later would rise above the plot.
    const long long most = totals.failures.front().count;
    // Each bar is labelled with its reason, slanted under it; the margins hold the
    // longest label shown.
    const double left = 170;
    const double plotH = 160;
    const double topY = 10;
    // Bars are 60 wide for up to 15 groups and narrower beyond that, so the plot never exceeds
    // 900: 10 groups take 600, and 30 groups get 30 each.
    const double barW = std::min(60.0, 900.0 / static_cast<double>(shown));
    const double plotW = barW * static_cast<double>(shown);
    const int width = static_cast<int>(left + plotW + 60);
    const int height = static_cast<int>(topY + plotH + 130);
    out += "<section><h2>" + std::string(t.failures) +
           "</h2>\n<svg id=pareto width=" + std::to_string(width) +
           " height=" + std::to_string(height) + " viewBox=\"0 0 " + std::to_string(width) + " " +
           std::to_string(height) + "\" role=img>\n";
    std::string line;
    long long running = 0;
    for (std::size_t i = 0; i < shown; ++i) {
        const FailureGroup& f = totals.failures[i];
        running += f.count;
        const double x = left + barW * static_cast<double>(i);
        const double barH = plotH * static_cast<double>(f.count) / static_cast<double>(most);
        const std::string label = FailureLabel(t, f);
        // The label ends at the middle of its bar and is rotated by -35 degrees about that same
        // point, so it runs down to the left. This is why labelX and labelY appear both as
        // position and as rotation centre.
        const std::string labelX = Fixed(x + barW / 2, 1);
        const std::string labelY = Fixed(topY + plotH + 14, 0);
        out += "<rect x=" + Fixed(x + barW * 0.15, 1) + " y=" + Fixed(topY + plotH - barH, 1) +
               " width=" + Fixed(barW * 0.7, 1) + " height=" + Fixed(barH, 1) +
               " fill=#c0392b><title>" + Escape(label) + ": " + std::to_string(f.count) +
               "</title></rect><text class=reason x=" + labelX + " y=" + labelY +
               " font-size=11 text-anchor=end transform=\"rotate(-35 " + labelX + " " + labelY +
               ")\">" + Escape(Shortened(label, kLabelChars)) + "</text>";
        // With counts 6, 3 and 1 and two groups shown, the line passes through 60% and 90%. It
        // reaches 100% only when no group is left out.
        const double cumulative = static_cast<double>(running) / static_cast<double>(all);
        // Points are "x,y" pairs separated by spaces, as the points attribute expects; each lies
        // above the middle of its bar.
        line += (i == 0 ? "" : " ") + Fixed(x + barW / 2, 1) + "," +
                Fixed(topY + plotH - plotH * cumulative, 1);
    }
    out += "\n<polyline points=\"" + line + "\" fill=none stroke=#333 stroke-width=2 />";
    // The chart has two scales of the same height: the right one ends at 100% for the line, the
    // left one at the largest count for the bars.
    out += "<text x=" + Fixed(left + plotW + 6, 0) + " y=" + Fixed(topY + 10, 0) +
           " font-size=10>100%</text><text x=" + Fixed(left - 6, 0) + " y=" + Fixed(topY + 10, 0) +
           " font-size=10 text-anchor=end>" + std::to_string(most) + "</text>\n</svg>\n";
    out += "<table id=failures><tr><th>#</th><th>" + std::string(t.count) +
           "</th><th>%</th><th class=text>" + t.step + "</th><th>" + t.code + "</th><th>" +
           t.status + "</th><th class=text>" + t.reason + "</th></tr>\n";
    // The table lists the same groups as the bars, with the reason in full. Its percentages are
    // shares of all failures, so they add up to less than 100 when groups are left out.
    for (std::size_t i = 0; i < shown; ++i) {
        const FailureGroup& f = totals.failures[i];
        out += "<tr><td>" + std::to_string(i + 1) + "</td><td>" + std::to_string(f.count) +
               "</td><td>" +
               Fixed(100.0 * static_cast<double>(f.count) / static_cast<double>(all), 1) +
               "</td><td class=text>" + StepWord(f.step) + "</td><td>" +
               (f.code ? std::to_string(*f.code) : "–") + "</td><td>" +
               (f.status ? std::to_string(*f.status) : "–") + "</td><td class=text>" +
               Escape(f.reason) + "</td></tr>\n";
    }
    out += "</table></section>\n";
}

// One table per station, in the order of the figures. The header's last column has no title: it
// holds the word for a weak channel, so the mark does not depend on colour alone.
void Channels(std::string& out, const YieldFigures& figures, const ReportTexts& t) {
    for (const StationFigures& s : figures.stations) {
        out += "<section><h3>" + StationName(s, t) + " — " + t.yield + " " + Percent(s.yield) +
               "</h3>\n<table><tr><th>" + t.channel + "</th><th>" + t.attempts + "</th><th>" +
               t.succeeded + "</th><th>" + t.failed + "</th><th>" + t.notConnected + "</th><th>" +
               t.interrupted + "</th><th>" + t.yield + "</th><th>" + t.medianBurn + "</th><th>" +
               t.longestRun + "</th><th>" + t.currentRun + "</th><th class=text></th></tr>\n";
        for (const ChannelFigures& c : s.channels) {
            const bool weak = IsWeakChannel(c, s);
            out += std::string(weak ? "<tr class=weak>" : "<tr>") + "<td>" +
                   std::to_string(c.channel) + "</td>";
            CountCells(out, c.counts);
            out += "<td>" + Percent(c.yield) + "</td><td>" + Seconds(c.medianBurnMs) + "</td><td>" +
                   std::to_string(c.longestFailureRun) + "</td><td>" +
                   std::to_string(c.currentFailureRun) + "</td><td class=text>" +
                   (weak ? t.weak : "") + "</td></tr>\n";
        }
        out += "</table></section>\n";
    }
}

// The lots or operators table (id lots or operators): one row per lot (operator), with
// its products, stations, first and last end, counts, yield and devices per hour. None
// when no selected row names one.
void Groups(std::string& out, const std::vector<JobGroupFigures>& groups, const char* id,
            const char* heading, const char* name, const ReportTexts& t) {
    if (groups.empty()) {
        return;
    }
    // Escapes each name before joining; the result is markup and goes into its cell as it is. An
    // empty list gives an empty cell.
    const auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& one : names) {
            text += (text.empty() ? "" : ", ") + Escape(one);
        }
        return text;
    };
    // id, heading and name are written without escaping, so they have to be fixed texts, as in the
    // two calls from ReportHtml.
    out += "<section><h2>" + std::string(heading) + "</h2>\n<table id=" + id +
           "><tr><th class=text>" + name + "</th><th class=text>" + t.products +
           "</th><th class=text>" + t.stations + "</th><th class=text>" + t.firstEnded +
           "</th><th class=text>" + t.lastEnded + "</th><th>" + t.attempts + "</th><th>" +
           t.succeeded + "</th><th>" + t.failed + "</th><th>" + t.notConnected + "</th><th>" +
           t.interrupted + "</th><th>" + t.yield + "</th><th>" + t.devicesPerHour + "</th></tr>\n";
    for (const JobGroupFigures& g : groups) {
        out += "<tr><td class=text>" + Escape(g.name) + "</td><td class=text>" +
               joined(g.products) + "</td><td class=text>" + joined(g.stations) +
               "</td><td class=text>" + Escape(g.firstEnded) + "</td><td class=text>" +
               Escape(g.lastEnded) + "</td>";
        CountCells(out, g.counts);
        out += "<td>" + Percent(g.yield) + "</td><td>" + Rate(g.devicesPerHour) + "</td></tr>\n";
    }
    out += "</table></section>\n";
}

// The header under the title: when the page was made, what was read, the period and
// the filters (dl id=about, each value with an id of its own).
void About(std::string& out, const std::string& days, const PageContext& context,
           const ReportTexts& t) {
    // The line breaks are added after each source is escaped; escaping the joined text would show
    // "<br>" as words.
    std::string sources;
    for (const std::string& source : context.sources) {
        sources += (sources.empty() ? "" : "<br>") + Escape(source);
    }
    // An empty text means that nothing was filtered, and the page then says so instead of leaving
    // the value blank.
    const std::string filters = SelectionWords(t, context.selection);
    out += "<dl class=about id=about><dt>" + std::string(t.made) + "</dt><dd id=made>" +
           Escape(context.generated) + "</dd><dt>" +
           (context.fromDatabase ? t.databaseRead : t.foldersRead) + "</dt><dd id=read>" + sources +
           "</dd><dt>" + t.days + "</dt><dd id=days>" + days + "</dd><dt>" + t.filters +
           "</dt><dd id=filters>" + (filters.empty() ? t.noFilters : Escape(filters)) +
           "</dd></dl>\n";
}

// Names shown in the warning before only their number is given.
constexpr std::size_t kWarningNamed = 5;

// What the figures leave out, where nobody misses it: the rows skipped and the files that
// could not be read, each counted and the first few named (div id=warning).
void Warning(std::string& out, const YieldFigures& figures, const ReportTexts& t) {
    // With nothing skipped and nothing unreadable there is no warning box at all.
    if (figures.skippedRows == 0 && figures.unreadable.empty()) {
        return;
    }
    // Gives the closing "more" item, or nothing when every entry was named: 12 unreadable files
    // with 5 named leave 7.
    const auto more = [&](long long all, std::size_t named) {
        return all > static_cast<long long>(named)
                   ? std::string("<li>") + t.moreBefore + " " +
                         std::to_string(all - static_cast<long long>(named)) + " " + t.moreAfter +
                         "</li>"
                   : std::string();
    };
    out += "<div class=warning id=warning role=alert><strong>" + std::string(t.notAllRead) +
           "</strong>\n";
    if (figures.skippedRows > 0) {
        // Fewer rows may be kept with details than were skipped. With 40 skipped and 3 kept, 3 are
        // named and the closing item says 37.
        const std::size_t named = std::min(figures.firstSkipped.size(), kWarningNamed);
        out += "<p id=skipped>" + std::to_string(figures.skippedRows) + " " + t.skippedRows +
               "</p><ul>";
        for (std::size_t i = 0; i < named; ++i) {
            const SkippedRow& row = figures.firstSkipped[i];
            out += "<li>" + Escape(row.file) + ":" + std::to_string(row.line) + ": " +
                   Escape(row.why) + "</li>";
        }
        // The database keeps the number of skipped rows only: none is named then.
        out += (named > 0 ? more(figures.skippedRows, named) : "") + "</ul>\n";
    }
    // Independent of the part above: the box may hold either list or both.
    if (!figures.unreadable.empty()) {
        const std::size_t named = std::min(figures.unreadable.size(), kWarningNamed);
        out += "<p id=unreadable>" + std::string(t.unreadableFiles) + ": " +
               std::to_string(figures.unreadable.size()) + "</p><ul>";
        for (std::size_t i = 0; i < named; ++i) {
            out += "<li>" + Escape(figures.unreadable[i]) + "</li>";
        }
        out += more(static_cast<long long>(figures.unreadable.size()), named) + "</ul>\n";
    }
    out += "</div>\n";
}

}  // namespace

// One row per socket; those near their life marked as weak channels are.
void Sockets(std::string& out, const SocketTable& sockets, const ReportTexts& t) {
    out += "<section><h2>" + std::string(t.sockets) + "</h2>\n<table><tr><th class=text>" +
           t.station + "</th><th class=text>" + t.port + "</th><th>" + t.channel + "</th><th>" +
           t.insertions + "</th><th>" + t.life + "</th><th class=text>" + t.replaced +
           "</th><th class=text></th></tr>\n";
    for (const SocketLine& line : sockets.lines) {
        // The row reuses the "weak" style, which is why it carries two classes and the attribute
        // needs quotes. As in Channels, a word in the last column repeats what the colour says.
        const bool near = line.NearLife();
        out += std::string(near ? "<tr class=\"weak near-life\">" : "<tr>") + "<td class=text>" +
               Escape(line.station) + "</td><td class=text>" +
               (line.port.empty() ? std::string(t.noPort) : Escape(line.port)) + "</td><td>" +
               std::to_string(line.channel) + "</td><td>" + std::to_string(line.insertions) +
               "</td><td>" + (line.life ? std::to_string(*line.life) : "–") +
               "</td><td class=text>" + (line.replaced ? Escape(*line.replaced) : "–") +
               "</td><td class=text>" + (near ? t.nearLife : "") + "</td></tr>\n";
    }
    out += "</table>\n<p class=legend>" + std::string(t.nearLifeLegend) + "</p></section>\n";
}

// Puts the page together from top to bottom; each helper appends its section to the same string.
// Of style only the language and top are used. A null sockets pointer leaves the socket section
// out.
std::string ReportHtml(const YieldFigures& figures, const ReportPeriod& period,
                       const TextStyle& style, const PageContext& context,
                       const SocketTable* sockets) {
    const ReportTexts& t = ReportTextsOf(style.language);
    // Escaped once here and then used both in the head and as the heading.
    const std::string title = Escape(ReportTitle(t, context.selection));
    // A period of one day is shown as that day, not as a range from it to itself.
    const std::string days =
        period.from == period.to ? period.from : period.from + " – " + period.to;
    std::string out;
    // The policy starts from 'none', which blocks scripts, images, fonts and requests.
    // 'unsafe-inline' for styles is the one exception and is needed for the style block that
    // follows; a script or an outside resource added to the page would not load.
    out += std::string("<!DOCTYPE html>\n<html lang=\"") +
           (style.language == Language::Chinese ? "zh-CN" : "en") +
           "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           title + " " + days + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    out += "<h1 id=title>" + title + "</h1>\n";
    About(out, days, context, t);
    Warning(out, figures, t);
    // The remaining sections are still called. Summary then writes its totals row alone, while
    // HeatMap and Channels add nothing without stations.
    if (figures.stations.empty()) {
        out += "<p>" + std::string(t.noRows) + "</p>\n";
    }
    Summary(out, figures, t, context.selection);
    HeatMap(out, figures, t);
    Throughput(out, figures.totals, t);
    Pareto(out, figures.totals, t, style.top);
    Channels(out, figures, t);
    // Lots and operators have the same figures, so one function writes both; only the id and the
    // headings differ.
    Groups(out, figures.lots, "lots", t.lotsHeading, t.lot, t);
    Groups(out, figures.operators, "operators", t.operatorsHeading, t.operatorWord, t);
    if (sockets) {
        Sockets(out, *sockets, t);
    }
    out += "<footer>" + std::string(t.madeBy) + " · " + Escape(context.generated) +
           "</footer>\n</body>\n</html>\n";
    return out;
}
