/*
 * Turns socket summaries into CSV text and back, and keeps that text in one file per records
 * folder. A store goes through SocketSummariesText and a load through ParseSocketSummaries, so the
 * two must agree on field order and row widths. Both pass the folder through FolderText, which
 * makes the head row of a load match that of the store. A load that meets a problem gives an empty
 * map, while a store reports it as text, empty on success.
 */
#include "report/socket_summaries.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "records/csv.h"

namespace {

// The first row: what the file is, its version, and the records folder it is of.
constexpr std::string_view kKind = "orvalen socket summaries";
// Parsing compares this exactly, so a change of the row layout needs a new value here; files of
// the former layout then give no summaries.
constexpr std::string_view kVersion = "1";

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    // The whole text must be the number: "12" passes, while "", "12x", " 12" and a value too large
    // for Number fail.
    return !text.empty() && error == std::errc() && ptr == end;
}

std::string FolderText(const std::filesystem::path& recordsFolder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(recordsFolder, error);
    // Normalised by its text alone: "records" and "./records" give the same name from one working
    // folder, but links are not followed.
    return PathText((error ? recordsFolder : absolute).lexically_normal());
}

}  // namespace

std::filesystem::path DefaultSocketSummaries() {
    const std::filesystem::path cache = UserCacheFolder();
    // An empty cache folder is passed on as it is, since joining to it would give a path relative
    // to the working folder.
    return cache.empty() ? cache : cache / "socket-summaries";
}

std::filesystem::path SocketSummaryFile(const std::filesystem::path& folder,
                                        const std::filesystem::path& recordsFolder) {
    // FNV-1a: a short, stable name; the file's first row names the folder in full.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : FolderText(recordsFolder)) {
        // Without the cast, bytes above 127 would be sign-extended where char is signed, and the
        // name would differ between platforms.
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    char name[32];
    // Sixteen hex digits, ".csv" and the closing zero take 21 of the 32 bytes.
    std::snprintf(name, sizeof(name), "%016llx.csv", static_cast<unsigned long long>(hash));
    return folder / name;
}

// Rows: the head (kind, version, folder); per day file "file,path,size,modified,skipped,
// sockets" and its sockets' "socket,station,port,channel,insertions,first,last"; then
// "end,files".
std::string SocketSummariesText(const std::filesystem::path& recordsFolder,
                                const SocketSummaries& summaries) {
    std::string text =
        CsvRow({std::string(kKind), std::string(kVersion), FolderText(recordsFolder)});
    for (const auto& [path, summary] : summaries) {
        text += CsvRow({"file", path, std::to_string(summary.stamp.size),
                        std::to_string(summary.stamp.modified), std::to_string(summary.skipped),
                        std::to_string(summary.sockets.size())});
        for (const auto& [key, span] : summary.sockets) {
            text += CsvRow({"socket", key.station, key.port, std::to_string(key.channel),
                            std::to_string(span.insertions), std::to_string(span.firstEndedMs),
                            std::to_string(span.lastEndedMs)});
        }
    }
    // The count lets the parser tell a whole text from one cut between two rows.
    return text + CsvRow({"end", std::to_string(summaries.size())});
}

SocketSummaries ParseSocketSummaries(std::string_view text,
                                     const std::filesystem::path& recordsFolder) {
    const CsvParse parse = ParseCsv(text);
    const auto& rows = parse.rows;
    if (parse.malformed || parse.completeLength != text.size() || rows.size() < 2 ||
        rows[0] != std::vector<std::string>{std::string(kKind), std::string(kVersion),
                                            FolderText(recordsFolder)}) {
        return {};
    }
    SocketSummaries summaries;
    std::size_t i = 1;
    // Each turn takes one file row and the socket rows it announces. The loop stops at the first
    // row of another shape, which must then be the end row.
    while (i < rows.size() && rows[i].size() == 6 && rows[i][0] == "file") {
        FileSummary summary;
        std::size_t sockets = 0;
        const auto& head = rows[i++];
        // The bound on sockets is checked against the rows left before i + sockets is formed, so a
        // huge count can neither overflow the sum nor lead past the last row.
        if (!ParseNumber(head[2], summary.stamp.size) ||
            !ParseNumber(head[3], summary.stamp.modified) ||
            !ParseNumber(head[4], summary.skipped) || !ParseNumber(head[5], sockets) ||
            sockets > rows.size() - i) {
            return {};
        }
        for (const std::size_t end = i + sockets; i < end; ++i) {
            const auto& row = rows[i];
            // Built before the width is tested, hence the guards on row[1] and row[2]; the test
            // below then rejects the row.
            SocketKey key{row.size() == 7 ? row[1] : "", row.size() == 7 ? row[2] : "", 0};
            SocketSpan span;
            if (row.size() != 7 || row[0] != "socket" || !ParseNumber(row[3], key.channel) ||
                key.channel < 1 || key.channel > kMaxRecordChannel ||
                !ParseNumber(row[4], span.insertions) || !ParseNumber(row[5], span.firstEndedMs) ||
                !ParseNumber(row[6], span.lastEndedMs)) {
                return {};
            }
            summary.sockets.emplace(std::move(key), span);
        }
        summaries.emplace(head[1], std::move(summary));
    }
    std::size_t files = 0;
    // The end row must be the very last one. A file path met twice is held once in the map, so it
    // also leaves the size below the number of file rows.
    if (i + 1 != rows.size() || rows[i].size() != 2 || rows[i][0] != "end" ||
        !ParseNumber(rows[i][1], files) || files != summaries.size()) {
        return {};
    }
    return summaries;
}

SocketSummaries LoadSocketSummaries(const std::filesystem::path& file,
                                    const std::filesystem::path& recordsFolder) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? SocketSummaries{} : ParseSocketSummaries(text, recordsFolder);
}

std::string StoreSocketSummaries(const std::filesystem::path& file,
                                 const std::filesystem::path& recordsFolder,
                                 const SocketSummaries& summaries) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) {
        return PathText(file.parent_path()) + ": creating the folder failed: " + error.message();
    }
    // A name of this writer's own, renamed over the file once it is whole.
    std::random_device random;
    std::filesystem::path fresh = file;
    // The fresh file lies beside the target, so the rename stays within one folder.
    fresh += ".new-" + std::to_string(random()) + std::to_string(random());
    const std::string text = SocketSummariesText(recordsFolder, summaries);
    {
        std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closed before the test, because buffered bytes may fail to reach the disk only at this
        // point. A failed open shows up here as well.
        out.close();
        if (!out) {
            std::filesystem::remove(fresh, error);
            return PathText(fresh) + ": writing failed";
        }
    }
    std::filesystem::rename(fresh, file, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(fresh, ignored);
        return PathText(file) + ": replacing it failed: " + error.message();
    }
    return {};
}
