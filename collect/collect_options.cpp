#include "collect/collect_options.h"

#include <CLI/CLI.hpp>
#include <sstream>

namespace {

constexpr double kLongestWatchS = 24 * 3600.0;
constexpr double kLongestWaitDbS = 30.0;

std::chrono::milliseconds Milliseconds(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
}

}  // namespace

CollectCommandLine ParseCollectCommandLine(int argc, const char* const* argv) {
    CollectCommandLine result;
    CollectOptions& o = result.options;
    double watchS = 0;
    double waitDbS = kLongestWaitDbS;
    bool once = false;

    CLI::App app{
        "Stores every complete row of the production record's day files "
        "(records/YYYY-MM-DD.csv below each FOLDER) in PostgreSQL, once; reads only what "
        "was appended since the last pass.",
        "orvalen-collect"};
    app.set_version_flag("--version", "orvalen-collect " ORVALEN_VERSION);
    app.footer(
        "Exit codes: 0 every row stored; 1 a pass met conflicts, rows that do not parse or a "
        "folder that cannot be read (named on stderr); 2 usage; 3 the database cannot be "
        "reached (single pass); 130 stopped by SIGINT or SIGTERM after committing what was "
        "read.");
    app.add_option("--db", o.db,
                   "the database: any connection string or URI libpq takes, e.g. "
                   "postgresql://collector@line-server/line3 (the tables are made in it)")
        ->type_name("URL")
        ->required();
    app.add_option("FOLDER", o.folders,
                   "a station's records folder (the one that holds records/), or any folder "
                   "above several of them")
        ->type_name("FOLDER")
        ->required();
    CLI::Option* watch =
        app.add_option("--watch", watchS,
                       "pass after pass, this many seconds apart, until SIGINT or SIGTERM; "
                       "waits for the database whenever it is away")
            ->type_name("SECONDS")
            ->check(CLI::Range(0.1, kLongestWatchS));
    app.add_flag("--once", once, "a single pass (the default)")->excludes(watch);
    app.add_option("--wait-db", waitDbS,
                   "how long a single pass tries to reach the database before it exits with 3")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, kLongestWaitDbS))
        ->capture_default_str();

    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(argc, argv);
        if (o.db.empty()) {
            throw CLI::ValidationError("--db", "'' is not a connection string");
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        result.exitCode = code == 0 ? kExitStored : kExitUsage;
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    if (watch->count() > 0) {
        o.watch = Milliseconds(watchS);
    }
    o.waitDb = Milliseconds(waitDbS);
    return result;
}
