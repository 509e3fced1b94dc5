/*
 * Writes CSV rows and reads them back one byte at a time. CsvRow passes each field through
 * AppendCsvField for quoting; ParseCsv undoes that with three flags that say where in a field it
 * stands. Only rows closed by a line break are returned, and completeLength lets a caller find and
 * cut off an unfinished tail.
 */
#include "records/csv.h"

void AppendCsvField(std::string& line, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += field;
        return;
    }
    line += '"';
    for (char c : field) {
        if (c == '"') {
            line += '"';
        }
        line += c;
    }
    line += '"';
}

std::string CsvRow(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        AppendCsvField(line, fields[i]);
    }
    line += "\r\n";
    return line;
}

CsvParse ParseCsv(std::string_view text) {
    CsvParse parse;
    std::size_t i = 0;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        i = 3;
        // Counts the mark as complete, so a text of nothing else leaves no tail.
        parse.completeLength = 3;
    }
    std::vector<std::string> row;
    std::string field;
    bool quoted = false;        // inside a quoted field
    bool afterQuote = false;    // the field's closing quote was seen
    bool fieldStarted = false;  // the field had a quote or a character
    while (i < text.size()) {
        const char c = text[i++];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i < text.size() && text[i] == '"') {
                // The pair stands for one quote; the second is skipped so that it does not close
                // the field.
                field += '"';
                ++i;
            } else if (i < text.size()) {
                quoted = false;
                afterQuote = true;
            } else {
                quoted = false;  // the last byte: the row still lacks its line break
                afterQuote = true;
            }
            continue;
        }
        if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
            afterQuote = false;
            fieldStarted = false;
        } else if (c == '\n' || (c == '\r' && i < text.size() && text[i] == '\n')) {
            // A CR without an LF after it does not get here and stays in the field as data.
            if (c == '\r') {
                ++i;
            }
            row.push_back(std::move(field));
            field.clear();
            parse.rows.push_back(std::move(row));
            row.clear();
            afterQuote = false;
            fieldStarted = false;
            // Moves only at a row's end: "a,b\r\nc" leaves it at 5, with "c" as the tail.
            parse.completeLength = i;
        } else if (c == '"' && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else {
            // Only marks the text: the character is still kept and parsing goes on, so rows from
            // malformed input are returned too.
            if (c == '"' || afterQuote) {
                parse.malformed = true;
            }
            field += c;
            fieldStarted = true;
        }
    }
    // Whatever row and field still hold is dropped here, even if the text ended right after a
    // closing quote.
    return parse;
}
