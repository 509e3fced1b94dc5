// Rows in the text format of PostgreSQL's COPY: tab between columns, \N for NULL,
// backslash, tab, CR and LF escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/record_row.h"

// Whether text can be a value of a text column: UTF-8 without NUL.
bool StorableText(std::string_view text);

// Whether "YYYY-MM-DD" is a day of the calendar the database knows (years 1 to 9999, the
// month's length, leap years): a day file's name can look like a day and be none.
bool StorableDay(std::string_view day);

// The longest path of a day file stored, in bytes: it is the key of record_files.
constexpr std::size_t kLongestPath = 2000;

// The longest station, port and job texts (lot, product, operator) stored, in bytes:
// station and port are in the key, the lot has an index of its own, and an entry of a
// btree index holds at most about 2.7 kB.
constexpr std::size_t kLongestKeyText = 1000;

// Whether the database can hold the row exactly as written: its texts (StorableText),
// station, port, lot, product and operator up to kLongestKeyText, its record number (a
// bigint), its times (years 1 to 9999, local and UTC; offsets up to 15:59). Else why says
// what stands in the way, naming the field.
bool StorableRow(const RecordRow& row, std::string_view& why);

// One row of the staging table (collect_sql.h kCopyStaging's columns), line first.
void AppendCopyRow(std::string& out, std::uint64_t line, const RecordRow& row);
