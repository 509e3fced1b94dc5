// The command line of orvalen-report, parsed by CLI11 (its --help is the reference):
//
//     orvalen-report [FOLDER... | --db URL] [--from DATE] [--to DATE] [--station NAME]...
//                    [--port PORT]... [--json | --csv] [--html FILE] [--top N] [--lang en|zh]
//                    [--sockets] [--socket-life N]
//
// Exit codes: 0 a report was made, 1 the --html page could not be written, 2 a usage
// error (also a --db connection text that is not valid), 3 no folder could be read, or the line's
// database could not (unreachable, no collector tables, tables of another version), 7 the
// selection holds no rows (the report is made all the same; 1 goes first).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "channels/language.h"

constexpr int kReportExitOk = 0;
constexpr int kReportExitPageNotWritten = 1;
constexpr int kReportExitUsage = 2;
constexpr int kReportExitNoFolder = 3;
// No row in the selection: stderr names the stations, ports and days that exist.
constexpr int kReportExitEmptySelection = 7;

enum class ReportFormat { Text, Json, Csv };

struct ReportOptions {
    std::vector<std::string> folders;  // UTF-8; the default records folder when none given
    std::string database;              // --db: a libpq connection string or URI; empty for none
    std::string from;                  // "YYYY-MM-DD", inclusive
    std::string to;
    std::vector<std::string> stations;
    std::vector<std::string> ports;
    std::vector<std::string> lots;  // the production job's texts; empty lists take all
    std::vector<std::string> products;
    std::vector<std::string> operators;
    ReportFormat format = ReportFormat::Text;
    std::string htmlFile;  // UTF-8; empty for none
    int top = 10;          // failure groups in text and HTML
    // --sockets: each socket's insertions since its last replacement (JSON and HTML),
    // from folders only; socketLife (--socket-life, which implies it) marks those at 90 %.
    bool sockets = false;
    std::uint64_t socketLife = 0;
    Language language = Language::English;
};

struct ReportCommandLine {
    ReportOptions options;
    std::optional<int> exitCode;  // set when the program ends here (help, version, error)
    std::string out;              // for stdout
    std::string err;              // for stderr
};

// args: the program's arguments after its name, UTF-8. today: "YYYY-MM-DD", the
// default of --from and --to. displayLanguage: the default of --lang.
ReportCommandLine ParseReportCommandLine(const std::vector<std::string>& args,
                                         const std::string& today, Language displayLanguage);

// True for "YYYY-MM-DD" naming a real date.
bool IsDate(const std::string& text);
