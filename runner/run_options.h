// The command line of orvalen-run, parsed by CLI11 (its --help is the documentation).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/production_job.h"

struct RunOptions {
    std::string port;
    std::uint32_t baud = 115200;
    std::vector<int> channels;  // 0-based indices, ascending; all 24 by default
    // --channels failed: the channels whose last row today for this station and port did
    // not succeed, found at the start of the run (channels is then empty).
    bool failedChannels = false;
    // Insertions a socket takes before it is replaced; 0: not counted.
    std::uint64_t socketLife = 0;
    // --socket-replaced: channels (0-based) whose sockets were replaced, recorded first.
    std::vector<int> socketsReplaced;
    // Whether channels are burned: not when --socket-replaced is given without --channels.
    bool burn = true;
    // A burn still at status 0 after this long fails; nothing: no limit.
    std::optional<std::chrono::milliseconds> burnLimit = std::chrono::seconds(600);
    std::string recordsDir;  // empty: the record's default folder
    bool noRecords = false;
    std::string lineFolder;  // empty: nothing forwarded
    std::string station;     // the record's station column; empty: the computer's name
    // The production job: its texts go into every row; with a quantity, at most the lot's
    // remaining good devices are started (the lowest channels requested first).
    ProductionJob job;
    bool json = false;
    bool listPorts = false;
};

// Exit codes of orvalen-run.
constexpr int kExitSucceeded = 0;
constexpr int kExitNotAllSucceeded = 1;
constexpr int kExitUsage = 2;
constexpr int kExitPortNotOpened = 3;
constexpr int kExitRecordsNotWritten = 4;
// The records folder could not take the rows: no channel was started.
constexpr int kExitRecordsUnwritable = 5;
// The lot has its quantity of good devices already: no channel was started.
constexpr int kExitLotComplete = 6;
constexpr int kExitInterrupted = 130;
// An exception that nothing else caught: a fault of the runner, said on stderr.
constexpr int kExitUnexpectedError = 70;

struct RunCommandLine {
    RunOptions options;
    // Set when the program ends here: --help and --version (0), bad input (2).
    std::optional<int> exitCode;
    std::string out;  // for stdout (help, version)
    std::string err;  // for stderr (the usage error)
};

RunCommandLine ParseRunCommandLine(int argc, const char* const* argv);
