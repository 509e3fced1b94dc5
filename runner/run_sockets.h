// The sockets of a run, before any channel starts: the replacements of --socket-replaced
// recorded, the channels of --channels failed found, and each channel's insertions held
// against --socket-life. Each says its lines on stderr, in the --lang language.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/run_options.h"
#include "runner/run_output.h"

// Where a run's record goes: the records folder (with the day files and sockets.csv;
// empty when no folder was found) and the station and port its rows name.
struct RunSocketsPlace {
    std::filesystem::path recordsFolder;
    bool defaultFolder = false;  // no --records: the folder may be made with its parents
    std::string station;
    std::string port;
};
RunSocketsPlace SocketsPlaceOf(const RunOptions& options);

// Appends one replacement row per channel of --socket-replaced, each with the socket's
// insertions until then and the operator of --operator (empty when not given). Empty on
// success, else the reason (the folder named).
std::string RecordSocketReplacements(const RunSocketsPlace& place, const std::vector<int>& channels,
                                     const std::string& operatorName);

// The channels (0-based) whose last row in today's day file for the station and port did
// not succeed; error when the day file could not be read.
struct FailedToday {
    std::vector<int> channels;
    std::string error;
};
FailedToday FailedChannelsToday(const RunSocketsPlace& place);

// The requested channels held against life: those at it are not started ("socket_life")
// and said with what to do; those from 90 % on are said once. When the record cannot be
// read the sockets are not counted (said), and every channel starts.
struct SocketPlan {
    std::vector<int> start;  // 0-based
    std::vector<NotStarted> notStarted;
    std::optional<std::vector<SocketUse>> sockets;
};
SocketPlan PlanSockets(const RunSocketsPlace& place, const std::vector<int>& channels,
                       std::uint64_t life);
