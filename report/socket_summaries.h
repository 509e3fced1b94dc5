// Socket summaries: what each closed day file holds for the sockets' insertion count,
// kept between counts so that a count reads again only the files that changed (today's,
// and any file whose size or time of last change differs from its summary's).
//
// A file's summary has, per station, port and channel, its insertions and the earliest
// and latest end among them, and the rows the reader skipped. A socket replaced at T
// takes a file's whole count when its earliest end is after T, nothing when its latest
// is at or before T; otherwise (the day of the replacement) the file is read again.
//
// The summaries of one records folder are one file in a per-user folder (the records
// folder may be read-only, or a share): <folder>/<hash of the records folder's path>.csv.
// It is written whole under a name of its own and renamed over the old one, so that a
// reader sees the old file or the new one; of two writers at once the last one's
// summaries stay, and the next count makes the others again. A file that does not read
// back whole (up to its end row) gives no summaries at all.
//
//     const std::filesystem::path file = SocketSummaryFile(DefaultSocketSummaries(),
//     recordsFolder); SocketSummaries summaries = LoadSocketSummaries(file, recordsFolder);
//     ... summaries["/data/records/2026-12-17.csv"] = summary; ...
//     StoreSocketSummaries(file, recordsFolder, summaries);
#pragma once

#include <climits>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "report/report_files.h"
#include "report/socket_insertions.h"

struct SocketSpan {
    std::uint64_t insertions = 0;
    long long firstEndedMs = LLONG_MAX;  // the earliest end of an insertion (UTC ms)
    long long lastEndedMs = LLONG_MIN;   // the latest

    void Add(long long endedMs) {
        ++insertions;
        firstEndedMs = endedMs < firstEndedMs ? endedMs : firstEndedMs;
        lastEndedMs = endedMs > lastEndedMs ? endedMs : lastEndedMs;
    }
    // The insertions that ended after countsAfterMs; none when the file must be read
    // again to know (some ended after it and some not).
    std::optional<std::uint64_t> After(long long countsAfterMs) const {
        if (firstEndedMs > countsAfterMs) {
            return insertions;
        }
        if (lastEndedMs <= countsAfterMs) {
            return 0;
        }
        return std::nullopt;
    }
    bool operator==(const SocketSpan&) const = default;
};

struct FileSummary {
    ReportFiles::Stamp stamp;  // of the file when it was read
    std::uint64_t skipped = 0;
    std::map<SocketKey, SocketSpan> sockets;  // those with an insertion
    bool operator==(const FileSummary&) const = default;
};

// By the day file's path, as PathText gives it.
using SocketSummaries = std::map<std::string, FileSummary>;

// Where the console and orvalen-run keep the summaries: the user's cache folder's
// "socket-summaries" (empty when there is none: nothing is kept).
std::filesystem::path DefaultSocketSummaries();

// The file of recordsFolder's summaries in folder.
std::filesystem::path SocketSummaryFile(const std::filesystem::path& folder,
                                        const std::filesystem::path& recordsFolder);

// The text of the summaries file, and back: nothing when the text is not whole, is of
// another version or of another records folder.
std::string SocketSummariesText(const std::filesystem::path& recordsFolder,
                                const SocketSummaries& summaries);
SocketSummaries ParseSocketSummaries(std::string_view text,
                                     const std::filesystem::path& recordsFolder);

// A missing or damaged file is no summaries.
SocketSummaries LoadSocketSummaries(const std::filesystem::path& file,
                                    const std::filesystem::path& recordsFolder);
// Writes the summaries (creating the folder); an error naming the file when it fails.
std::string StoreSocketSummaries(const std::filesystem::path& file,
                                 const std::filesystem::path& recordsFolder,
                                 const SocketSummaries& summaries);
