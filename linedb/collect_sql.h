// Every SQL text of orvalen-collect: the schema, its upgrades and the statements of
// an import. Values always travel as bound parameters ($1, $2, ...) or as COPY data,
// never inside these texts.
#pragma once

#include <span>

namespace collect_sql {

// The schema version this program makes and works with.
constexpr int kSchemaVersion = 7;

// One statement (no parameters) per element; run in order, they take the schema from
// version `from` to `from + 1`. Empty when from is not below kSchemaVersion.
std::span<const char* const> Upgrade(int from);

// The schema's upgrade runs under this transaction lock: $1 the lock's number.
extern const char kLockSchema[];
extern const char kMakeVersionTable[];
extern const char kReadVersion[];   // one row, one column: the version (none: 0)
extern const char kHasSchema[];     // one row: whether the version table exists
extern const char kWhere[];         // one row: the schema the tables go in, the database
extern const char kRoleExists[];    // $1 a role's name: one row, 1 when it exists
extern const char kWriteVersion[];  // $1 the version now in place
extern const char kMakeStaging[];   // the session's staging table of one chunk
extern const char kCopyStaging[];   // COPY ... FROM STDIN, in the columns of kStagingColumns

// The session commits without waiting for the disk: a commit lost in a crash of the
// server loses the rows and the file's position together, and they are read again.
extern const char kCommitWithoutWaiting[];

// Every file's path, the bytes it had when last read (read_bytes + cut_bytes), the bytes
// read and the fingerprint of those (NULL before it was taken), to pass over files that
// are as they were.
extern const char kFilePositions[];
// A record file's progress: $1 path, $2 day (the file's name).
extern const char kAddFile[];
// $1 path: read_bytes, read_lines, tail, fingerprint; the row stays locked to the
// transaction.
extern const char kLockFile[];
// $1 path: the file is another one than read before; read it again from its start.
extern const char kRestartFile[];
// $1 path, $2 read_bytes, $3 read_lines, $4 tail (bytea), $5 rows read, $6 rows
// not stored (do not parse, or refused), $7 cut_bytes, $8 fingerprint.
extern const char kAdvanceFile[];
// $1 path, $2 cut_bytes: the bytes after the last complete row when the file was read
// to its end (a last row cut short, or still being written); 0 when it ends in CRLF.
// $3 the fingerprint of what was read.
extern const char kNoteCut[];
// $1 path, $2 why the file cannot be read (the system's words).
extern const char kNoteReadError[];

// Rows of a piece the server refused, stored in smaller ranges: each under a savepoint.
extern const char kSavepoint[];
extern const char kRollbackToSavepoint[];
extern const char kReleaseSavepoint[];
extern const char kClearStaging[];
// $1 file, $2 line, $3 why the row could not be stored.
extern const char kNoteRefused[];

// The month of the file $1's day made, when missing, before its rows are stored.
extern const char kMakeMonth[];
// The months of attempts that ended before the server's day $1 months ago dropped:
// one row per month ("YYYY-MM").
extern const char kDropMonths[];

// The staged rows into attempts, a key met before (from a file of a day within a week of
// this file's) left as it is, and
// the rows stored counted into attempt_counts: $1 the file. Returns the line of each row
// stored.
extern const char kStoreAttempts[];
// Staged rows whose key is stored with other results, each noted once: $1 the file, $2
// the lines to look at (an array: those met before). Returns line, stored_file,
// stored_line of the conflicts noted now.
extern const char kNoteConflicts[];

}  // namespace collect_sql
