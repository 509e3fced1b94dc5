#include "linedb/collect_sql.h"

#include <array>

namespace collect_sql {

namespace {

// Version 0 to 1: the attempts, the progress of each record file, the conflicts.
// Times are stored as instants (timestamptz) with the UTC offset they were written
// with in minutes beside them; *_local is the wall-clock time written in the file (the
// instant at that offset), so that days and hours in SQL are the station's own.
constexpr std::array<const char*, 4> kToVersion1 = {
    R"sql(CREATE TABLE attempts (
    record          bigint      NOT NULL,
    started         timestamptz NOT NULL,
    started_offset  smallint    NOT NULL,
    ended           timestamptz NOT NULL,
    ended_offset    smallint    NOT NULL,
    duration_ms     bigint      NOT NULL,
    station         text        NOT NULL,
    port            text        NOT NULL DEFAULT '',
    baud            integer,
    channel         integer     NOT NULL,
    outcome         text        NOT NULL,
    step            text        NOT NULL,
    code            integer,
    reason          text        NOT NULL DEFAULT '',
    status          integer,
    polls           integer     NOT NULL,
    file            text        NOT NULL,
    line            bigint      NOT NULL,
    started_local   timestamp   NOT NULL,
    ended_local     timestamp   NOT NULL,
    PRIMARY KEY (station, port, channel, started)
))sql",
    R"sql(CREATE TABLE record_files (
    path          text        PRIMARY KEY,
    day           date        NOT NULL,
    read_bytes    bigint      NOT NULL DEFAULT 0,
    read_lines    bigint      NOT NULL DEFAULT 0,
    tail          bytea       NOT NULL DEFAULT '',
    rows          bigint      NOT NULL DEFAULT 0,
    skipped_rows  bigint      NOT NULL DEFAULT 0,
    restarts      integer     NOT NULL DEFAULT 0,
    updated       timestamptz NOT NULL DEFAULT now()
))sql",
    R"sql(CREATE TABLE conflicts (
    station         text        NOT NULL,
    port            text        NOT NULL,
    channel         integer     NOT NULL,
    started         timestamptz NOT NULL,
    record          bigint      NOT NULL,
    ended           timestamptz NOT NULL,
    ended_offset    smallint    NOT NULL,
    duration_ms     bigint      NOT NULL,
    baud            integer,
    outcome         text        NOT NULL,
    step            text        NOT NULL,
    code            integer,
    reason          text        NOT NULL,
    status          integer,
    polls           integer     NOT NULL,
    file            text        NOT NULL,
    line            bigint      NOT NULL,
    stored_file     text        NOT NULL,
    stored_line     bigint      NOT NULL,
    noted           timestamptz NOT NULL DEFAULT now()
))sql",
    // One note per key and set of results, wherever and however often it is met.
    R"sql(CREATE UNIQUE INDEX conflicts_once ON conflicts (
    station, port, channel, started, outcome, step, (code IS NULL), (coalesce(code, 0)),
    reason, (status IS NULL), (coalesce(status, 0)), ended, duration_ms))sql",
};

// Version 1 to 2: the report reads a period's attempts by the files of its days, and
// counts a file's last row cut short as the folder report does.
constexpr std::array<const char*, 2> kToVersion2 = {
    "CREATE INDEX attempts_file ON attempts (file)",
    "ALTER TABLE record_files ADD COLUMN cut_bytes bigint NOT NULL DEFAULT 0",
};

// Version 2 to 3: rows the database refused, with why; a day file that could not be
// read, with why; a file recognised by its first and last bytes, not its size alone; a
// reason of any length in the index of conflicts (by its hash: an index entry holds
// at most about 2.7 kB).
constexpr std::array<const char*, 5> kToVersion3 = {
    R"sql(CREATE TABLE refused_rows (
    file    text        NOT NULL,
    line    bigint      NOT NULL,
    reason  text        NOT NULL,
    noted   timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (file, line)
))sql",
    "ALTER TABLE record_files ADD COLUMN read_error text",
    "ALTER TABLE record_files ADD COLUMN fingerprint bigint",
    "DROP INDEX conflicts_once",
    R"sql(CREATE UNIQUE INDEX conflicts_once ON conflicts (
    station, port, channel, started, outcome, step, (code IS NULL), (coalesce(code, 0)),
    md5(reason), (status IS NULL), (coalesce(status, 0)), ended, duration_ms))sql",
};

// Version 3 to 4: the production job of each attempt (empty for rows written before the
// record had it, and for rows stored before this version), and a lot's rows found by
// the lot.
constexpr std::array<const char*, 3> kToVersion4 = {
    "ALTER TABLE attempts ADD COLUMN lot text NOT NULL DEFAULT '', "
    "ADD COLUMN product text NOT NULL DEFAULT '', ADD COLUMN operator text NOT NULL DEFAULT ''",
    "ALTER TABLE conflicts ADD COLUMN lot text NOT NULL DEFAULT '', "
    "ADD COLUMN product text NOT NULL DEFAULT '', ADD COLUMN operator text NOT NULL DEFAULT ''",
    "CREATE INDEX attempts_lot ON attempts (lot)",
};

// Version 4 to 5: the attempts partitioned by the month of their day file's day (a new
// column `day`), so that --keep-months drops a month as a whole table. The partition key
// is part of the primary key; an attempt stays stored once because the import passes
// over a key stored from a file of a day near its own (kStoreAttempts). Months are
// made on demand by the import, and old ones dropped, through functions that run with
// the owner's rights (the collector may create and drop nothing itself), granted to
// the collector only; their search_path is set with the grants (schema.cpp), once the
// schema is known.
// The rows stored so far move into the new table, each in the month of its file's day
// (a row whose file is not listed, which only an edit by hand makes, in its start's).
constexpr std::array<const char*, 13> kToVersion5 = {
    "ALTER TABLE attempts RENAME TO attempts_v4",
    "ALTER INDEX attempts_pkey RENAME TO attempts_v4_pkey",
    "ALTER INDEX attempts_file RENAME TO attempts_v4_file",
    "ALTER INDEX attempts_lot RENAME TO attempts_v4_lot",
    R"sql(CREATE TABLE attempts (
    record          bigint      NOT NULL,
    started         timestamptz NOT NULL,
    started_offset  smallint    NOT NULL,
    ended           timestamptz NOT NULL,
    ended_offset    smallint    NOT NULL,
    duration_ms     bigint      NOT NULL,
    station         text        NOT NULL,
    port            text        NOT NULL DEFAULT '',
    baud            integer,
    channel         integer     NOT NULL,
    outcome         text        NOT NULL,
    step            text        NOT NULL,
    code            integer,
    reason          text        NOT NULL DEFAULT '',
    status          integer,
    polls           integer     NOT NULL,
    file            text        NOT NULL,
    line            bigint      NOT NULL,
    started_local   timestamp   NOT NULL,
    ended_local     timestamp   NOT NULL,
    lot             text        NOT NULL DEFAULT '',
    product         text        NOT NULL DEFAULT '',
    operator        text        NOT NULL DEFAULT '',
    day             date        NOT NULL,
    PRIMARY KEY (station, port, channel, started, day)
) PARTITION BY RANGE (day))sql",
    "CREATE INDEX attempts_file ON attempts (file)",
    "CREATE INDEX attempts_lot ON attempts (lot)",
    // The month of `day`, made when missing (under a transaction lock, so that two
    // collectors make it once) as a table of its own that is then attached: attaching
    // waits for no import or report that runs meanwhile. Returns the month's table.
    R"sql(CREATE FUNCTION attempts_month(of_day date) RETURNS text
LANGUAGE plpgsql SECURITY DEFINER AS $$
DECLARE
    first date := date_trunc('month', of_day)::date;
    name text := 'attempts_' || to_char(first, 'YYYY_MM');
BEGIN
    IF to_regclass(name) IS NULL THEN
        PERFORM pg_advisory_xact_lock(8030611246357507585);  -- "orvalen\1"
        IF to_regclass(name) IS NULL THEN
            EXECUTE format('CREATE TABLE %I (LIKE attempts INCLUDING ALL)', name);
            EXECUTE format('ALTER TABLE attempts ATTACH PARTITION %I FOR VALUES FROM (%L) TO (%L)',
                           name, first, (first + interval '1 month')::date);
        END IF;
    END IF;
    RETURN name;
END $$)sql",
    // Drops the months that end before the server's day `keep_months` months ago: whole
    // tables, nothing rewritten. Returns the first day of each month dropped.
    R"sql(CREATE FUNCTION drop_attempts_months(keep_months integer) RETURNS SETOF date
LANGUAGE plpgsql SECURITY DEFINER AS $$
DECLARE
    month record;
BEGIN
    FOR month IN
        SELECT c.relname AS name, to_date(substr(c.relname, 10), 'YYYY_MM') AS first
        FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid
        WHERE i.inhparent = 'attempts'::regclass AND c.relname ~ '^attempts_\d{4}_\d{2}$'
        ORDER BY 2
    LOOP
        IF month.first + interval '1 month' <= current_date - make_interval(months => keep_months)
        THEN
            EXECUTE format('DROP TABLE %I', month.name);
            RETURN NEXT month.first;
        END IF;
    END LOOP;
END $$)sql",
    "REVOKE ALL ON FUNCTION attempts_month(date), drop_attempts_months(integer) FROM PUBLIC",
    R"sql(SELECT attempts_month(month) FROM (
    SELECT DISTINCT date_trunc('month', coalesce(r.day, a.started_local::date))::date AS month
    FROM attempts_v4 a LEFT JOIN record_files r ON r.path = a.file) months)sql",
    R"sql(INSERT INTO attempts
SELECT a.*, coalesce(r.day, a.started_local::date)
FROM attempts_v4 a LEFT JOIN record_files r ON r.path = a.file)sql",
    "DROP TABLE attempts_v4",
};

// Version 5 to 6: views for the factory's tools (dashboards, BI), on the report's
// definitions: an attempt counts in yield unless not_connected or interrupted; yield is
// passed over counted, NULL when none counted; `day` is the day file's day, the hours the
// station's own (`ended_local`), as the report takes them. The reader role reads them
// by its SELECT on every table of the schema.
constexpr std::array<const char*, 3> kToVersion6 = {
    R"sql(CREATE VIEW attempts_v AS
SELECT station, port, channel, day, date_trunc('hour', ended_local) AS hour_local,
       outcome, outcome NOT IN ('not_connected', 'interrupted') AS counted_in_yield,
       step, code, reason, status, started, ended, started_local, ended_local,
       started_offset, ended_offset, duration_ms, baud, polls, lot, product, operator,
       record, file, line
FROM attempts)sql",
    R"sql(CREATE VIEW yield_hourly AS
SELECT station, port, channel, day, hour_local,
       count(*) AS attempts,
       count(*) FILTER (WHERE outcome = 'succeeded') AS passed,
       count(*) FILTER (WHERE counted_in_yield AND outcome <> 'succeeded') AS failed,
       count(*) FILTER (WHERE outcome = 'not_connected') AS not_connected,
       count(*) FILTER (WHERE outcome = 'interrupted') AS interrupted,
       (count(*) FILTER (WHERE outcome = 'succeeded'))::float8
           / nullif(count(*) FILTER (WHERE counted_in_yield), 0) AS yield
FROM attempts_v
GROUP BY station, port, channel, day, hour_local)sql",
    R"sql(CREATE VIEW yield_daily AS
SELECT station, port, channel, day,
       count(*) AS attempts,
       count(*) FILTER (WHERE outcome = 'succeeded') AS passed,
       count(*) FILTER (WHERE counted_in_yield AND outcome <> 'succeeded') AS failed,
       count(*) FILTER (WHERE outcome = 'not_connected') AS not_connected,
       count(*) FILTER (WHERE outcome = 'interrupted') AS interrupted,
       (count(*) FILTER (WHERE outcome = 'succeeded'))::float8
           / nullif(count(*) FILTER (WHERE counted_in_yield), 0) AS yield
FROM attempts_v
GROUP BY station, port, channel, day)sql",
};

// Version 6 to 7: the attempts counted by outcome per station, port, channel and day,
// kept by the import in the transaction that stores them (kStoreAttempts), and built
// once from the rows stored so far; yield_daily reads them instead of the attempts, so
// that it answers at once and also for months --keep-months has dropped.
constexpr std::array<const char*, 3> kToVersion7 = {
    R"sql(CREATE TABLE attempt_counts (
    day       date    NOT NULL,
    station   text    NOT NULL,
    port      text    NOT NULL,
    channel   integer NOT NULL,
    outcome   text    NOT NULL,
    attempts  bigint  NOT NULL,
    PRIMARY KEY (day, station, port, channel, outcome)
))sql",
    R"sql(INSERT INTO attempt_counts
SELECT day, station, port, channel, outcome, count(*) FROM attempts GROUP BY 1, 2, 3, 4, 5)sql",
    R"sql(CREATE OR REPLACE VIEW yield_daily AS
SELECT station, port, channel, day,
       sum(attempts)::bigint AS attempts,
       (coalesce(sum(attempts) FILTER (WHERE outcome = 'succeeded'), 0))::bigint AS passed,
       (coalesce(sum(attempts) FILTER (WHERE outcome NOT IN ('succeeded', 'not_connected',
                                                             'interrupted')), 0))::bigint
           AS failed,
       (coalesce(sum(attempts) FILTER (WHERE outcome = 'not_connected'), 0))::bigint
           AS not_connected,
       (coalesce(sum(attempts) FILTER (WHERE outcome = 'interrupted'), 0))::bigint AS interrupted,
       (coalesce(sum(attempts) FILTER (WHERE outcome = 'succeeded'), 0))::float8
           / nullif(sum(attempts) FILTER (WHERE outcome NOT IN ('not_connected', 'interrupted')),
                    0) AS yield
FROM attempt_counts
GROUP BY station, port, channel, day)sql",
};

}  // namespace

std::span<const char* const> Upgrade(int from) {
    switch (from) {
        case 0:
            return kToVersion1;
        case 1:
            return kToVersion2;
        case 2:
            return kToVersion3;
        case 3:
            return kToVersion4;
        case 4:
            return kToVersion5;
        case 5:
            return kToVersion6;
        case 6:
            return kToVersion7;
        default:
            return {};
    }
}

const char kLockSchema[] = "SELECT pg_advisory_xact_lock($1)";

const char kMakeVersionTable[] =
    "CREATE TABLE IF NOT EXISTS collect_schema (version integer NOT NULL)";

const char kReadVersion[] = "SELECT coalesce(max(version), 0) FROM collect_schema";

const char kHasSchema[] = "SELECT to_regclass('collect_schema') IS NOT NULL";

const char kWhere[] = "SELECT current_schema(), current_database()";

const char kRoleExists[] = "SELECT count(*) FROM pg_roles WHERE rolname = $1";

const char kWriteVersion[] =
    "WITH gone AS (DELETE FROM collect_schema) INSERT INTO collect_schema VALUES ($1)";

const char kMakeStaging[] = R"sql(CREATE TEMP TABLE IF NOT EXISTS staged_attempts (
    line            bigint      NOT NULL,
    record          bigint      NOT NULL,
    started         timestamptz NOT NULL,
    started_offset  smallint    NOT NULL,
    ended           timestamptz NOT NULL,
    ended_offset    smallint    NOT NULL,
    duration_ms     bigint      NOT NULL,
    station         text        NOT NULL,
    port            text        NOT NULL,
    baud            integer,
    channel         integer     NOT NULL,
    outcome         text        NOT NULL,
    step            text        NOT NULL,
    code            integer,
    reason          text        NOT NULL,
    status          integer,
    polls           integer     NOT NULL,
    started_local   timestamp   NOT NULL,
    ended_local     timestamp   NOT NULL,
    lot             text        NOT NULL,
    product         text        NOT NULL,
    operator        text        NOT NULL
) ON COMMIT DELETE ROWS)sql";

const char kCopyStaging[] =
    "COPY staged_attempts (line, record, started, started_offset, ended, ended_offset, "
    "duration_ms, station, port, baud, channel, outcome, step, code, reason, status, polls, "
    "started_local, ended_local, lot, product, operator) FROM STDIN";

const char kCommitWithoutWaiting[] = "SET synchronous_commit TO off";

const char kFilePositions[] =
    "SELECT path, read_bytes + cut_bytes, read_bytes, fingerprint FROM record_files";

const char kAddFile[] =
    "INSERT INTO record_files (path, day) VALUES ($1, $2) ON CONFLICT (path) DO NOTHING";

const char kLockFile[] =
    "SELECT read_bytes, read_lines, tail, fingerprint FROM record_files WHERE path = $1 "
    "FOR UPDATE";

const char kRestartFile[] =
    "UPDATE record_files SET read_bytes = 0, read_lines = 0, tail = '', rows = 0, "
    "skipped_rows = 0, cut_bytes = 0, fingerprint = NULL, restarts = restarts + 1, updated = now() "
    "WHERE path = $1";

const char kAdvanceFile[] =
    "UPDATE record_files SET read_bytes = $2, read_lines = $3, tail = $4, "
    "rows = rows + $5, skipped_rows = skipped_rows + $6, cut_bytes = $7, fingerprint = $8, "
    "read_error = NULL, updated = now() WHERE path = $1";

const char kNoteCut[] =
    "UPDATE record_files SET cut_bytes = $2, fingerprint = $3, read_error = NULL, "
    "updated = now() WHERE path = $1 AND (cut_bytes <> $2 OR fingerprint IS DISTINCT FROM $3 "
    "OR read_error IS NOT NULL)";

const char kNoteReadError[] =
    "UPDATE record_files SET read_error = $2, updated = now() WHERE path = $1 "
    "AND read_error IS DISTINCT FROM $2";

const char kSavepoint[] = "SAVEPOINT rows";
const char kRollbackToSavepoint[] = "ROLLBACK TO SAVEPOINT rows";
const char kReleaseSavepoint[] = "RELEASE SAVEPOINT rows";
const char kClearStaging[] = "DELETE FROM staged_attempts";

const char kNoteRefused[] =
    "INSERT INTO refused_rows (file, line, reason) VALUES ($1, $2, $3) "
    "ON CONFLICT (file, line) DO UPDATE SET reason = excluded.reason, noted = now()";

const char kMakeMonth[] = "SELECT attempts_month(day) FROM record_files WHERE path = $1";

const char kDropMonths[] = "SELECT to_char(month, 'YYYY-MM') FROM drop_attempts_months($1) month";

// The key is first looked up in the days within a week of the file's day, so that an
// attempt met in a file of another day (a copy renamed) is not stored twice; ON CONFLICT
// takes the same key met twice in the staged rows themselves, and another collector's
// rows of the same day. The lookup is one index probe per row in the one or two months
// of that week (OFFSET 0 keeps it a probe per row: as an anti join the planner would
// read every month whole). The rows stored,
// and only those, are added to attempt_counts in the same statement (in the order of
// its key, so that two collectors lock its rows in one order).
const char kStoreAttempts[] = R"sql(WITH stored AS (INSERT INTO attempts (
    record, started, started_offset, ended, ended_offset, duration_ms, station, port, baud,
    channel, outcome, step, code, reason, status, polls, file, line, started_local, ended_local,
    lot, product, operator, day)
SELECT record, started, started_offset, ended, ended_offset, duration_ms, station, port, baud,
    channel, outcome, step, code, reason, status, polls, $1, line, started_local, ended_local,
    lot, product, operator, f.day
FROM staged_attempts s, (SELECT day FROM record_files WHERE path = $1) f
WHERE NOT EXISTS (SELECT FROM attempts a WHERE a.station = s.station AND a.port = s.port
                  AND a.channel = s.channel AND a.started = s.started
                  AND a.day BETWEEN f.day - 7 AND f.day + 7 OFFSET 0)
ORDER BY line
ON CONFLICT (station, port, channel, started, day) DO NOTHING
RETURNING line, day, station, port, channel, outcome),
counted AS (INSERT INTO attempt_counts AS c (day, station, port, channel, outcome, attempts)
SELECT day, station, port, channel, outcome, count(*) FROM stored
GROUP BY 1, 2, 3, 4, 5 ORDER BY 1, 2, 3, 4, 5
ON CONFLICT (day, station, port, channel, outcome)
DO UPDATE SET attempts = c.attempts + excluded.attempts)
SELECT line FROM stored)sql";

const char kNoteConflicts[] = R"sql(INSERT INTO conflicts (
    station, port, channel, started, record, ended, ended_offset, duration_ms, baud, outcome,
    step, code, reason, status, polls, file, line, stored_file, stored_line, lot, product,
    operator)
SELECT s.station, s.port, s.channel, s.started, s.record, s.ended, s.ended_offset,
    s.duration_ms, s.baud, s.outcome, s.step, s.code, s.reason, s.status, s.polls, $1, s.line,
    a.file, a.line, s.lot, s.product, s.operator
FROM staged_attempts s JOIN attempts a USING (station, port, channel, started)
WHERE s.line = ANY ($2::bigint[])
    AND (s.outcome, s.step, s.code, s.reason, s.status, s.ended, s.duration_ms)
    IS DISTINCT FROM (a.outcome, a.step, a.code, a.reason, a.status, a.ended, a.duration_ms)
ORDER BY s.line
ON CONFLICT (station, port, channel, started, outcome, step, (code IS NULL), (coalesce(code, 0)),
    md5(reason), (status IS NULL), (coalesce(status, 0)), ended, duration_ms) DO NOTHING
RETURNING line, stored_file, stored_line)sql";

}  // namespace collect_sql
