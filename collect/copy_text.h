// Rows in the text format of PostgreSQL's COPY: tab between columns, \N for NULL,
// backslash, tab, CR and LF escaped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "collect/attempt_row.h"

// Whether text can be a value of a text column: UTF-8 without NUL.
bool StorableText(std::string_view text);

// One row of the staging table (collect_sql.h kCopyStaging's columns), line first.
void AppendCopyRow(std::string& out, std::int64_t line, const AttemptRow& row);
