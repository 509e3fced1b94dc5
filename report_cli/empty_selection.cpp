/*
 * Explains an empty report in a few lines, the first of which repeats the selection. The station
 * and port pairs found are split into two sorted lists without duplicates, which serve both the
 * listing and the search for names that differ in case. The lists of what was found must be filled
 * in by the source of the figures beforehand. Without day files, the function stops early, since
 * there is nothing to compare with.
 */
#include "report_cli/empty_selection.h"

#include <algorithm>
#include <set>

namespace {

std::string Quoted(const std::string& name) {
    return "\"" + name + "\"";
}

// "a, b, c, d, e and 3 more"
std::string FirstFew(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kEmptySelectionNamed; ++i) {
        text += (i > 0 ? ", " : "") + names[i];
    }
    // Exactly five names get no ending; eight get " and 3 more".
    if (names.size() > kEmptySelectionNamed) {
        text += " and " + std::to_string(names.size() - kEmptySelectionNamed) + " more";
    }
    return text;
}

// Changes ASCII letters only and does not ask the locale, so the bytes of other UTF-8 characters
// pass through as they are.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal names do not count, as they are no near miss. The sizes are compared first because
// std::equal would otherwise read past the end of a shorter b.
bool SameButCase(const std::string& a, const std::string& b) {
    return a != b && a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return Lower(x) == Lower(y); });
}

// The selection as the command line gave it: the days, then each list.
std::string Selection(const ReportOptions& o) {
    // A period of one day is written as that day alone.
    std::string text = o.from == o.to ? o.from : o.from + " to " + o.to;
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {
        {"--station", &o.stations}, {"--port", &o.ports},         {"--lot", &o.lots},
        {"--product", &o.products}, {"--operator", &o.operators},
    };
    for (const auto& [option, values] : lists) {
        for (const std::string& value : *values) {
            // The quotes keep an empty value visible: a port asked as "" appears as --port "".
            text += std::string(", ") + option + " " + Quoted(value);
        }
    }
    return text;
}

// A line for each name asked that differs from one found only in case.
void CaseHints(const char* what, const std::vector<std::string>& asked,
               const std::vector<std::string>& found, std::vector<std::string>& lines) {
    for (const std::string& name : asked) {
        // A name found exactly gets no hint, even if a variant in another case exists as well.
        if (std::find(found.begin(), found.end(), name) != found.end()) {
            continue;
        }
        // The search goes on after a match, so LINE asked with Line and line found gives two
        // hints.
        for (const std::string& other : found) {
            if (SameButCase(name, other)) {
                lines.push_back(Quoted(name) + " is not " + what + " " + Quoted(other) +
                                ": names are matched exactly, case included");
            }
        }
    }
}

}  // namespace

std::vector<std::string> EmptySelectionLines(const YieldFigures& figures,
                                             const ReportOptions& options) {
    std::vector<std::string> lines{"no rows in this selection (" + Selection(options) + ")"};
    // A station with two ports arrives as two pairs; the sets name it once and sort the names.
    std::set<std::string> stationSet;
    std::set<std::string> portSet;
    for (const auto& [station, port] : figures.stationsMet) {
        stationSet.insert(station);
        portSet.insert(port);
    }
    const std::vector<std::string> stations(stationSet.begin(), stationSet.end());
    const std::vector<std::string> ports(portSet.begin(), portSet.end());
    if (figures.daysMet.empty()) {
        lines.push_back("no day files (records/YYYY-MM-DD.csv) in what was read");
        return lines;
    }
    // Day files exist here, but no station was met in the period. The days are still listed, so a
    // wrong period can be seen.
    if (stations.empty()) {
        lines.push_back("no rows in these days");
    } else {
        std::vector<std::string> quoted;
        for (const std::string& station : stations) {
            quoted.push_back(Quoted(station));
        }
        lines.push_back("stations in these days: " + FirstFew(quoted));
        quoted.clear();
        for (const std::string& port : ports) {
            quoted.push_back(Quoted(port));
        }
        lines.push_back("ports in these days: " + FirstFew(quoted));
    }
    std::string days = "days with records: " + FirstFew(figures.daysMet);
    // back() is given as the last day, so daysMet has to be in ascending order.
    if (figures.daysMet.size() > kEmptySelectionNamed) {
        days += " (the last " + figures.daysMet.back() + ")";
    }
    lines.push_back(days);
    // Hints cover stations and ports only, as the figures hold no list of the lots, products or
    // operators that exist.
    CaseHints("the station", options.stations, stations, lines);
    CaseHints("the port", options.ports, ports, lines);
    return lines;
}
