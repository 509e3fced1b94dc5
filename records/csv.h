// CSV by RFC 4180: the one function that writes a field and the reader that the
// writer's start-up check and the tests use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Appends field to line, quoted when it holds a comma, a quote, CR or LF (quotes
// doubled inside), as it stands otherwise.
void AppendCsvField(std::string& line, std::string_view field);

// Joins fields with commas and ends the row with CRLF.
std::string CsvRow(const std::vector<std::string>& fields);

struct CsvParse {
    std::vector<std::vector<std::string>> rows;  // the complete rows, fields unquoted
    // Bytes up to the end of the last complete row (its line break included); what
    // follows is a row cut short (no line break yet, or inside an open quote).
    std::size_t completeLength = 0;
    bool malformed = false;  // a quote inside an unquoted field, or text after a closing quote
};

// Reads text as rows ended by CRLF or LF. A UTF-8 byte-order mark at the start is
// skipped.
CsvParse ParseCsv(std::string_view text);
