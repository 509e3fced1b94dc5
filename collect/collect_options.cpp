/*
 * Reads the command line with CLI11 and turns it into options, or into an exit code with the text
 * to print. A run either makes the tables (--init-db) or collects from folders into --db, and the
 * rules between the options keep the two apart. Values whose absence has a meaning are parsed into
 * local variables and copied to the result when they were given. Errors, --help and --version
 * leave by one handler, which fills the output strings and prints nothing itself.
 */
#include "collect/collect_options.h"

#include <CLI/CLI.hpp>
#include <sstream>
#include <utility>

#include "linedb/pg_connection.h"
#include "protocol/usage_error.h"

namespace {

constexpr double kLongestWatchS = 24 * 3600.0;
constexpr double kLongestWaitDbS = 30.0;
constexpr int kMostKeepMonths = 1200;

// Adding a half before the cast cuts off the fraction rounds to the nearest millisecond: 0.0016 s
// gives 1.6 + 0.5 = 2.1, so 2 ms. This holds from zero up, which the ranges of --watch and
// --wait-db ensure.
std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

}  // namespace

CollectCommandLine ParseCollectCommandLine(int argc, const char* const* argv) {
    CollectCommandLine result;
    // CLI11 keeps references to its targets and writes to them while it parses, so o and the
    // locals below must live until parse has returned.
    CollectOptions& o = result.options;
    double watchS = 0;
    // Set before the option is declared, because capture_default_str takes the value of that
    // moment for the help text.
    double waitDbS = kLongestWaitDbS;
    bool once = false;
    int keepMonths = 0;

    CLI::App app{
        "Stores every complete row of the production record's day files "
        "(records/YYYY-MM-DD.csv below each FOLDER) in PostgreSQL, once; reads only what "
        "was appended since the last pass.",
        "orvalen-collect"};
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        return UsageErrorText(failed->get_name(), e.what());
    });
    app.set_help_flag("-h,--help", "Print this help and exit");
    app.set_version_flag("--version", "orvalen-collect " ORVALEN_VERSION, "Print the version");
    app.footer(
        "Exit codes: 0 every row stored; 1 a pass met conflicts, rows that do not parse or "
        "could not be stored, a day file or folder that cannot be read, or a file whose name "
        "is no day (each named on stderr); 2 usage, also a connection text that is not "
        "valid; 3 the database cannot be reached or cannot do the work for now (a disk "
        "full, a lock not available) within --wait-db (single pass), refuses the "
        "collector's work, or holds no tables of this version (run "
        "--init-db); 130 stopped by SIGINT or SIGTERM after committing what was read.\n"
        "A password on the command line (in --db or --init-db) is visible to every user of "
        "the machine (ps): keep it in ~/.pgpass, PGPASSWORD or a service file "
        "(--db service=NAME). Messages never show it.");
    CLI::Option* db =
        app.add_option("--db", o.db,
                       "the database: any connection string or URI libpq takes, e.g. "
                       "postgresql://orvalen_collector@line-server/line3 or service=line3; "
                       "libpq's environment (PGHOST, PGUSER, PGPASSWORD, PGSERVICE, ...) "
                       "fills in what it leaves out. Its tables are made by --init-db")
            ->type_name("URL");
    // The exclusion works both ways, so a command line with --db and --init-db fails in either
    // order and a run has one connection text.
    CLI::Option* initDb =
        app.add_option("--init-db", o.initDb,
                       "run once by the database's owner: make or upgrade the collector's "
                       "tables in URL (rows kept) and grant the two roles their rights, then "
                       "end")
            ->type_name("URL")
            ->excludes(db);
    // Tied to --init-db, so that a role named for a collecting run is a usage error and not
    // quietly ignored.
    app.add_option("--collector-role", o.collectorRole,
                   "with --init-db: the role the collector runs as (SELECT, INSERT, UPDATE on "
                   "its tables, TEMP)")
        ->type_name("NAME")
        ->capture_default_str()
        ->needs(initDb);
    app.add_option("--reader-role", o.readerRole,
                   "with --init-db: the role reports run as (SELECT on every table, also later "
                   "ones)")
        ->type_name("NAME")
        ->capture_default_str()
        ->needs(initDb);
    CLI::Option* folders =
        app.add_option("FOLDER", o.folders,
                       "a station's records folder (the one that holds records/), or any "
                       "folder above several of them")
            ->type_name("FOLDER")
            ->excludes(initDb);
    CLI::Option* watch =
        app.add_option("--watch", watchS,
                       "pass after pass, this many seconds apart, until SIGINT or SIGTERM; "
                       "waits for the database whenever it is away")
            ->type_name("SECONDS")
            ->check(CLI::Range(0.1, kLongestWatchS));
    // A single pass follows from o.watch staying unset; the flag states it openly and clashes with
    // --watch.
    app.add_flag("--once", once, "a single pass (the default)")->excludes(watch);
    app.add_option("--wait-db", waitDbS,
                   "how long a single pass tries to reach the database before it exits with 3")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, kLongestWaitDbS))
        ->capture_default_str();

    CLI::Option* keep =
        app.add_option("--keep-months", keepMonths,
                       "after each pass, drop the stored attempts of the months that ended more "
                       "than N months ago (whole months; the files' positions stay, so their "
                       "rows are not stored again)")
            ->type_name("N")
            ->check(CLI::Range(1, kMostKeepMonths))
            ->excludes(initDb);

    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(argc, argv);
        // RunCollector chooses table making by whether initDb has text, so an option given with an
        // empty text would end up as a collecting run without the checks below.
        if (initDb->count() > 0 && o.initDb.empty()) {
            throw CLI::ValidationError("--init-db", "'' is not a connection string");
        }
        // Text libpq cannot read fails the same way on every try: said now, not after
        // --wait-db as a database that cannot be reached.
        const std::pair<const char*, const std::string*> texts[] = {{"--db", &o.db},
                                                                    {"--init-db", &o.initDb}};
        for (const auto& [option, text] : texts) {
            if (const std::string error = ConnectionTextError(*text); !error.empty()) {
                throw CLI::ValidationError(option, "the connection text is not valid: " + error);
            }
        }
        // These are needed only when collecting. required() would demand them beside --init-db
        // too, so they are tested by hand, and thrown inside the try to get the same wording and
        // exit code as CLI11's own errors.
        if (initDb->count() == 0) {
            if (db->count() == 0) {
                throw CLI::RequiredError("--db");
            }
            if (o.db.empty()) {
                throw CLI::ValidationError("--db", "'' is not a connection string");
            }
            if (folders->count() == 0) {
                throw CLI::RequiredError("FOLDER");
            }
        }
    } catch (const CLI::ParseError& e) {
        // exit writes the help or version text to out and an error's text to err. CLI11 has its
        // own number for each kind of error; they are folded into kExitUsage, so that none can be
        // taken for one of the program's other exit codes.
        const int code = app.exit(e, out, err);
        result.exitCode = code == 0 ? kExitStored : kExitUsage;
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    // Left unset when the option is missing, because RunCollector takes a set value as the order
    // to go on pass after pass.
    if (watch->count() > 0) {
        o.watch = Milliseconds(watchS);
    }
    o.waitDb = Milliseconds(waitDbS);
    // Unset means that no month is dropped; the 0 that keepMonths starts with must not reach the
    // options as a limit.
    if (keep->count() > 0) {
        o.keepMonths = keepMonths;
    }
    return result;
}
