#include "collect/file_import.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <unordered_set>
#include <vector>

#include "collect/collect_sql.h"
#include "collect/copy_text.h"
#include "report/record_stream.h"
#include "report/report_files.h"

namespace {

// Rows named on stderr per piece; the rest are counted.
constexpr int kNamedRows = 5;
// The bytes kept of what was read last, to tell the file from another taking its name.
constexpr std::size_t kTailBytes = 256;

struct Progress {
    std::uint64_t readBytes = 0;
    std::uint64_t readLines = 0;
    std::string tail;  // the last bytes read (up to kTailBytes)
};

// Up to length bytes at offset; fewer at the end of the file.
std::string ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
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
        rows = 0;
        skipped = 0;
        notes.clear();
    }

    void Row(const RecordRow& row) override {
        std::string_view why;
        if (!StorableRow(row, why)) {
            Skipped(stream->RowLine(), why);
            return;
        }
        ++rows;
        AppendCopyRow(copy, stream->RowLine(), row);
        staged.push_back(stream->RowLine());
    }

    void Skipped(std::uint64_t line, std::string_view why) override {
        ++rows;
        if (++skipped <= kNamedRows) {
            notes.push_back(path + ":" + std::to_string(line) +
                            ": row skipped: " + std::string(why));
        }
    }

    std::string path;
    const RecordStream* stream = nullptr;
    std::string copy;
    std::vector<std::uint64_t> staged;  // their lines
    std::int64_t rows = 0;
    std::int64_t skipped = 0;
    std::vector<std::string> notes;
};

Progress LockProgress(PgConnection& db, const std::string& path, const std::string& day) {
    db.Exec(collect_sql::kAddFile, {PgParam::Text(path), PgParam::Text(day)});
    const PgResult locked = db.Exec(collect_sql::kLockFile, {PgParam::Text(path)});
    Progress progress;
    progress.readBytes = static_cast<std::uint64_t>(locked.Int(0, 0));
    progress.readLines = static_cast<std::uint64_t>(locked.Int(0, 1));
    progress.tail = locked.Bytes(0, 2);
    return progress;
}

// The rows met before (staged, not stored) whose key is stored with other results,
// noted in the database and named for stderr, each once.
std::vector<std::string> NoteConflicts(PgConnection& db, const std::string& path,
                                       const std::vector<std::uint64_t>& staged,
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

// Feeds the stream from in until about pieceBytes (fed) went in or the file ends; false
// when reading failed.
bool FeedPiece(std::ifstream& in, RecordStream& stream, std::size_t pieceBytes, bool& atEnd,
               std::size_t& fed) {
    fed = 0;
    atEnd = false;
    while (fed < pieceBytes) {
        const std::span<char> space = stream.Space();
        in.read(space.data(), static_cast<std::streamsize>(space.size()));
        const auto got = static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
        if (in.bad()) {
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

}  // namespace

ImportTally& ImportTally::operator+=(const ImportTally& other) {
    rows += other.rows;
    stored += other.stored;
    metAgain += other.metAgain;
    conflicts += other.conflicts;
    skipped += other.skipped;
    return *this;
}

struct DayFileImporter::Reader {
    Reader() : stream(sink) { sink.stream = &stream; }

    StagingSink sink;
    RecordStream stream;
};

DayFileImporter::DayFileImporter(const ImportContext& context) : context(context) {}

DayFileImporter::~DayFileImporter() = default;

void DayFileImporter::Import(const DayFile& file, ImportTally& tally) {
    PgConnection& db = context.db;
    const std::string path = PathText(file.path);
    if (!reader) {
        reader = std::make_unique<Reader>();
    }
    StagingSink& sink = reader->sink;
    RecordStream& stream = reader->stream;
    for (;;) {
        std::ifstream in(file.path, std::ios::binary | std::ios::ate);
        if (!in) {
            return;  // gone since it was listed: what was read of it stays
        }
        const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
        db.Exec("BEGIN");
        Progress progress = LockProgress(db, path, file.day);
        if (size == progress.readBytes) {
            // A last row cut short that was set aside is no longer there.
            db.Exec(collect_sql::kNoteCut, {PgParam::Text(path), PgParam::Int(0)});
            db.Exec("COMMIT");
            return;
        }
        // The bytes before where reading stopped must still be those read last:
        // otherwise the file was set aside and another took its name.
        if (size < progress.readBytes || progress.tail.size() > progress.readBytes ||
            ReadAt(in, progress.readBytes - progress.tail.size(), progress.tail.size()) !=
                progress.tail) {
            context.say(path +
                        ": not the file read before (shorter, or other rows where "
                        "reading stopped); read again from its start");
            db.Exec(collect_sql::kRestartFile, {PgParam::Text(path)});
            progress = Progress();
        }
        sink.Clear(path);
        stream.Resume({progress.readBytes, progress.readLines + 1});
        in.clear();
        in.seekg(static_cast<std::streamoff>(progress.readBytes));
        bool atEnd = false;
        std::size_t fed = 0;
        if (!FeedPiece(in, stream, context.pieceBytes, atEnd, fed)) {
            db.Exec("ROLLBACK");
            context.say(path + ": cannot be read");
            return;
        }
        const RecordStream::Position handed = stream.Handed();
        // What the file's end holds after its last complete row: a row still being
        // written, or one cut short for good; the report counts it as the folder
        // report does, the next pass reads it once it is complete.
        const std::uint64_t cutBytes =
            atEnd && stream.Unfinished() ? progress.readBytes + fed - handed.bytes : 0;
        if (handed.bytes <= progress.readBytes) {
            db.Exec(collect_sql::kNoteCut,
                    {PgParam::Text(path), PgParam::Int(static_cast<std::int64_t>(cutBytes))});
            db.Exec("COMMIT");
            return;  // only a row still being written
        }
        ImportTally piece;
        piece.rows = sink.rows;
        piece.skipped = sink.skipped;
        std::vector<std::string> conflictNotes;
        if (!sink.staged.empty()) {
            db.Copy(collect_sql::kCopyStaging, sink.copy);
            const PgResult stored = db.Exec(collect_sql::kStoreAttempts, {PgParam::Text(path)});
            piece.stored = stored.Rows();
            piece.metAgain = static_cast<std::int64_t>(sink.staged.size()) - piece.stored;
            if (piece.metAgain > 0) {
                conflictNotes = NoteConflicts(db, path, sink.staged, stored);
                piece.conflicts = static_cast<std::int64_t>(conflictNotes.size());
            }
        }
        const std::size_t tailBytes = std::min<std::uint64_t>(kTailBytes, handed.bytes);
        const std::string tail = ReadAt(in, handed.bytes - tailBytes, tailBytes);
        db.Exec(collect_sql::kAdvanceFile,
                {PgParam::Text(path), PgParam::Int(static_cast<std::int64_t>(handed.bytes)),
                 PgParam::Int(static_cast<std::int64_t>(handed.line - 1)), PgParam::Bytes(tail),
                 PgParam::Int(piece.rows), PgParam::Int(piece.skipped),
                 PgParam::Int(static_cast<std::int64_t>(cutBytes))});
        db.Exec("COMMIT");
        // Named once committed, so that a piece tried again after a failure names them
        // once.
        for (const std::string& note : sink.notes) {
            context.say(note);
        }
        if (sink.skipped > kNamedRows) {
            context.say(path + ": " + std::to_string(sink.skipped - kNamedRows) +
                        " more rows skipped");
        }
        for (const std::string& note : conflictNotes) {
            context.say(note);
        }
        tally += piece;
        if (atEnd || context.stopRequested()) {
            return;
        }
    }
}
