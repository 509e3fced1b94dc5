/*
 * Holds the queries that let the server compute a report's figures from the collector's tables.
 * kDayFiles turns the period into a list of paths, which then goes as $1 into the queries built on
 * kSelected; those share its six parameters and read its rows as "selected". kSelected ends
 * without a comma, so a query with further WITH parts starts with one. It has to stay above the
 * strings built from it, as the globals of one file are initialised in the order they are defined.
 */
#include "linedb/report_sql.h"

namespace report_sql {

namespace {

// The selected attempts: rows read from the files $1 (the day files of the period, as
// the folder report chooses files), of the stations $2 and ports $3. The files come
// as a list, so that the planner sees how many it gets: a day's through the index on
// attempts (file), a month's by a scan.
const std::string kSelected = R"sql(WITH selected AS (SELECT * FROM attempts a
    WHERE a.file = ANY ($1::text[])
      AND (cardinality($2::text[]) = 0 OR a.station = ANY ($2::text[]))
      AND (cardinality($3::text[]) = 0 OR a.port = ANY ($3::text[]))
      AND (cardinality($4::text[]) = 0 OR a.lot = ANY ($4::text[]))
      AND (cardinality($5::text[]) = 0 OR a.product = ANY ($5::text[]))
      AND (cardinality($6::text[]) = 0 OR a.operator = ANY ($6::text[]))))sql";

}  // namespace

// Under this level the queries of the transaction share the snapshot of the first one, so an
// import that commits in between cannot make the list of files and the counts disagree.
const char kBegin[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// to_regclass gives NULL for a missing table, where naming it in a FROM would be an error and
// abort the report's transaction.
const char kHasSchema[] = "SELECT to_regclass('collect_schema') IS NOT NULL";

// Both ends of the period are included: the same date twice selects one day.
const char kDayFiles[] =
    "SELECT path FROM record_files WHERE day BETWEEN $1::date AND $2::date ORDER BY path";

const char kUnreadFiles[] =
    "SELECT path, read_error FROM record_files WHERE day BETWEEN $1::date AND $2::date "
    "AND read_error IS NOT NULL ORDER BY path";

// max over an empty table is NULL, which is turned into version 0.
const char kSchemaVersion[] = "SELECT coalesce(max(version), 0) FROM collect_schema";

// GROUPING sets a bit for each of its arguments that a grouping set leaves out: channel 4, hour 2,
// failing 1. The set by channel leaves out hour and failing, 2 + 1 = 3, so kind 1; the set by hour
// gives 4 + 1 = 5, so kind 2; the last gives 6, so kind 3. Columns outside a row's set are NULL.
// HAVING keeps the first two kinds whole and, of the third, just the failing groups.
const std::string kCounts = kSelected + R"sql(,
rows AS (SELECT station, port, channel, date_trunc('hour', ended_local) AS hour, outcome,
                outcome NOT IN ('succeeded', 'not_connected', 'interrupted') AS failing,
                step, code, reason, status
         FROM selected)
SELECT CASE GROUPING(channel, hour, failing) WHEN 3 THEN 1 WHEN 5 THEN 2 ELSE 3 END AS kind,
       station, port, channel,
       extract(year FROM hour)::int, extract(month FROM hour)::int,
       extract(day FROM hour)::int, extract(hour FROM hour)::int,
       step, code, reason,
       count(*),
       count(*) FILTER (WHERE outcome = 'succeeded'),
       count(*) FILTER (WHERE outcome = 'not_connected'),
       count(*) FILTER (WHERE outcome = 'interrupted'),
       status
FROM rows
GROUP BY GROUPING SETS ((station, port, channel), (station, port, hour),
                        (station, port, failing, step, code, reason, status))
HAVING GROUPING(failing) = 1 OR failing)sql";

// Equal durations are first folded into one row with a count n, then running totals find the
// middle. For 10, 10, 20, 30 the values 10, 20, 30 have upto 2, 3, 4 and total 4: the lower middle
// is the first with upto > 3 / 2 = 1, so 10, and the upper the first with upto > 4 / 2 = 2, so 20.
// kind is part of the partition to keep the three levels apart.
const std::string kMedians = kSelected + R"sql(,
burns AS (SELECT station, port, channel, duration_ms AS value, count(*) AS n
          FROM selected WHERE outcome = 'succeeded' GROUP BY 1, 2, 3, 4),
levels AS (SELECT GROUPING(station, port, channel) AS kind, station, port, channel, value,
                  sum(n)::bigint AS n
           FROM burns
           GROUP BY GROUPING SETS ((station, port, channel, value), (station, port, value),
                                   (value))),
placed AS (SELECT kind, station, port, channel, value,
                  (sum(n) OVER (PARTITION BY kind, station, port, channel ORDER BY value
                                ROWS UNBOUNDED PRECEDING))::bigint AS upto,
                  (sum(n) OVER (PARTITION BY kind, station, port, channel))::bigint AS total
           FROM levels)
SELECT kind, station, port, channel,
       min(value) FILTER (WHERE upto > (total - 1) / 2),
       min(value) FILTER (WHERE upto > total / 2)
FROM placed
GROUP BY kind, station, port, channel)sql";

// A run of failures is the failures between two successes: numbering each row by the
// successes up to it puts each run with the success before it.
const std::string kFailureRuns = kSelected + R"sql(,
numbered AS (SELECT station, port, channel, outcome = 'succeeded' AS ok,
                    count(*) FILTER (WHERE outcome = 'succeeded') OVER (
                        PARTITION BY station, port, channel ORDER BY ended, file, line
                        ROWS UNBOUNDED PRECEDING) AS successes
             FROM selected WHERE outcome NOT IN ('not_connected', 'interrupted')),
runs AS (SELECT station, port, channel, successes, count(*) FILTER (WHERE NOT ok) AS failures
         FROM numbered GROUP BY 1, 2, 3, 4)
SELECT station, port, channel, max(failures),
       (array_agg(failures ORDER BY successes DESC))[1]
FROM runs GROUP BY 1, 2, 3)sql";

// The time as the record writes it ("2026-12-17T09:15:02.123+08:00"), from the wall
// clock and the offset stored.
#define ORVALEN_ENDED_TEXT                                     \
    "to_char(ended_local, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS') || " \
    "CASE WHEN ended_offset < 0 THEN '-' ELSE '+' END || "     \
    "lpad((abs(ended_offset) / 60)::text, 2, '0') || ':' || "  \
    "lpad((abs(ended_offset) % 60)::text, 2, '0')"

// One pass groups the rows twice, by lot and by operator; GROUPING(lot) is 0 in the lot groups,
// which settles kind and name. First and last are picked by ended, with file and line to break
// ties, and not by the text shown, whose order could mislead where offsets differ. HAVING tests
// each name just in its own grouping, so rows with an empty lot still count for their operator.
const std::string kJobGroups = kSelected + R"sql(
SELECT CASE WHEN GROUPING(lot) = 0 THEN 1 ELSE 2 END AS kind,
       CASE WHEN GROUPING(lot) = 0 THEN lot ELSE operator END AS name,
       string_agg(DISTINCT product COLLATE "C", E'\x1f' ORDER BY product COLLATE "C"),
       string_agg(DISTINCT station COLLATE "C", E'\x1f' ORDER BY station COLLATE "C"),
       (array_agg()sql" ORVALEN_ENDED_TEXT R"sql( ORDER BY ended, file, line))[1],
       (array_agg()sql" ORVALEN_ENDED_TEXT R"sql( ORDER BY ended DESC, file DESC,
                   line DESC))[1],
       count(*),
       count(*) FILTER (WHERE outcome = 'succeeded'),
       count(*) FILTER (WHERE outcome = 'not_connected'),
       count(*) FILTER (WHERE outcome = 'interrupted'),
       count(DISTINCT date_trunc('hour', ended_local))
FROM selected
GROUP BY GROUPING SETS ((lot), (operator))
HAVING (GROUPING(lot) = 0 AND lot <> '') OR (GROUPING(operator) = 0 AND operator <> ''))sql";

#undef ORVALEN_ENDED_TEXT

// A file with cut_bytes above 0 adds one row, however many bytes were cut. For a period without
// files the sum is NULL, hence the coalesce to 0.
const char kSkippedRows[] = R"sql(SELECT coalesce(sum(skipped_rows), 0)::bigint
       + count(*) FILTER (WHERE cut_bytes > 0)
FROM record_files WHERE day BETWEEN $1::date AND $2::date)sql";

const char kStationsMet[] =
    "SELECT DISTINCT station COLLATE \"C\", port COLLATE \"C\" FROM attempts "
    "WHERE file = ANY ($1::text[]) ORDER BY 1, 2";

// Sorting this text also sorts by date, as year, month and day come in that order with fixed
// widths.
const char kDaysMet[] = "SELECT DISTINCT to_char(day, 'YYYY-MM-DD') FROM record_files ORDER BY 1";

}  // namespace report_sql
