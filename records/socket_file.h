// The socket replacements of a records folder: folder/sockets.csv, one row per
// replacement of a channel's programming socket, appended by AppendFolderRows (the day
// files' lock, whole rows, recovery of a cut last row). UTF-8 with a BOM, CRLF, a header:
//
//     when,station,port,channel,operator,insertions_before
//     2026-12-17T09:15:02.123+08:00,LINE-3,COM3,5,Wang,9876
//
// when: local time with its offset, as the record writes it; channel: 1-based;
// insertions_before: the socket's insertions counted when it was replaced.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/day_file.h"
#include "records/record_files.h"

extern const char kSocketFileName[];   // "sockets.csv"
extern const char kSocketFileStart[];  // BOM and header
constexpr int kSocketFieldCount = 6;

struct SocketReplacementRow {
    std::chrono::system_clock::time_point when;
    std::string station;
    std::string port;
    int channelIndex = 0;  // 0-based
    std::string operatorName;
    std::uint64_t insertionsBefore = 0;
};

// The row of one replacement, CRLF-ended.
std::string SocketReplacementLine(const SocketReplacementRow& row);

// Appends the rows to recordsFolder/sockets.csv in one write (none: nothing done).
DayFiles::Append AppendSocketReplacements(RecordFiles& files,
                                          const std::filesystem::path& recordsFolder,
                                          const std::vector<SocketReplacementRow>& rows,
                                          std::chrono::milliseconds lockBound);
