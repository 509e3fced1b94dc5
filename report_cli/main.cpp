// orvalen-report: the yield of a station or a whole line from its record folders, as
// text, JSON, CSV and an HTML page. Exit codes: report_cli/report_options.h.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <thread>

#include "channels/display_language.h"
#include "protocol/usage_error.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "report/day_files.h"
#include "report/record_scan.h"
#include "report/socket_table.h"
#include "report_cli/console.h"
#include "report_cli/db_source.h"
#include "report_cli/empty_selection.h"
#include "report_cli/report_options.h"
#include "report_cli/report_views.h"

namespace {

// Rows named one by one on stderr before only their number is given.
constexpr std::size_t kSkippedNamed = 5;

// The line is put together first and written with one call, with the program's name in front.
void Error(const std::string& text) {
    std::fputs(("orvalen-report: " + text + "\n").c_str(), stderr);
}

// Names bad input on stderr without ending the run. Figures from the database carry a number of
// skipped rows but no entries in firstSkipped, so for them only the total is printed.
void ReportBadInput(const YieldFigures& figures) {
    for (const std::string& file : figures.unreadable) {
        Error(file);
    }
    if (!figures.unreadable.empty()) {
        const std::size_t n = figures.unreadable.size();
        Error(std::to_string(n) + (n == 1 ? " day file" : " day files") + " could not be read");
    }
    // Bounded by both the list and kSkippedNamed: of 12 skipped rows at most five are named, and
    // the total after them says 12.
    for (std::size_t i = 0; i < figures.firstSkipped.size() && i < kSkippedNamed; ++i) {
        const SkippedRow& row = figures.firstSkipped[i];
        Error(row.file + ":" + std::to_string(row.line) + ": row skipped: " + row.why);
    }
    if (figures.skippedRows > 0) {
        Error(std::to_string(figures.skippedRows) + " rows skipped in all");
    }
}

// The folders options name, or the default records folder; empty when there is none.
std::vector<std::filesystem::path> FoldersOf(const ReportOptions& options) {
    // Worked out from the options at each call. The scan, the sources on the page and the socket
    // table all call it, so that they work on the same folders.
    std::vector<std::filesystem::path> folders;
    for (const std::string& folder : options.folders) {
        folders.push_back(PathFromUtf8(folder));
    }
    // The default folder stands in only when no folder was named; it is never added to named ones.
    if (folders.empty()) {
        const std::filesystem::path fallback = DefaultRecordsFolder();
        if (!fallback.empty()) {
            folders.push_back(fallback);
        }
    }
    return folders;
}

// hardware_concurrency may return 0 when the number is unknown, and max turns that into 1. So 0
// and 1 give one thread, and 8 gives two.
int Threads() {
    return static_cast<int>(std::min(2u, std::max(1u, std::thread::hardware_concurrency())));
}

// The figures of the folders options name (or the default records folder); an exit
// code other than kReportExitOk when none could be read.
int FiguresFromFolders(const ReportOptions& options, YieldFigures& figures) {
    const std::vector<std::filesystem::path> folders = FoldersOf(options);
    if (folders.empty()) {
        Error("no records folder: name one");
        return kReportExitNoFolder;
    }
    const std::shared_ptr<ReportFiles> files = PlatformReportFiles();
    const DayFileSearch found = FindDayFiles(*files, folders, options.from, options.to);
    // A folder that fails is reported and the others are still used. Only when none could be read
    // does the run end, further down.
    for (const std::string& error : found.errors) {
        Error(error);
    }
    for (const std::string& link : found.linksNotWalked) {
        Error(link + ": a link, not followed (give the folder it leads to, to read it)");
    }
    if (found.foldersRead == 0) {
        Error("no folder could be read");
        return kReportExitNoFolder;
    }

    // The scope's members are filled by position: stations, ports, lots, products, operators. Five
    // lists of the same type could be swapped without the compiler noticing.
    const YieldTally tally = ScanDayFiles(*files, found.files,
                                          YieldScope{options.stations, options.ports, options.lots,
                                                     options.products, options.operators},
                                          Threads());
    figures = tally.Figures();
    // Must follow the assignment of figures, which would overwrite it. The days come from the
    // search for files and not from the tally, so they are known even if no row fits the
    // selection.
    figures.daysMet = found.days;
    return kReportExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // Taken once, so that --from and --to default to the same day even when the program starts
    // around midnight.
    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const ReportCommandLine command =
        ParseReportCommandLine(Utf8Arguments(argc, argv), today, DisplayLanguage());
    // Comes before the first write to stdout, which may already be the help text below. Its result
    // later goes into the text's style.
    const bool terminal = PrepareStdout();
    // A set exit code means the command line alone settled the run: help, version or a usage
    // error. Help and version fill out, an error fills err, and the empty one prints nothing.
    if (command.exitCode) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return *command.exitCode;
    }
    const ReportOptions& options = command.options;

    YieldFigures figures;
    std::vector<std::string> sources;  // what was read, for the page's header
    // An empty text can only mean that --db was not given, because the parser refuses --db with an
    // empty value.
    if (!options.database.empty()) {
        DatabaseFigures fromDatabase = FiguresFromDatabase(options);
        if (!fromDatabase.figures) {
            // A bad connection text is reported in the same form as other mistakes on the command
            // line; failures of the database get a plain error line.
            if (fromDatabase.exitCode == kReportExitUsage) {
                std::fputs(UsageErrorText("orvalen-report", fromDatabase.error).c_str(), stderr);
            } else {
                Error(fromDatabase.error);
            }
            return fromDatabase.exitCode;
        }
        figures = std::move(*fromDatabase.figures);
        sources = {fromDatabase.source};
    } else if (const int code = FiguresFromFolders(options, figures); code != kReportExitOk) {
        return code;
    } else {
        for (const std::filesystem::path& folder : FoldersOf(options)) {
            sources.push_back(PathText(folder));
        }
    }
    ReportBadInput(figures);
    // An empty selection does not stop the run: the report and the page are still made, and the
    // exit code at the end tells of it.
    if (figures.Empty()) {
        for (const std::string& line : EmptySelectionLines(figures, options)) {
            Error(line);
        }
    }
    std::optional<SocketTable> sockets;
    // The parser does not let --sockets or --socket-life go with --db, so there is a folder source
    // whenever this runs. Files that cannot be read are named, and the rest of the table is used.
    if (options.sockets) {
        sockets = ReadSocketTable(*PlatformReportFiles(), FoldersOf(options), options.stations,
                                  options.ports, options.socketLife, Threads());
        for (const std::string& error : sockets->unreadable) {
            Error(error);
        }
    }

    const ReportPeriod period{options.from, options.to};
    const YieldScope selection{options.stations, options.ports, options.lots, options.products,
                               options.operators};
    const TextStyle style{options.top, options.language, terminal};
    std::string out;
    // Only the JSON here and the page below receive the sockets; the CSV and the text have no
    // place for them.
    switch (options.format) {
        case ReportFormat::Json:
            out = ReportJson(figures, period, sockets ? &*sockets : nullptr);
            break;
        case ReportFormat::Csv:
            out = ReportCsv(figures);
            break;
        case ReportFormat::Text:
            out = ReportText(figures, period, style, selection);
            break;
    }
    // Written and flushed before the page is tried, so a page that cannot be written does not cost
    // the user the report.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);

    if (!options.htmlFile.empty()) {
        // The time is taken when the page is made, not when the program started, since the scan in
        // between may be long.
        const std::string generated = IsoTimestamp(ToLocalTime(std::chrono::system_clock::now()));
        const std::string page =
            ReportHtml(figures, period, style,
                       PageContext{selection, generated, sources, !options.database.empty()},
                       sockets ? &*sockets : nullptr);
        // Written beside the name and renamed over it: a failed write leaves no half page.
        const std::string error =
            PlatformRecordFiles()->Replace(PathFromUtf8(options.htmlFile), page);
        if (!error.empty()) {
            Error(options.htmlFile + ": the page could not be written: " + error);
            // Returns ahead of the test for an empty selection: when both apply, the page that was
            // not written decides the exit code.
            return kReportExitPageNotWritten;
        }
    }
    return figures.Empty() ? kReportExitEmptySelection : kReportExitOk;
}
