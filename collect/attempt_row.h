// One complete row of a record file as the typed attempt the database stores, or the
// reason it cannot be one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/local_time.h"

struct AttemptRow {
    std::int64_t record = 0;
    LocalTime started;
    LocalTime ended;
    std::int64_t durationMs = 0;
    std::string station;
    std::string port;
    std::optional<std::int32_t> baud;
    std::int32_t channel = 0;
    std::string outcome;
    std::string step;
    std::optional<std::int32_t> code;
    std::string reason;
    std::optional<std::int32_t> status;
    std::int32_t polls = 0;
};

// text: the row without its CRLF. Nothing, with why set, when it does not parse.
std::optional<AttemptRow> ParseAttemptRow(std::string_view text, std::string& why);

// Whether text is the record file's header row (without BOM and CRLF).
bool IsHeaderRow(std::string_view text);
