// The sockets of one or more records folders as the report shows them: one line per
// station, port and channel with its insertions since the last replacement, that
// replacement's time and the life when it is known. Views (the report's JSON, the HTML
// page) show it; CountSocketInsertions (socket_insertions.h) is the one definition.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "report/report_files.h"
#include "report/socket_insertions.h"

struct SocketLine {
    std::string station;
    std::string port;
    int channel = 1;
    std::uint64_t insertions = 0;
    std::optional<std::string> replaced;  // the last replacement's time as written
    std::optional<std::uint64_t> life;    // when known

    // At 90 % of the life or more (false when the life is not known).
    bool NearLife() const { return life && NearSocketLife(insertions, *life); }
};

struct SocketTable {
    std::vector<SocketLine> lines;        // by station, port, channel
    std::vector<std::string> unreadable;  // files that could not be read, with why
};

// The sockets of every records folder that holds day files below folders, those of
// stations and ports named (all when none named); life: 0 when not known. A socket met
// in several records folders (a station's folder and its line copy) is counted once,
// from the folder with the most insertions.
SocketTable ReadSocketTable(ReportFiles& files, const std::vector<std::filesystem::path>& folders,
                            const std::vector<std::string>& stations,
                            const std::vector<std::string>& ports, std::uint64_t life, int threads);
