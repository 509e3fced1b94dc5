// Every SQL text of orvalen-report --db: the report's figures computed by the server
// from orvalen-collect's tables. The selection travels as bound parameters, never
// inside these texts: for kDayFiles and kSkippedRows $1 the first day and $2 the last
// ("YYYY-MM-DD", by the day files' names); for the figures $1 the paths of those day
// files, $2 the station names, $3 the ports, $4 the lots, $5 the products and $6 the
// operators (text arrays; empty for all).
#pragma once

#include <string>

namespace report_sql {

// The snapshot that every query of one report reads.
extern const char kBegin[];
// One row: whether the collector's version table exists.
extern const char kHasSchema[];
// The paths of the day files of the period.
extern const char kDayFiles[];
// The day files of the period that the collector could not read: path, why.
extern const char kUnreadFiles[];
// One row: the collector's schema version.
extern const char kSchemaVersion[];

// Counts of three groupings, told apart by `kind`:
//   1: station, port, channel            -> attempts, succeeded, not_connected, interrupted
//   2: station, port, local hour         -> year, month, day, hour, attempts, succeeded
//   3: station, port, step, code, reason -> attempts (rows counted in yield that failed)
// Columns: kind, station, port, channel, year, month, day, hour, step, code, reason,
// attempts, succeeded, not_connected, interrupted.
extern const std::string kCounts;

// Medians of the burn times of succeeded rows per channel (kind 0), station (kind 1)
// and of all selected rows (kind 7): kind, station, port, channel, and the two middle
// values (equal for an odd count).
extern const std::string kMedians;

// Per channel, over rows counted in yield in order of `ended`: the longest run of
// failures and the run after the last success. Columns: station, port, channel,
// longest, current.
extern const std::string kFailureRuns;

// The lots (kind 1) and operators (kind 2) of the selected rows, those without one left
// out: kind, name, products and stations (ascending, joined by U+001F), first and last
// ended as written, attempts, succeeded, not_connected, interrupted, hours with attempts.
extern const std::string kJobGroups;

// One row: rows of the selected days' files that did not parse, and last rows cut short.
extern const char kSkippedRows[];

// What exists, for a selection that holds no row: the stations and ports of the rows of
// the files $1 (by station, then port, by their bytes), and every day with a day file
// ("YYYY-MM-DD", ascending; no parameter).
extern const char kStationsMet[];
extern const char kDaysMet[];

}  // namespace report_sql
