#include "records/line_copy.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include "records/csv.h"
#include "records/record_line.h"

namespace {

// How many local bytes before the forwarded offset the state keeps to recognise the
// file: more than one row.
constexpr std::size_t kTailKept = 1024;

struct ForwardState {
    std::uint64_t offset = 0;    // local bytes forwarded
    std::uint64_t lineSize = 0;  // the line copy's size after them
    std::string tail;            // the local bytes ending at offset
};

// "OFFSET LINESIZE TAILLENGTH\r\n" then the tail's bytes.
std::string StateText(const ForwardState& state) {
    return std::to_string(state.offset) + " " + std::to_string(state.lineSize) + " " +
           std::to_string(state.tail.size()) + "\r\n" + state.tail;
}

std::optional<ForwardState> ParseState(const std::string& text) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    unsigned long long offset = 0;
    unsigned long long lineSize = 0;
    unsigned long long tailLength = 0;
    char extra = 0;
    if (std::sscanf(text.substr(0, end).c_str(), "%llu %llu %llu%c", &offset, &lineSize,
                    &tailLength, &extra) != 3 ||
        tailLength != text.size() - end - 2 || tailLength > offset) {
        return std::nullopt;
    }
    return ForwardState{offset, lineSize, text.substr(end + 2)};
}

// The length of the complete rows (lines) at the start of bytes.
std::size_t CompleteLength(std::string_view bytes, LineCopyKind kind) {
    if (kind == LineCopyKind::DayFile) {
        return ParseCsv(bytes).completeLength;
    }
    const std::size_t last = bytes.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

// The rows (lines) in whole bytes, a day file's header not counted.
std::uint64_t RowCount(std::string_view bytes, LineCopyKind kind, bool withHeader) {
    if (kind == LineCopyKind::Log) {
        return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }
    const std::size_t rows = ParseCsv(bytes).rows.size();
    return withHeader && rows > 0 ? rows - 1 : rows;
}

// The raw rows of a day file's complete part (the BOM left out): each ends at a line
// feed outside quotes.
std::vector<std::string_view> RawRows(std::string_view text) {
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.remove_prefix(3);
    }
    std::vector<std::string_view> rows;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            quoted = !quoted;
        } else if (text[i] == '\n' && !quoted) {
            rows.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    return rows;
}

std::string LastBytes(std::string_view bytes, std::size_t count) {
    return std::string(bytes.substr(bytes.size() - std::min(bytes.size(), count)));
}

// What of local's complete part (ending at complete) is not in the line copy yet, when
// nothing kept says where forwarding stands.
std::string MissingFromCopy(const std::string& local, std::size_t complete, const std::string& copy,
                            bool copyMissing, LineCopyKind kind) {
    const std::string_view whole = std::string_view(local).substr(0, complete);
    const std::size_t copyComplete = CompleteLength(copy, kind);
    if (copyMissing || copyComplete == 0) {
        return std::string(whole);
    }
    if (kind == LineCopyKind::Log) {
        if (whole.substr(0, copyComplete) == std::string_view(copy).substr(0, copyComplete)) {
            return std::string(whole.size() > copyComplete ? whole.substr(copyComplete) : "");
        }
        // The local log started again: go on after the copy's last line where the local
        // one holds it, else forward it all.
        const std::string_view copyView = std::string_view(copy).substr(0, copyComplete);
        const std::size_t lastStart = copyView.rfind('\n', copyView.size() - 2);
        const std::string_view lastLine =
            copyView.substr(lastStart == std::string_view::npos ? 0 : lastStart + 1);
        for (std::size_t at = whole.rfind(lastLine); at != std::string_view::npos;
             at = at == 0 ? std::string_view::npos : whole.rfind(lastLine, at - 1)) {
            if (at == 0 || whole[at - 1] == '\n') {
                return std::string(whole.substr(at + lastLine.size()));
            }
        }
        return std::string(whole);
    }
    // A day file: every row the copy does not hold, in the local order. A row is one
    // attempt (its number, port, channel and times), so equal bytes are the same record.
    std::unordered_set<std::string_view> inCopy;
    for (const std::string_view row : RawRows(std::string_view(copy).substr(0, copyComplete))) {
        inCopy.insert(row);
    }
    std::string missing;
    for (const std::string_view row : RawRows(whole)) {
        if (inCopy.count(row) == 0) {
            missing += row;
        }
    }
    return missing;
}

}  // namespace

std::filesystem::path ForwardStateFile(const std::filesystem::path& local) {
    std::filesystem::path state = local;
    state += ".forwarded";
    return state;
}

LineCopyResult ForwardToLineCopy(RecordFiles& files, const std::filesystem::path& local,
                                 const std::filesystem::path& line, LineCopyKind kind) {
    LineCopyResult result;
    const std::filesystem::path stateFile = ForwardStateFile(local);
    std::string stateText;
    bool stateMissing = false;
    if (result.error = files.Read(stateFile, stateText, stateMissing); !result.error.empty()) {
        return result;
    }
    std::optional<ForwardState> state = stateMissing ? std::nullopt : ParseState(stateText);

    // Verified: the local file still holds the kept tail at the kept offset.
    std::string fresh;  // local bytes from the offset on
    bool localMissing = false;
    if (state) {
        std::string chunk;
        const std::uint64_t from = state->offset - state->tail.size();
        if (result.error = files.ReadFrom(local, from, chunk, localMissing);
            !result.error.empty() || localMissing) {
            return result;
        }
        if (chunk.compare(0, state->tail.size(), state->tail) == 0) {
            fresh = chunk.substr(state->tail.size());
        } else {
            state.reset();
        }
    }

    std::string prefix;  // sent before the rows, not counted
    std::string toSend;
    std::uint64_t newOffset = 0;
    std::uint64_t lineSize = 0;
    bool withHeader = false;
    std::string localText;  // the local bytes up to newOffset, when read whole
    if (state) {
        const std::size_t complete = CompleteLength(fresh, kind);
        if (complete == 0) {
            return result;
        }
        fresh.resize(complete);
        // Did the copy gain bytes since (a write whose success was not seen)?
        std::string gained;
        bool copyMissing = false;
        if (result.error = files.ReadFrom(line, state->lineSize, gained, copyMissing);
            !result.error.empty()) {
            return result;
        }
        lineSize = state->lineSize;
        std::size_t skip = 0;
        if (copyMissing) {
            lineSize = 0;
            if (kind == LineCopyKind::DayFile && state->offset > 0) {
                prefix = kRecordFileStart;  // the copy was taken away: a new one
            }
        } else if (!gained.empty()) {
            if (fresh.compare(0, gained.size(), gained) == 0) {
                skip = gained.size();
            } else if (gained.back() != '\n') {
                prefix = "\r\n";  // someone else's cut row: ours start on their own line
            }
            lineSize += gained.size();
        }
        toSend += fresh.substr(skip);
        withHeader = state->offset == 0;
        newOffset = state->offset + complete;
        localText = state->tail + fresh;
        if (toSend.empty()) {
            result.error = files.Replace(
                stateFile, StateText({newOffset, lineSize, LastBytes(localText, kTailKept)}));
            return result;
        }
    } else {
        if (result.error = files.Read(local, localText, localMissing);
            !result.error.empty() || localMissing) {
            return result;
        }
        const std::size_t complete = CompleteLength(localText, kind);
        if (complete == 0) {
            return result;
        }
        std::string copy;
        bool copyMissing = false;
        if (result.error = files.Read(line, copy, copyMissing); !result.error.empty()) {
            return result;
        }
        toSend = MissingFromCopy(localText, complete, copy, copyMissing, kind);
        withHeader = copyMissing || CompleteLength(copy, kind) == 0;
        if (!copy.empty() && CompleteLength(copy, kind) < copy.size()) {
            // The copy ends in a cut row (a write that failed half-way): end it, so that
            // the next row starts on its own line.
            prefix = "\r\n";
        }
        lineSize = copy.size();
        newOffset = complete;
        localText.resize(complete);
    }

    if (!toSend.empty()) {
        if (result.error = files.Append(line, prefix + toSend, true); !result.error.empty()) {
            return result;
        }
    }
    result.rows = RowCount(toSend, kind, withHeader);
    const std::uint64_t sent = toSend.empty() ? 0 : prefix.size() + toSend.size();
    result.error = files.Replace(
        stateFile, StateText({newOffset, lineSize + sent, LastBytes(localText, kTailKept)}));
    return result;
}
