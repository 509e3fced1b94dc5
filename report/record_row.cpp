#include "report/record_row.h"

#include <charconv>

#include "records/local_time.h"

namespace {

// Exactly `count` decimal digits at text[at], as a number; -1 otherwise.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

bool ParseOptionalInt(std::string_view text, std::optional<int>& value) {
    if (text.empty()) {
        value.reset();
        return true;
    }
    int number = 0;
    if (!ParseNumber(text, number)) {
        return false;
    }
    value = number;
    return true;
}

bool DaysInMonthOk(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day >= 1 && day <= last;
}

}  // namespace

bool ParseRecordTime(std::string_view text, RecordTime& time) {
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    time.year = Digits(text, 0, 4);
    time.month = Digits(text, 5, 2);
    time.day = Digits(text, 8, 2);
    time.hour = Digits(text, 11, 2);
    time.minute = Digits(text, 14, 2);
    time.second = Digits(text, 17, 2);
    if (time.year < 0 || time.month < 1 || time.month > 12 || time.day < 0 ||
        !DaysInMonthOk(time.year, time.month, time.day) || time.hour < 0 || time.hour > 23 ||
        time.minute < 0 || time.minute > 59 || time.second < 0 || time.second > 60) {
        return false;
    }
    std::size_t at = 19;
    time.millisecond = 0;
    if (text[at] == '.') {
        ++at;
        const std::size_t first = at;
        int scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            time.millisecond += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == first) {
            return false;
        }
    }
    const std::string_view zone = text.substr(at);
    if (zone == "Z") {
        time.utcOffsetMinutes = 0;
    } else {
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
            return false;
        }
        const int hours = Digits(zone, 1, 2);
        const int minutes = Digits(zone, 4, 2);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
            return false;
        }
        time.utcOffsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    time.localDays = DaysFromCivil(time.year, time.month, time.day);
    const long long localSeconds =
        time.localDays * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
    time.utcMs = (localSeconds - time.utcOffsetMinutes * 60LL) * 1000 + time.millisecond;
    return true;
}

bool ParseRecordFields(const std::string_view (&fields)[kRecordRowFields], RecordRow& row,
                       std::string_view& why) {
    if (!ParseNumber(fields[0], row.record)) {
        why = "record is not a number";
        return false;
    }
    if (!ParseRecordTime(fields[1], row.started)) {
        why = "started is not a time";
        return false;
    }
    if (!ParseRecordTime(fields[2], row.ended)) {
        why = "ended is not a time";
        return false;
    }
    if (!ParseNumber(fields[3], row.durationMs) || row.durationMs < 0) {
        why = "duration_ms is not a number";
        return false;
    }
    row.station = fields[4];
    row.port = fields[5];
    if (!ParseOptionalInt(fields[6], row.baud)) {
        why = "baud is not a number";
        return false;
    }
    if (!ParseNumber(fields[7], row.channel) || row.channel < 1 ||
        row.channel > kMaxRecordChannel) {
        why = "channel is not a channel number";
        return false;
    }
    const std::optional<JobOutcome> outcome = ParseOutcomeWord(fields[8]);
    if (!outcome) {
        why = "outcome is not an outcome";
        return false;
    }
    row.outcome = *outcome;
    const std::optional<JobStep> step = ParseStepWord(fields[9]);
    if (!step) {
        why = "step is not a step";
        return false;
    }
    row.step = *step;
    if (!ParseOptionalInt(fields[10], row.code)) {
        why = "code is not a number";
        return false;
    }
    row.reason = fields[11];
    if (!ParseOptionalInt(fields[12], row.status)) {
        why = "status is not a number";
        return false;
    }
    if (!ParseNumber(fields[13], row.polls) || row.polls < 0) {
        why = "polls is not a number";
        return false;
    }
    return true;
}
