/*
 * Turns the arguments into checked options, or into a text and an exit code that end the run.
 * CLI11 fills the options and enforces what can be declared to it. Checks that involve the dates
 * or both sources follow, and then the values derived from several options. When the result has an
 * exit code, its options may be half filled and are not to be used.
 */
#include "report_cli/report_options.h"

#include <CLI/CLI.hpp>

#include "protocol/usage_error.h"
#include "records/local_time.h"

namespace {

// Printed below the list of options in the help. The exit codes are written out here as digits, so
// a change to the kReportExit constants has to be made here too.
const char kFooter[] =
    "FOLDER is a records folder (the one that holds records/) or any folder above several\n"
    "of them: every records/YYYY-MM-DD.csv below it is read. DATE is YYYY-MM-DD: the days\n"
    "are chosen by the day files' names.\n"
    "\n"
    "--db URL reports from the line's database that orvalen-collect fills (PostgreSQL;\n"
    "any connection string or URI that libpq takes, or service=NAME) instead of folders: the\n"
    "same report, computed by the server, of the rows of the day files collected. A\n"
    "password on the command line is visible to every user of the machine (ps): keep it in\n"
    "~/.pgpass, PGPASSWORD or a service file. Messages never show it.\n"
    "\n"
    "Exit codes: 0 report made, 1 the --html page could not be written (the report on\n"
    "stdout was made), 2 usage error (also a --db connection text that is not valid, said\n"
    "before any connection), 3 no folder could be read, or the database could not\n"
    "(unreachable, no collector tables, tables of another version), 7 no row in the\n"
    "selection: the report (empty) is made and stderr names the stations, ports and days\n"
    "that exist (1 goes before 7). Rows that do not parse are skipped, counted and named on\n"
    "stderr (the first few, then a count).\n"
    "\n"
    "Examples:\n"
    "  orvalen-report                                  today, this computer's records\n"
    "  orvalen-report //server/line3 --from 2026-12-01 --to 2026-12-31 --json\n"
    "  orvalen-report share --station LINE3-07 --port COM3 --csv > ch.csv\n"
    "  orvalen-report share --html week.html --lang zh\n"
    "  orvalen-report --db postgresql://orvalen_reader@line-server/line3 --from 2026-12-01 "
    "--json\n";

// Ends the program with a usage error.
ReportCommandLine& UsageError(ReportCommandLine& result, const std::string& message) {
    // Nothing exits here: the message and the code are stored for main to act on. The function
    // returns its own argument, so a caller can fill in the error and return it in one statement.
    result.err = UsageErrorText("orvalen-report", message);
    result.exitCode = kReportExitUsage;
    return result;
}

}  // namespace

// Accepts a date that exists in the calendar, written in exactly ten characters. The order of the
// tests matters, as the later ones rely on the earlier.
bool IsDate(const std::string& text) {
    // The length is tested first, so that the fixed positions used below lie inside the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return false;
    }
    // With digits at all eight positions std::stoi cannot throw, and forms it would accept, such
    // as "+5" or " 5", are already refused.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9') {
            return false;
        }
    }
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    // Keeps the month in range before the day arithmetic; the 29th to 31st still need the test
    // against the month's length.
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return false;
    }
    // A date that does not exist comes back as another day.
    const long long days = DaysFromCivil(year, month, day);
    // The day must lie before the first of the next month. 2026-02-30 counts on to 2 March, which
    // is not before 1 March, so it is refused; 2026-02-28 passes. December is compared with 1
    // January of the next year, as there is no month 13.
    return DaysFromCivil(year, month, 1) + day - 1 == days &&
           (month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, month + 1, 1)) > days;
}

// Does not print or exit; the outcome is in the result. The value of today must itself be a
// YYYY-MM-DD date, because it goes through the same checks as a date the user typed.
ReportCommandLine ParseReportCommandLine(const std::vector<std::string>& args,
                                         const std::string& today, Language displayLanguage) {
    ReportCommandLine result;
    ReportOptions& o = result.options;
    std::string lang;
    bool json = false;
    bool csv = false;

    CLI::App app{"The yield of a station or a whole line, from its production records.",
                 "orvalen-report"};
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "orvalen-report " ORVALEN_VERSION, "Print the version");
    app.footer(kFooter);
    app.add_option("FOLDER", o.folders,
                   "Records folders or folders above them (default: this computer's records "
                   "folder)")
        ->type_name("FOLDER");
    CLI::Option* dbOption =
        app.add_option("--db", o.database,
                       "Report from the line's PostgreSQL database instead of folders")
            ->type_name("URL");
    app.add_option("--from", o.from, "First day (default: today)")->type_name("DATE");
    app.add_option("--to", o.to, "Last day (default: today)")->type_name("DATE");
    // An option takes exactly one name per use, and repeated uses add up. Without
    // allow_extra_args(false), "--station A share" could take share as a second station when it is
    // meant as the FOLDER.
    app.add_option("--station", o.stations, "Only this station name (repeatable)")
        ->type_name("NAME")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false);
    app.add_option("--port", o.ports, "Only this port (repeatable; \"\" for no port)")
        ->type_name("PORT")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false);
    app.add_option("--lot", o.lots, "Only this production lot (repeatable)")
        ->type_name("LOT")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false);
    app.add_option("--product", o.products, "Only this product (repeatable)")
        ->type_name("PRODUCT")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false);
    app.add_option("--operator", o.operators, "Only this operator (repeatable)")
        ->type_name("NAME")
        ->take_all()
        ->expected(1)
        ->allow_extra_args(false);
    CLI::Option* jsonFlag = app.add_flag("--json", json, "One JSON document (docs/report-json.md)");
    CLI::Option* csvFlag =
        app.add_flag("--csv", csv, "The per-channel table as CSV (UTF-8 with BOM, CRLF)");
    // Giving both makes CLI11 throw a ParseError, so the code below never sees json and csv set
    // together.
    jsonFlag->excludes(csvFlag);
    app.add_option("--html", o.htmlFile, "Also write a self-contained HTML page to FILE")
        ->type_name("FILE");
    app.add_option("--top", o.top, "Failure groups shown in text and HTML (default 10)")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    CLI::Option* socketsFlag = app.add_flag(
        "--sockets", o.sockets,
        "Each socket's insertions since its last replacement (records/sockets.csv), in the "
        "JSON's \"sockets\" and on the page; from folders only");
    // The range starts at 1, which leaves 0 free to mean that no life was given.
    CLI::Option* lifeOption =
        app.add_option("--socket-life", o.socketLife,
                       "The sockets' rated insertions: shown, and sockets at 90 % of it marked "
                       "(implies --sockets)")
            ->type_name("N")
            ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1000000000}));
    socketsFlag->excludes(dbOption);
    lifeOption->excludes(dbOption);
    app.add_option("--lang", lang, "Language of the text and the page: en or zh")
        ->type_name("en|zh")
        ->check(CLI::IsMember({"en", "zh"}));

    // CLI11 takes a vector of arguments from its back, so the first argument has to stand last.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp& e) {
        // Help and version must be caught before ParseError: CLI11 derives both from it, and the
        // general handler would report them as usage errors.
        result.out = app.help();
        result.exitCode = kReportExitOk;
        return result;
    } catch (const CLI::CallForVersion& e) {
        result.out = std::string(e.what()) + "\n";
        result.exitCode = kReportExitOk;
        return result;
    } catch (const CLI::ParseError& e) {
        return UsageError(result, e.what());
    }
    // The connection text is not echoed: it may hold a password.
    if (dbOption->count() > 0 && o.database.empty()) {
        return UsageError(result, "--db: an empty connection string");
    }
    if (!o.database.empty() && !o.folders.empty()) {
        return UsageError(result, "--db and FOLDER \"" + o.folders[0] +
                                      "\" exclude each other: report from one or the other");
    }
    // The two ends default separately. --from alone means from that day until today; --to alone
    // with an earlier day is refused below, because the period would start today.
    if (o.from.empty()) {
        o.from = today;
    }
    if (o.to.empty()) {
        o.to = today;
    }
    for (const auto& [name, value] : {std::pair{"--from", o.from}, std::pair{"--to", o.to}}) {
        if (!IsDate(value)) {
            return UsageError(result,
                              std::string(name) + ": \"" + value + "\" is not a date (YYYY-MM-DD)");
        }
    }
    // Comparing as text gives the order of the dates, since both have passed IsDate and so have
    // fixed width with the year first.
    if (o.from > o.to) {
        return UsageError(result, "--from " + o.from + " is after --to " + o.to);
    }
    // A rated life is of use only with the socket table, so giving one turns the table on.
    o.sockets = o.sockets || o.socketLife > 0;
    o.format = json ? ReportFormat::Json : csv ? ReportFormat::Csv : ReportFormat::Text;
    // CLI11 has already limited the value to en and zh, so whatever is neither empty nor zh is
    // English.
    o.language = lang.empty()   ? displayLanguage
                 : lang == "zh" ? Language::Chinese
                                : Language::English;
    return result;
}
