// The command line of orvalen-collect, parsed by CLI11 (its --help is the
// documentation).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct CollectOptions {
    // A libpq connection string or URI (service=NAME too); libpq's environment fills
    // in what it leaves out.
    std::string db;
    // Set: make or upgrade the tables in this database, grant the roles, and end.
    std::string initDb;
    std::string collectorRole = "orvalen_collector";
    std::string readerRole = "orvalen_reader";
    std::vector<std::string> folders;
    // Passes this far apart, for ever; nothing: one pass.
    std::optional<std::chrono::milliseconds> watch;
    // Set: after each pass, the attempts of months that ended more than this many
    // months ago are dropped, a month's table at a time.
    std::optional<int> keepMonths;
    // How long a single pass tries to reach the database before it gives up.
    std::chrono::milliseconds waitDb = std::chrono::seconds(30);
};

// Exit codes of orvalen-collect.
constexpr int kExitStored = 0;
constexpr int kExitNotAllStored = 1;  // rows or files not stored, unreadable files or folders
constexpr int kExitUsage = 2;         // also a connection text libpq cannot read
constexpr int kExitNoDatabase = 3;    // cannot be reached or work now, refuses, no tables
constexpr int kExitInterrupted = 130;

struct CollectCommandLine {
    CollectOptions options;
    // Set when the program ends here: --help and --version (0), bad input (2).
    std::optional<int> exitCode;
    std::string out;
    std::string err;
};

CollectCommandLine ParseCollectCommandLine(int argc, const char* const* argv);
