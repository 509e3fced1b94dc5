// Rows in the text format of PostgreSQL's COPY: tab between columns, \N for NULL,
// backslash, tab, CR and LF escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "report/record_row.h"

// Whether text can be a value of a text column: UTF-8 without NUL.
bool StorableText(std::string_view text);

// Whether the database can hold the row exactly as written: its texts (StorableText),
// its record number (a bigint), its times (years 1 to 9999, local and UTC; offsets up
// to 15:59). Else why says what stands in the way.
bool StorableRow(const RecordRow& row, std::string_view& why);

// One row of the staging table (collect_sql.h kCopyStaging's columns), line first.
void AppendCopyRow(std::string& out, std::uint64_t line, const RecordRow& row);
