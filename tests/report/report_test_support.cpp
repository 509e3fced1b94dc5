/*
 * Builds the input of the report tests and prints their results as text. RowText turns a TestRow
 * into one CSV row, tests put such rows into MemoryFiles::files, and the code under test lists and
 * reads them through the ReportFiles interface. FiguresText then flattens the computed figures
 * into one string. Failures in MemoryFiles come back as a non-empty string, and an empty string is
 * success.
 */
#include "report_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "records/csv.h"

std::string RowText(const TestRow& row) {
    std::vector<std::string> fields = {"1",
                                       row.ended,
                                       row.ended,
                                       std::to_string(row.durationMs),
                                       row.station,
                                       row.port,
                                       row.port.empty() ? "" : "115200",
                                       std::to_string(row.channel),
                                       row.outcome,
                                       row.step,
                                       row.code,
                                       row.reason,
                                       row.status,
                                       "3"};
    if (row.jobColumns) {
        // The job columns go at the end, so the first 14 fields keep their positions with or
        // without them.
        fields.insert(fields.end(), {row.lot, row.product, row.operatorName});
    }
    return CsvRow(fields);
}

namespace {

class MemoryReader : public ReportFiles::Reader {
  public:
    explicit MemoryReader(std::string_view bytes) : bytes(bytes) {}
    std::string Read(std::span<char> into, std::size_t& got) override {
        // Odd-sized pieces, so that rows straddle the reads.
        got = std::min({into.size(), bytes.size(), std::size_t{37}});
        std::memcpy(into.data(), bytes.data(), got);
        // Moving the view on is what ends the file: 100 bytes read into a large buffer come as 37,
        // 37, 26 and then 0, with no error text.
        bytes.remove_prefix(got);
        return {};
    }
    std::optional<std::uint64_t> Size() override { return bytes.size(); }

  private:
    // A view into the string held by MemoryFiles::files: the map entry must stay in place and
    // unchanged while the reader is in use.
    std::string_view bytes;
};

// A missing value prints "-", so it can't be mistaken for a figure of 0. Four significant digits
// hide rounding noise: 2.0 / 3 prints 0.6667.
std::string Number(const std::optional<double>& value) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", *value);
    return text;
}

// Keeps a reason with line breaks on a single line of the expected text.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

void Counts(std::string& out, const OutcomeCounts& c) {
    out += " a=" + std::to_string(c.attempts) + " s=" + std::to_string(c.succeeded) +
           " f=" + std::to_string(c.failed) + " nc=" + std::to_string(c.notConnected) +
           " in=" + std::to_string(c.interrupted);
}

void StationText(std::string& out, const StationFigures& s, const std::string& name) {
    out += name;
    Counts(out, s.counts);
    out += " y=" + Number(s.yield) + " dph=" + Number(s.devicesPerHour) +
           " med=" + Number(s.medianBurnMs) + "\n";
    for (const ChannelFigures& c : s.channels) {
        out += "  ch" + std::to_string(c.channel);
        Counts(out, c.counts);
        // The run pair is longest/current: 3/0 is a past run of three failures that has ended.
        out += " y=" + Number(c.yield) + " med=" + Number(c.medianBurnMs) +
               " run=" + std::to_string(c.longestFailureRun) + "/" +
               std::to_string(c.currentFailureRun) + (IsWeakChannel(c, s) ? " weak" : "") + "\n";
    }
    for (const FailureGroup& f : s.failures) {
        // A missing code prints "-" but a missing status leaves out " st=" altogether.
        out += std::string("  fail ") + StepWord(f.step) + "|" +
               (f.code ? std::to_string(*f.code) : "-") + "|" + Escaped(f.reason) +
               (f.status ? " st=" + std::to_string(*f.status) : "") + " x" +
               std::to_string(f.count) + "\n";
    }
    for (const HourFigures& h : s.hours) {
        out += "  hour " + h.Key() + " " + std::to_string(h.attempts) + "/" +
               std::to_string(h.succeeded) + "\n";
    }
}

}  // namespace

// Keys are compared in generic form, so the map needs forward slashes on Windows too.
std::string MemoryFiles::Open(const std::filesystem::path& file, std::unique_ptr<Reader>& reader) {
    const auto found = files.find(file.generic_string());
    if (found == files.end()) {
        return file.generic_string() + ": opening failed: no such file";
    }
    reader = std::make_unique<MemoryReader>(found->second);
    return {};
}

// Derives a folder's direct children from the flat paths: for "a", the key "a/records/x.csv"
// leaves "records/x.csv", which gives the folder "records".
std::string MemoryFiles::List(const std::filesystem::path& folder, std::vector<Entry>& entries) {
    entries.clear();
    const std::string prefix = folder.generic_string() + "/";
    if (folder.generic_string() == unreadable) {
        return prefix + ": listing failed: permission denied";
    }
    // Names already listed, so a folder with several files below it gives one entry.
    std::set<std::string> folders;
    bool any = false;
    for (const auto& [path, contents] : files) {
        // The prefix ends in a slash, so "st/records" does not match "st/records2/x.csv".
        if (path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        any = true;
        const std::string rest = path.substr(prefix.size());
        const std::size_t slash = rest.find('/');
        if (slash == std::string::npos) {
            entries.push_back(Entry{rest, false});
        } else if (folders.insert(rest.substr(0, slash)).second) {
            entries.push_back(Entry{rest.substr(0, slash), true});
        }
    }
    if (!any) {
        return prefix + ": listing failed: no such folder";
    }
    return {};
}

bool MemoryFiles::IsFolder(const std::filesystem::path& folder) {
    const std::string prefix = folder.generic_string() + "/";
    // The unreadable folder counts as present, so a caller that asks first can still go on to List
    // and get its error.
    return folder.generic_string() == unreadable ||
           std::any_of(files.begin(), files.end(), [&](const auto& file) {
               return file.first.compare(0, prefix.size(), prefix) == 0;
           });
}

std::string FiguresText(const YieldFigures& figures) {
    std::string out;
    for (const StationFigures& s : figures.stations) {
        StationText(out, s, s.station + "|" + s.port);
    }
    StationText(out, figures.totals, "TOTAL");
    // The number comes from skippedRows, not from the length of the list printed below it.
    out += "skipped " + std::to_string(figures.skippedRows) + "\n";
    for (const SkippedRow& row : figures.firstSkipped) {
        out += "  " + row.file + ":" + std::to_string(row.line) + " " + row.why + "\n";
    }
    return out;
}
