#include "records/line_copy.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include "records/csv.h"
#include "records/record_line.h"
#include "records/record_paths.h"

namespace {

// How many bytes before the forwarded offset (the line copy's size) the state keeps to
// recognise the local file (the copy): more than one row.
constexpr std::size_t kTailKept = 1024;

struct ForwardState {
    std::uint64_t offset = 0;    // local bytes forwarded
    std::uint64_t lineSize = 0;  // the line copy's size after them
    std::string tail;            // the local bytes ending at offset
    std::string copyTail;        // the line copy's bytes ending at lineSize
};

// "OFFSET LINESIZE TAILLENGTH COPYTAILLENGTH\r\n", the tail's bytes, the copy's.
std::string StateText(const ForwardState& state) {
    return std::to_string(state.offset) + " " + std::to_string(state.lineSize) + " " +
           std::to_string(state.tail.size()) + " " + std::to_string(state.copyTail.size()) +
           "\r\n" + state.tail + state.copyTail;
}

std::optional<ForwardState> ParseState(const std::string& text) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string::npos) {
        return std::nullopt;
    }
    unsigned long long offset = 0;
    unsigned long long lineSize = 0;
    unsigned long long tailLength = 0;
    unsigned long long copyTailLength = 0;
    char extra = 0;
    if (std::sscanf(text.substr(0, end).c_str(), "%llu %llu %llu %llu%c", &offset, &lineSize,
                    &tailLength, &copyTailLength, &extra) != 4 ||
        tailLength + copyTailLength != text.size() - end - 2 || tailLength > offset ||
        copyTailLength > lineSize) {
        return std::nullopt;
    }
    return ForwardState{offset, lineSize, text.substr(end + 2, tailLength),
                        text.substr(end + 2 + tailLength)};
}

// The length of the complete rows (lines) at the start of bytes.
std::size_t CompleteLength(std::string_view bytes, LineCopyKind kind) {
    if (kind == LineCopyKind::DayFile) {
        return ParseCsv(bytes).completeLength;
    }
    const std::size_t last = bytes.rfind('\n');
    return last == std::string_view::npos ? 0 : last + 1;
}

// The rows (lines) in whole bytes, a day file's headers not counted (the one it starts
// with, and one appended when a file begun by an earlier version was upgraded).
std::uint64_t RowCount(std::string_view bytes, LineCopyKind kind) {
    if (kind == LineCopyKind::Log) {
        return static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    }
    const CsvParse parse = ParseCsv(bytes);
    return static_cast<std::uint64_t>(
        std::count_if(parse.rows.begin(), parse.rows.end(),
                      [](const std::vector<std::string>& row) { return row[0] != "record"; }));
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

std::filesystem::path ForwardStateFile(const std::filesystem::path& local,
                                       const std::string& target) {
    std::filesystem::path state = local;
    state += RecordPath("." + target + ".forwarded");
    return state;
}

namespace {

// Where forwarding stands, when the state is proven by both files: the local file still
// holds the kept tail at the kept offset, and the line copy the kept copy tail at the
// kept size. Sets toSend to the local rows since (less what an interrupted write already
// put in the copy) and the new state; false on any mismatch, error set on a failure.
bool FromState(RecordFiles& files, const std::filesystem::path& local,
               const std::filesystem::path& line, LineCopyKind kind, const ForwardState& state,
               std::string& toSend, ForwardState& next, std::string& error) {
    std::string chunk;
    bool missing = false;
    const std::uint64_t from = state.offset - state.tail.size();
    if (error = files.ReadFrom(local, from, chunk, missing); !error.empty() || missing) {
        return false;
    }
    if (chunk.compare(0, state.tail.size(), state.tail) != 0) {
        return false;  // the local file was replaced, cut or started again
    }
    std::string fresh = chunk.substr(state.tail.size());
    fresh.resize(CompleteLength(fresh, kind));

    std::string copyChunk;
    const std::uint64_t copyFrom = state.lineSize - state.copyTail.size();
    if (error = files.ReadFrom(line, copyFrom, copyChunk, missing); !error.empty() || missing) {
        return false;
    }
    if (copyChunk.compare(0, state.copyTail.size(), state.copyTail) != 0) {
        return false;  // the copy was cut, replaced or lost its tail
    }
    // What the copy gained since: a write whose success was not seen put the start of
    // fresh there; anything else is compared as a whole.
    const std::string_view gained = std::string_view(copyChunk).substr(state.copyTail.size());
    if (fresh.compare(0, gained.size(), gained) != 0) {
        return false;
    }
    toSend = fresh.substr(gained.size());
    const std::string localText = state.tail + fresh;
    const std::string copyText = copyChunk + toSend;
    next = {state.offset + fresh.size(), state.lineSize + gained.size() + toSend.size(),
            LastBytes(localText, kTailKept), LastBytes(copyText, kTailKept)};
    return true;
}

}  // namespace

LineCopyResult ForwardToLineCopy(RecordFiles& files, const std::filesystem::path& local,
                                 const std::filesystem::path& line, LineCopyKind kind,
                                 const std::string& target) {
    LineCopyResult result;
    const std::filesystem::path stateFile = ForwardStateFile(local, target);
    std::string stateText;
    bool stateMissing = false;
    if (result.error = files.Read(stateFile, stateText, stateMissing); !result.error.empty()) {
        return result;
    }
    const std::optional<ForwardState> state = stateMissing ? std::nullopt : ParseState(stateText);

    std::string toSend;
    ForwardState next;
    if (state && FromState(files, local, line, kind, *state, toSend, next, result.error)) {
        if (!toSend.empty()) {
            if (result.error = files.Append(line, toSend, true); !result.error.empty()) {
                return result;
            }
        }
        result.rows = RowCount(toSend, kind);
        if (!toSend.empty() || next.offset != state->offset) {
            result.error = files.Replace(stateFile, StateText(next));
        }
        return result;
    }
    if (!result.error.empty()) {
        return result;
    }

    // Nothing proven: the copy is compared with the local file and made whole.
    std::string localText;
    bool localMissing = false;
    if (result.error = files.Read(local, localText, localMissing);
        !result.error.empty() || localMissing) {
        return result;
    }
    const std::size_t complete = CompleteLength(localText, kind);
    if (complete == 0) {
        return result;
    }
    localText.resize(complete);
    std::string copy;
    bool copyMissing = false;
    if (result.error = files.Read(line, copy, copyMissing); !result.error.empty()) {
        return result;
    }
    const std::size_t copyComplete = CompleteLength(copy, kind);
    const std::string torn = copy.substr(copyComplete);
    copy.resize(copyComplete);
    const std::string missing = MissingFromCopy(localText, complete, copy, copyMissing, kind);
    std::string appended = missing;
    if (torn.empty()) {
        // The copy ends on a whole row.
    } else if (missing.compare(0, torn.size(), torn) == 0) {
        // The copy lost the end of the row it ends with: it is completed.
        appended = missing.substr(torn.size());
        copy += torn;
    } else {
        // A cut row that is not the next one: the copy goes back to its last whole row.
        if (result.error = files.Replace(line, copy); !result.error.empty()) {
            return result;
        }
    }
    if (!appended.empty()) {
        if (result.error = files.Append(line, appended, true); !result.error.empty()) {
            return result;
        }
    }
    result.rows = RowCount(missing, kind);
    const std::string copyText = copy + appended;
    result.error = files.Replace(
        stateFile, StateText({complete, copyText.size(), LastBytes(localText, kTailKept),
                              LastBytes(copyText, kTailKept)}));
    return result;
}
