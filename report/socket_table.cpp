/*
 * Builds the report's socket lines from the records folders that hold day files. Each folder is
 * counted on its own, the counts are joined by socket, and the station and port filters are
 * applied last. Unreadable files are therefore listed even when their folder has no socket that
 * was asked for.
 */
#include "report/socket_table.h"

#include <algorithm>
#include <map>
#include <set>

#include "report/day_files.h"
#include "report/socket_insertions.h"

namespace {

bool Named(const std::vector<std::string>& names, const std::string& name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

SocketTable ReadSocketTable(ReportFiles& files, const std::vector<std::filesystem::path>& folders,
                            const std::vector<std::string>& stations,
                            const std::vector<std::string>& ports, std::uint64_t life,
                            int threads) {
    SocketTable table;
    const DayFileSearch found = FindDayFiles(files, folders, "", "");
    std::set<std::filesystem::path> recordsFolders;
    for (const DayFile& file : found.files) {
        // A set, so that a folder with many day files is counted once.
        recordsFolders.insert(file.path.parent_path());
    }
    std::map<SocketKey, SocketCount> sockets;
    for (const std::filesystem::path& folder : recordsFolders) {
        SocketInsertions counted = CountSocketInsertions(files, folder, {}, threads);
        table.unreadable.insert(table.unreadable.end(), counted.unreadable.begin(),
                                counted.unreadable.end());
        for (auto& [key, count] : counted.sockets) {
            auto [at, added] = sockets.emplace(key, count);
            // The larger count replaces the smaller instead of being added: 120 in one folder and
            // 118 in its copy give 120, not 238. On a tie the folder first in path order stays.
            if (!added && count.insertions > at->second.insertions) {
                at->second = std::move(count);
            }
        }
    }
    for (const auto& [key, count] : sockets) {
        if (!Named(stations, key.station) || !Named(ports, key.port)) {
            continue;
        }
        SocketLine line{key.station,      key.port,     key.channel,
                        count.insertions, std::nullopt, std::nullopt};
        if (count.replaced) {
            line.replaced = count.replaced->when;
        }
        // Left empty for 0, so that NearLife() gives false instead of comparing with a life of
        // zero.
        if (life > 0) {
            line.life = life;
        }
        table.lines.push_back(std::move(line));
    }
    return table;
}
