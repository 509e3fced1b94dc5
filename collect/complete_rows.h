// The complete rows at the start of some bytes of a record file: a row is complete
// once it ends in CRLF outside quotes (a quoted field may hold line breaks of its own);
// what follows the last complete row is a row still being written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct CompleteRow {
    std::string_view text;  // without its CRLF
    std::int64_t line = 0;  // the file's line (1-based) the row starts on
};

struct CompleteRows {
    std::vector<CompleteRow> rows;
    std::size_t length = 0;  // bytes through the last complete row's CRLF
    std::int64_t lines = 0;  // lines of the file through those bytes
};

// bytes begin at the start of a row, on line linesBefore + 1.
CompleteRows SplitCompleteRows(std::string_view bytes, std::int64_t linesBefore);
