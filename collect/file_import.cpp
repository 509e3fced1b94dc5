#include "collect/file_import.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "collect/copy_text.h"
#include "collect/day_file_reader.h"
#include "linedb/collect_sql.h"
#include "report/record_stream.h"
#include "report/report_files.h"

namespace {

// Rows named on stderr per piece, of each kind; the rest are counted.
constexpr int kNamedRows = 5;
// The bytes kept of what was read last, to tell the file from another taking its name
// where no fingerprint was taken yet (files read by an older collector).
constexpr std::size_t kTailBytes = 256;

struct Progress {
    std::uint64_t readBytes = 0;
    std::uint64_t readLines = 0;
    std::string tail;  // the last bytes read (up to kTailBytes)
    std::optional<std::int64_t> fingerprint;
};

// A row that parsed but cannot be stored, with why.
struct Refusal {
    std::uint64_t line;
    std::string why;
};

// The server's message without its severity and its further lines.
std::string ServerReason(const PgError& error) {
    std::string text = error.what();
    text = text.substr(0, text.find('\n'));
    for (const char* prefix : {"ERROR:  ", "FATAL:  "}) {
        if (text.starts_with(prefix)) {
            text.erase(0, std::char_traits<char>::length(prefix));
        }
    }
    return text;
}

// The rows of one piece: those that parse and can be stored as COPY text, the others
// counted and the first few named.
class StagingSink : public RecordSink {
  public:
    // Ready for the next piece of the file at path.
    void Clear(const std::string& file) {
        path = file;
        copy.clear();
        staged.clear();
        ends.clear();
        rows = 0;
        skipped = 0;
        notes.clear();
        refusals.clear();
    }

    void Row(const RecordRow& row) override {
        ++rows;
        std::string_view why;
        if (!StorableRow(row, why)) {
            refusals.push_back({stream->RowLine(), std::string(why)});
            return;
        }
        AppendCopyRow(copy, stream->RowLine(), row);
        staged.push_back(stream->RowLine());
        ends.push_back(copy.size());
    }

    void Skipped(std::uint64_t line, std::string_view why) override {
        ++rows;
        if (++skipped <= kNamedRows) {
            notes.push_back(path + ":" + std::to_string(line) +
                            ": row skipped: " + std::string(why));
        }
    }

    // The COPY text of staged rows [first, last).
    std::string_view CopyOf(std::size_t first, std::size_t last) const {
        const std::size_t begin = first == 0 ? 0 : ends[first - 1];
        return std::string_view(copy).substr(begin, ends[last - 1] - begin);
    }

    std::string path;
    const RecordStream* stream = nullptr;
    std::string copy;
    std::vector<std::uint64_t> staged;  // their lines
    std::vector<std::size_t> ends;      // where each staged row's COPY text ends
    std::int64_t rows = 0;
    std::int64_t skipped = 0;
    std::vector<std::string> notes;
    std::vector<Refusal> refusals;  // rows the database cannot hold as written
};

Progress LockProgress(PgConnection& db, const std::string& path, const std::string& day) {
    db.Exec(collect_sql::kAddFile, {PgParam::Text(path), PgParam::Text(day)});
    const PgResult locked = db.Exec(collect_sql::kLockFile, {PgParam::Text(path)});
    Progress progress;
    progress.readBytes = static_cast<std::uint64_t>(locked.Int(0, 0));
    progress.readLines = static_cast<std::uint64_t>(locked.Int(0, 1));
    progress.tail = locked.Bytes(0, 2);
    if (!locked.IsNull(0, 3)) {
        progress.fingerprint = locked.Int(0, 3);
    }
    return progress;
}

// The rows met before (staged, not stored) whose key is stored with other results,
// noted in the database and named for stderr, each once.
std::vector<std::string> NoteConflicts(PgConnection& db, const std::string& path,
                                       std::span<const std::uint64_t> staged,
                                       const PgResult& stored) {
    std::unordered_set<std::uint64_t> storedLines;
    for (int i = 0; i < stored.Rows(); ++i) {
        storedLines.insert(static_cast<std::uint64_t>(stored.Int(i, 0)));
    }
    std::string metBefore = "{";
    for (std::uint64_t line : staged) {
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

// Stores staged rows (their COPY text, their lines): new attempts, and conflicts noted.
// Adds to piece and conflictNotes only when every statement succeeded.
void StoreRows(PgConnection& db, const std::string& path, std::string_view copy,
               std::span<const std::uint64_t> lines, ImportTally& piece,
               std::vector<std::string>& conflictNotes) {
    db.Copy(collect_sql::kCopyStaging, copy);
    const PgResult stored = db.Exec(collect_sql::kStoreAttempts, {PgParam::Text(path)});
    const std::int64_t metAgain = static_cast<std::int64_t>(lines.size()) - stored.Rows();
    std::vector<std::string> notes;
    if (metAgain > 0) {
        notes = NoteConflicts(db, path, lines, stored);
    }
    piece.stored += stored.Rows();
    piece.metAgain += metAgain;
    piece.conflicts += static_cast<std::int64_t>(notes.size());
    conflictNotes.insert(conflictNotes.end(), notes.begin(), notes.end());
}

// Stores the staged rows [first, last) under a savepoint. When the server refuses them,
// each half is tried on its own, down to single rows, which are noted as refused with
// the server's reason: one bad row in a piece costs about twice log2(rows) tries, not
// a try per row. nested: the staging table is emptied after a success, for the next
// range (the whole piece's rows go with the commit).
void StoreHalving(PgConnection& db, const StagingSink& sink, std::size_t first, std::size_t last,
                  bool nested, ImportTally& piece, std::vector<std::string>& conflictNotes,
                  std::vector<Refusal>& refused) {
    db.Exec(collect_sql::kSavepoint);
    try {
        const std::span<const std::uint64_t> lines =
            std::span<const std::uint64_t>(sink.staged).subspan(first, last - first);
        StoreRows(db, sink.path, sink.CopyOf(first, last), lines, piece, conflictNotes);
        if (nested) {
            db.Exec(collect_sql::kClearStaging);
        }
        db.Exec(collect_sql::kReleaseSavepoint);
        return;
    } catch (const PgError& error) {
        if (error.Transient() || error.OfTheSetup()) {
            throw;
        }
        db.Exec(collect_sql::kRollbackToSavepoint);
        db.Exec(collect_sql::kReleaseSavepoint);
        if (last - first == 1) {
            refused.push_back(
                {sink.staged[first], "the database refused it: " + ServerReason(error)});
            return;
        }
    }
    const std::size_t middle = first + (last - first) / 2;
    StoreHalving(db, sink, first, middle, true, piece, conflictNotes, refused);
    StoreHalving(db, sink, middle, last, true, piece, conflictNotes, refused);
}

// Feeds the stream from in at offset until about pieceBytes (fed) went in or the file
// ends; false (why set) when reading failed.
bool FeedPiece(const DayFileReader& in, std::uint64_t offset, RecordStream& stream,
               std::size_t pieceBytes, bool& atEnd, std::size_t& fed, std::string& why) {
    fed = 0;
    atEnd = false;
    while (fed < pieceBytes) {
        const std::span<char> space = stream.Space();
        std::size_t got = 0;
        if (!in.ReadAt(offset + fed, space, got, why)) {
            return false;
        }
        stream.Commit(got);
        fed += got;
        if (got < space.size()) {
            atEnd = true;
            break;
        }
    }
    return true;
}

// Whether the file's first bytes up to where reading stopped are those read last.
// False with why set when they cannot be read.
bool SameFile(const DayFileReader& in, std::uint64_t size, const Progress& progress, bool& same,
              std::string& why) {
    same = false;
    if (size < progress.readBytes) {
        return true;
    }
    if (progress.fingerprint) {
        std::int64_t now = 0;
        if (!in.Fingerprint(progress.readBytes, now, why)) {
            return false;
        }
        same = now == *progress.fingerprint;
        return true;
    }
    if (progress.tail.size() > progress.readBytes) {
        return true;
    }
    std::string tail;
    if (!in.ReadAt(progress.readBytes - progress.tail.size(), progress.tail.size(), tail, why)) {
        return false;
    }
    same = tail == progress.tail;
    return true;
}

}  // namespace

ImportTally& ImportTally::operator+=(const ImportTally& other) {
    rows += other.rows;
    stored += other.stored;
    metAgain += other.metAgain;
    conflicts += other.conflicts;
    skipped += other.skipped;
    refused += other.refused;
    return *this;
}

struct DayFileImporter::Reader {
    Reader() : stream(sink) { sink.stream = &stream; }

    StagingSink sink;
    RecordStream stream;
};

DayFileImporter::DayFileImporter(const ImportContext& context) : context(context) {}

DayFileImporter::~DayFileImporter() = default;

FileImport DayFileImporter::Import(const DayFile& file, ImportTally& tally) {
    PgConnection& db = context.db;
    const std::string path = PathText(file.path);
    if (!reader) {
        reader = std::make_unique<Reader>();
    }
    StagingSink& sink = reader->sink;
    RecordStream& stream = reader->stream;
    // A file that cannot be read is noted as such (the report names it); the note goes
    // once the file is read again.
    const auto unreadable = [&](const std::string& why) {
        db.Exec("ROLLBACK");
        db.Exec("BEGIN");
        db.Exec(collect_sql::kAddFile, {PgParam::Text(path), PgParam::Text(file.day)});
        db.Exec(collect_sql::kNoteReadError, {PgParam::Text(path), PgParam::Text(why)});
        db.Exec("COMMIT");
        return FileImport{FileImport::Kind::Unreadable, why};
    };
    try {
        for (;;) {
            DayFileReader in;
            bool missing = false;
            std::string why = in.Open(file.path, missing);
            if (missing) {
                return {};  // gone since it was listed: what was read of it stays
            }
            std::uint64_t size = 0;
            if (!why.empty() || !in.Size(size, why)) {
                return unreadable(why);
            }
            db.Exec("BEGIN");
            Progress progress = LockProgress(db, path, file.day);
            // The bytes up to where reading stopped must still be those read last:
            // otherwise the file was set aside and another took its name.
            bool same = false;
            if (!SameFile(in, size, progress, same, why)) {
                return unreadable(why);
            }
            if (!same) {
                context.say(path +
                            ": not the file read before (shorter, or other rows where "
                            "reading stopped); read again from its start");
                db.Exec(collect_sql::kRestartFile, {PgParam::Text(path)});
                progress = Progress();
            }
            std::int64_t fingerprint = 0;
            if (size == progress.readBytes) {
                // A last row cut short that was set aside is no longer there.
                if (!in.Fingerprint(progress.readBytes, fingerprint, why)) {
                    return unreadable(why);
                }
                db.Exec(collect_sql::kNoteCut,
                        {PgParam::Text(path), PgParam::Int(0), PgParam::Int(fingerprint)});
                db.Exec("COMMIT");
                return {};
            }
            sink.Clear(path);
            stream.Resume({progress.readBytes, progress.readLines + 1});
            bool atEnd = false;
            std::size_t fed = 0;
            if (!FeedPiece(in, progress.readBytes, stream, context.pieceBytes, atEnd, fed, why)) {
                return unreadable(why);
            }
            const RecordStream::Position handed = stream.Handed();
            // What the file's end holds after its last complete row: a row still being
            // written, or one cut short for good; the report counts it as the folder
            // report does, the next pass reads it once it is complete.
            const std::uint64_t cutBytes =
                atEnd && stream.Unfinished() ? progress.readBytes + fed - handed.bytes : 0;
            const std::uint64_t readTo = std::max(handed.bytes, progress.readBytes);
            if (!in.Fingerprint(readTo, fingerprint, why)) {
                return unreadable(why);
            }
            if (handed.bytes <= progress.readBytes) {
                db.Exec(collect_sql::kNoteCut,
                        {PgParam::Text(path), PgParam::Int(static_cast<std::int64_t>(cutBytes)),
                         PgParam::Int(fingerprint)});
                db.Exec("COMMIT");
                return {};  // only a row still being written
            }
            ImportTally piece;
            piece.rows = sink.rows;
            piece.skipped = sink.skipped;
            std::vector<std::string> conflictNotes;
            std::vector<Refusal> refused = sink.refusals;
            if (!sink.staged.empty()) {
                db.Exec(collect_sql::kMakeMonth, {PgParam::Text(path)});
                StoreHalving(db, sink, 0, sink.staged.size(), false, piece, conflictNotes, refused);
            }
            std::sort(refused.begin(), refused.end(),
                      [](const Refusal& a, const Refusal& b) { return a.line < b.line; });
            for (const Refusal& row : refused) {
                db.Exec(collect_sql::kNoteRefused,
                        {PgParam::Text(path), PgParam::Int(static_cast<std::int64_t>(row.line)),
                         PgParam::Text(row.why)});
            }
            piece.refused = static_cast<std::int64_t>(refused.size());
            std::string tail;
            const std::size_t tailBytes = std::min<std::uint64_t>(kTailBytes, handed.bytes);
            if (!in.ReadAt(handed.bytes - tailBytes, tailBytes, tail, why)) {
                return unreadable(why);
            }
            db.Exec(collect_sql::kAdvanceFile,
                    {PgParam::Text(path), PgParam::Int(static_cast<std::int64_t>(handed.bytes)),
                     PgParam::Int(static_cast<std::int64_t>(handed.line - 1)), PgParam::Bytes(tail),
                     PgParam::Int(piece.rows), PgParam::Int(piece.skipped + piece.refused),
                     PgParam::Int(static_cast<std::int64_t>(cutBytes)), PgParam::Int(fingerprint)});
            db.Exec("COMMIT");
            // Named once committed, so that a piece tried again after a failure names
            // them once.
            for (const std::string& note : sink.notes) {
                context.say(note);
            }
            if (sink.skipped > kNamedRows) {
                context.say(path + ": " + std::to_string(sink.skipped - kNamedRows) +
                            " more rows skipped");
            }
            for (std::size_t i = 0; i < refused.size() && i < kNamedRows; ++i) {
                context.say(path + ":" + std::to_string(refused[i].line) +
                            ": row not stored: " + refused[i].why);
            }
            if (refused.size() > kNamedRows) {
                context.say(path + ": " + std::to_string(refused.size() - kNamedRows) +
                            " more rows not stored (table refused_rows)");
            }
            for (const std::string& note : conflictNotes) {
                context.say(note);
            }
            tally += piece;
            if (atEnd || context.stopRequested()) {
                return {};
            }
        }
    } catch (const PgError& error) {
        if (error.Transient() || error.OfTheSetup()) {
            throw;
        }
        // The file's own statements refused: its transaction goes, the pass goes on.
        db.Exec("ROLLBACK");
        return {FileImport::Kind::Refused, ServerReason(error)};
    }
}
