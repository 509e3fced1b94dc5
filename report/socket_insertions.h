// Socket insertions: how often each channel's programming socket has taken a device
// since it was last replaced, from the records folder alone, so that the count is the
// same after a restart and on any computer that reads the folder.
//
// An insertion is a record row whose outcome is not not_connected (the attempt reached
// the device). A socket is a station, port and channel. Its count runs over every day
// file of the folder and takes the rows that ended after its last replacement in
// sockets.csv (records/socket_file.h), so that a replacement in the middle of a day
// counts only the rows after it.
//
//     SocketInsertions counted = CountSocketInsertions(*PlatformReportFiles(), recordsFolder,
//                                                      {"LINE-3", "COM3", {5, 6}});
//     counted.sockets[{"LINE-3", "COM3", 5}].insertions
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "channels/job_outcome.h"
#include "report/record_row.h"
#include "report/report_files.h"

inline bool IsInsertion(JobOutcome outcome) {
    return outcome != JobOutcome::NotConnected;
}

// A socket's state against its life (0: not counted): at the life it is not started; from
// 90 % on it is said (exactly: insertions / life >= 9 / 10; lives up to 10^9).
inline bool AtSocketLife(std::uint64_t insertions, std::uint64_t life) {
    return life > 0 && insertions >= life;
}
inline bool NearSocketLife(std::uint64_t insertions, std::uint64_t life) {
    return life > 0 && insertions * 10 >= life * 9;
}

struct SocketKey {
    std::string station;
    std::string port;
    int channel = 1;  // 1-based
    auto operator<=>(const SocketKey&) const = default;
};

struct SocketReplacement {
    SocketKey socket;
    std::string when;  // as written: local time with its offset
    RecordTime time;
    std::string operatorName;
    std::uint64_t insertionsBefore = 0;
};

// The rows of recordsFolder/sockets.csv, in file order. A missing file has none; a row
// cut short at the end (a writer that crashed) and rows that do not parse are counted in
// skipped; error says why the file could not be read.
struct SocketReplacements {
    std::vector<SocketReplacement> rows;
    std::uint64_t skipped = 0;
    std::string error;
};
SocketReplacements ReadSocketReplacements(ReportFiles& files,
                                          const std::filesystem::path& recordsFolder);

// The sockets to count: empty fields take every value.
struct SocketScope {
    std::string station;
    std::string port;
    std::vector<int> channels;  // 1-based
};

struct SocketCount {
    std::uint64_t insertions = 0;               // since the last replacement
    std::optional<SocketReplacement> replaced;  // the last replacement (latest time)
};

struct SocketInsertions {
    // Every socket in scope with an insertion or a replacement.
    std::map<SocketKey, SocketCount> sockets;
    std::vector<std::string> unreadable;  // files that could not be read, with why
    std::uint64_t skippedRows = 0;        // rows of day files and sockets.csv not read
    // Why the day files' summaries could not be kept (the count is right all the same).
    std::string summariesError;
};

struct SocketCountOptions {
    int threads = 1;
    // The folder of the day files' summaries (report/socket_summaries.h): a closed day
    // file whose summary still matches its size and time is not read again. Empty: every
    // file is read and nothing is kept.
    std::filesystem::path summaries;
    // "YYYY-MM-DD": the day files of this day and later are always read and never
    // summarised (they still grow). Empty: today on this computer's clock.
    std::string today;
};

// Counts the sockets of recordsFolder (the folder of the day files and sockets.csv; a
// missing folder has none). With a station, a port and channels that have all been
// replaced, the day files from the day before the earliest of those replacements on are
// looked at; otherwise every day file.
SocketInsertions CountSocketInsertions(ReportFiles& files,
                                       const std::filesystem::path& recordsFolder,
                                       const SocketScope& scope, const SocketCountOptions& options);
// The same with `threads` threads and no summaries.
inline SocketInsertions CountSocketInsertions(ReportFiles& files,
                                              const std::filesystem::path& recordsFolder,
                                              const SocketScope& scope = {}, int threads = 1) {
    return CountSocketInsertions(files, recordsFolder, scope, SocketCountOptions{threads, {}, {}});
}
