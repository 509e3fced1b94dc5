/*
 * Turns one line of a record file into typed values, or into a short text saying why it cannot.
 * The line is first split as CSV and must give exactly one row of the expected width; then the
 * numbers, times, outcome and step are checked, and the first column that fails becomes the
 * reason. The text columns are moved out of the parsed fields after the checks have passed, so a
 * row comes back whole or not at all.
 */
#include "collect/attempt_row.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

#include "channels/job_outcome.h"
#include "records/csv.h"
#include "records/record_line.h"

namespace {

template <typename Int>
bool ParseInt(std::string_view text, Int& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached too: "12x"
    // reads as 12 but is refused. A number too large for Int comes back as an error.
    return error == std::errc() && end == text.data() + text.size();
}

// An empty field is a valid absence and clears the value; text that is there but is no number
// fails and leaves the value as it was.
template <typename Int>
bool ParseOptionalInt(std::string_view text, std::optional<Int>& value) {
    if (text.empty()) {
        value.reset();
        return true;
    }
    Int number{};
    if (!ParseInt(text, number)) {
        return false;
    }
    value = number;
    return true;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "2026-12-17T09:15:02.123+08:00", the form the record writes.
bool ParseTime(std::string_view text, LocalTime& time) {
    static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    if (text.size() != std::strlen(kShape)) {
        return false;
    }
    // The whole shape is checked before a number is read, so the results of the Digits calls below
    // need no test: the places they read hold digits.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char want = kShape[i];
        const char got = text[i];
        if (want == 'd'   ? (got < '0' || got > '9')
            : want == '+' ? (got != '+' && got != '-')
                          : got != want) {
            return false;
        }
    }
    int offsetHours = 0;
    int offsetMinutes = 0;
    Digits(text, 0, 4, time.year);
    Digits(text, 5, 2, time.month);
    Digits(text, 8, 2, time.day);
    Digits(text, 11, 2, time.hour);
    Digits(text, 14, 2, time.minute);
    Digits(text, 17, 2, time.second);
    Digits(text, 20, 3, time.millisecond);
    Digits(text, 24, 2, offsetHours);
    Digits(text, 27, 2, offsetMinutes);
    const std::chrono::year_month_day date{
        std::chrono::year(time.year), std::chrono::month(time.month), std::chrono::day(time.day)};
    // ok() knows the lengths of months and leap years: 2026-02-29 is refused, 2028-02-29 passes.
    // It accepts the year 0, which is therefore refused separately.
    if (time.year < 1 || !date.ok() || time.hour > 23 || time.minute > 59 || time.second > 59 ||
        offsetHours > 15 || offsetMinutes > 59) {
        return false;
    }
    // The sign covers hours and minutes together: -03:30 gives (3 * 60 + 30) * -1 = -210.
    time.utcOffsetMinutes = (offsetHours * 60 + offsetMinutes) * (text[23] == '-' ? -1 : 1);
    return true;
}

}  // namespace

bool IsHeaderRow(std::string_view text) {
    std::string_view header = kRecordFileStart;
    header.remove_prefix(3);  // the byte-order mark
    header.remove_suffix(2);  // CRLF
    return text == header;
}

std::optional<AttemptRow> ParseAttemptRow(std::string_view text, std::string& why) {
    std::string line(text);
    line += "\r\n";
    CsvParse parse = ParseCsv(line);
    if (parse.malformed || parse.rows.size() != 1 || parse.completeLength != line.size()) {
        why = "not one CSV row";
        return std::nullopt;
    }
    std::vector<std::string>& f = parse.rows.front();
    if (f.size() != kRecordFieldCount) {
        why = std::to_string(f.size()) + " fields, not " + std::to_string(kRecordFieldCount);
        return std::nullopt;
    }
    AttemptRow row;
    struct Check {
        bool ok;
        const char* column;
    };
    // The checks run while the array is built and fill row as they go; the loop then names the
    // first failure in column order. Outcome and step are only tested for being known words, since
    // the row keeps them as text.
    const Check checks[] = {
        {ParseInt(f[0], row.record) && row.record >= 0, "record"},
        {ParseTime(f[1], row.started), "started"},
        {ParseTime(f[2], row.ended), "ended"},
        {ParseInt(f[3], row.durationMs) && row.durationMs >= 0, "duration_ms"},
        {ParseOptionalInt(f[6], row.baud), "baud"},
        {ParseInt(f[7], row.channel) && row.channel >= 1 && row.channel <= 24, "channel"},
        {ParseOutcomeWord(f[8]).has_value(), "outcome"},
        {ParseStepWord(f[9]).has_value(), "step"},
        {ParseOptionalInt(f[10], row.code), "code"},
        {ParseOptionalInt(f[12], row.status), "status"},
        {ParseInt(f[13], row.polls) && row.polls >= 0, "polls"},
    };
    for (const Check& check : checks) {
        if (!check.ok) {
            why = std::string("bad ") + check.column;
            return std::nullopt;
        }
    }
    row.station = std::move(f[4]);
    row.port = std::move(f[5]);
    row.outcome = std::move(f[8]);
    row.step = std::move(f[9]);
    row.reason = std::move(f[11]);
    return row;
}
