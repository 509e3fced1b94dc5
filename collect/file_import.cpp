#include "collect/file_import.h"

#include <algorithm>
#include <fstream>
#include <unordered_set>
#include <vector>

#include "collect/attempt_row.h"
#include "collect/collect_sql.h"
#include "collect/complete_rows.h"
#include "collect/copy_text.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Rows named on stderr per chunk for each kind; the rest are counted.
constexpr int kNamedRows = 5;

struct Progress {
    std::int64_t readBytes = 0;
    std::int64_t readLines = 0;
    std::string lastRow;  // the last complete row read, CRLF included
};

// Reads up to length bytes at offset; fewer at the end of the file.
bool ReadAt(std::ifstream& in, std::int64_t offset, std::size_t length, std::string& bytes) {
    bytes.resize(length);
    in.clear();
    in.seekg(offset);
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

struct Chunk {
    std::string copy;                  // the staged rows, COPY text
    std::vector<std::int64_t> staged;  // their lines
    std::int64_t rows = 0;
    std::int64_t skipped = 0;
    std::vector<std::string> skippedNotes;
};

void StageRows(const std::string& fileText, const CompleteRows& split, bool fromStart,
               Chunk& chunk) {
    bool first = fromStart;
    for (const CompleteRow& row : split.rows) {
        if (first && IsHeaderRow(row.text)) {
            first = false;
            continue;
        }
        first = false;
        ++chunk.rows;
        std::string why;
        std::optional<AttemptRow> attempt = ParseAttemptRow(row.text, why);
        if (attempt && !(StorableText(attempt->station) && StorableText(attempt->port) &&
                         StorableText(attempt->reason))) {
            attempt.reset();
            why = "text that is not UTF-8";
        }
        if (!attempt) {
            if (++chunk.skipped <= kNamedRows) {
                chunk.skippedNotes.push_back(fileText + ":" + std::to_string(row.line) +
                                             ": row skipped: " + why);
            }
            continue;
        }
        AppendCopyRow(chunk.copy, row.line, *attempt);
        chunk.staged.push_back(row.line);
    }
}

Progress LockProgress(PgConnection& db, const std::string& path, const std::string& day) {
    db.Exec(collect_sql::kAddFile, {PgParam::Text(path), PgParam::Text(day)});
    const PgResult locked = db.Exec(collect_sql::kLockFile, {PgParam::Text(path)});
    Progress progress;
    progress.readBytes = locked.Int(0, 0);
    progress.readLines = locked.Int(0, 1);
    progress.lastRow = locked.Bytes(0, 2);
    return progress;
}

// The rows met before (staged, not stored) whose key is stored with other results,
// noted in the database and named for stderr, each once.
std::vector<std::string> NoteConflicts(PgConnection& db, const std::string& path,
                                       const std::vector<std::int64_t>& staged,
                                       const PgResult& stored) {
    std::unordered_set<std::int64_t> storedLines;
    for (int i = 0; i < stored.Rows(); ++i) {
        storedLines.insert(stored.Int(i, 0));
    }
    std::string metBefore = "{";
    for (std::int64_t line : staged) {
        if (!storedLines.contains(line)) {
            metBefore += (metBefore.size() > 1 ? "," : "") + std::to_string(line);
        }
    }
    metBefore += "}";
    const PgResult noted =
        db.Exec(collect_sql::kNoteConflicts, {PgParam::Text(path), PgParam::Text(metBefore)});
    std::vector<std::pair<std::int64_t, std::string>> notes;
    for (int i = 0; i < noted.Rows(); ++i) {
        notes.emplace_back(noted.Int(i, 0),
                           path + ":" + std::string(noted.Text(i, 0)) +
                               ": other results than the attempt stored from " +
                               std::string(noted.Text(i, 1)) + ":" + std::string(noted.Text(i, 2)) +
                               " (same station, port, channel and start); the stored one is kept");
    }
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> texts;
    for (auto& note : notes) {
        texts.push_back(std::move(note.second));
    }
    return texts;
}

}  // namespace

ImportTally& ImportTally::operator+=(const ImportTally& other) {
    rows += other.rows;
    stored += other.stored;
    metAgain += other.metAgain;
    conflicts += other.conflicts;
    skipped += other.skipped;
    return *this;
}

void ImportDayFile(const ImportContext& context, const DayFile& file, ImportTally& tally) {
    PgConnection& db = context.db;
    const std::string path = file.path.string();
    for (;;) {
        std::ifstream in(file.path, std::ios::binary | std::ios::ate);
        if (!in) {
            return;  // gone since it was listed: what was read of it stays
        }
        const std::int64_t size = in.tellg();
        db.Exec("BEGIN");
        Progress progress = LockProgress(db, path, file.day);
        if (size == progress.readBytes) {
            db.Exec("COMMIT");
            return;
        }
        // The bytes before where reading stopped must still be the row read last:
        // otherwise the file was set aside and another took its name.
        const std::int64_t checkFrom =
            progress.readBytes - static_cast<std::int64_t>(progress.lastRow.size());
        std::string bytes;
        std::size_t want = context.chunkBytes;
        bool same = size > progress.readBytes && checkFrom >= 0;
        if (same) {
            if (!ReadAt(in, checkFrom, progress.lastRow.size() + want, bytes)) {
                db.Exec("ROLLBACK");
                context.say(path + ": cannot be read");
                return;
            }
            same = bytes.compare(0, progress.lastRow.size(), progress.lastRow) == 0;
        }
        if (!same) {
            context.say(path +
                        ": not the file read before (shorter, or other rows); read again "
                        "from its start");
            db.Exec(collect_sql::kRestartFile, {PgParam::Text(path)});
            progress = Progress();
            if (!ReadAt(in, 0, want, bytes)) {
                db.Exec("ROLLBACK");
                context.say(path + ": cannot be read");
                return;
            }
        } else {
            bytes.erase(0, progress.lastRow.size());
        }
        // The byte-order mark opens the file; the header row follows it.
        const bool fromStart = progress.readBytes == 0;
        std::size_t skip = 0;
        if (fromStart && bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
            skip = kByteOrderMark.size();
        }
        CompleteRows split =
            SplitCompleteRows(std::string_view(bytes).substr(skip), progress.readLines);
        // A row longer than a chunk: read on until it ends or the file does.
        while (split.rows.empty() &&
               progress.readBytes + static_cast<std::int64_t>(bytes.size()) < size) {
            want *= 2;
            if (!ReadAt(in, progress.readBytes, want, bytes)) {
                break;
            }
            split = SplitCompleteRows(std::string_view(bytes).substr(skip), progress.readLines);
        }
        if (split.rows.empty()) {
            db.Exec("COMMIT");
            return;  // only a row still being written
        }
        Chunk chunk;
        StageRows(path, split, fromStart, chunk);
        ImportTally part;
        part.rows = chunk.rows;
        part.skipped = chunk.skipped;
        std::vector<std::string> conflictNotes;
        if (!chunk.staged.empty()) {
            db.Copy(collect_sql::kCopyStaging, chunk.copy);
            const PgResult stored = db.Exec(collect_sql::kStoreAttempts, {PgParam::Text(path)});
            part.stored = stored.Rows();
            part.metAgain = static_cast<std::int64_t>(chunk.staged.size()) - part.stored;
            if (part.metAgain > 0) {
                conflictNotes = NoteConflicts(db, path, chunk.staged, stored);
                part.conflicts = static_cast<std::int64_t>(conflictNotes.size());
            }
        }
        const std::size_t consumed = skip + split.length;
        const std::string_view lastRow =
            std::string_view(bytes)
                .substr(skip)
                .substr(0, split.length)
                .substr(split.length - split.rows.back().text.size() - 2);
        db.Exec(collect_sql::kAdvanceFile,
                {PgParam::Text(path),
                 PgParam::Int(progress.readBytes + static_cast<std::int64_t>(consumed)),
                 PgParam::Int(split.lines), PgParam::Bytes(std::string(lastRow)),
                 PgParam::Int(part.rows), PgParam::Int(part.skipped)});
        db.Exec("COMMIT");
        // Named once committed, so that a chunk retried after a failure names them once.
        for (const std::string& note : chunk.skippedNotes) {
            context.say(note);
        }
        if (chunk.skipped > kNamedRows) {
            context.say(path + ": " + std::to_string(chunk.skipped - kNamedRows) +
                        " more rows skipped");
        }
        for (const std::string& note : conflictNotes) {
            context.say(note);
        }
        tally += part;
        if (context.stopRequested()) {
            return;
        }
    }
}
