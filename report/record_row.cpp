/*
 * Turns a row's text fields into a typed RecordRow, going through them in column order and
 * stopping at the first that does not parse, with the reason in why. Numbers go through
 * ParseNumber, which has a quick path for short runs of digits; times go through ParseTime, which
 * fills in both the local reading and the UTC instant. The row is filled along the way, so after a
 * failure it holds a mix of new and earlier values and must not be used.
 */
#include "report/record_row.h"

#include <charconv>

#include "records/local_time.h"

namespace {

// The two decimal digits at p as a number; -1 when either is not a digit.
int TwoDigits(const char* p) {
    // Unsigned on purpose: a character below '0' wraps to a huge number, so the one comparison
    // with 9 rejects characters on both sides of the digits.
    const unsigned high = static_cast<unsigned char>(p[0]) - static_cast<unsigned>('0');
    const unsigned low = static_cast<unsigned char>(p[1]) - static_cast<unsigned>('0');
    return high <= 9 && low <= 9 ? static_cast<int>(high * 10 + low) : -1;
}

// The value of 1 to 9 decimal digits (no sign), or -1.
long long ShortDecimal(std::string_view text) {
    // Nine digits at most, so the result (up to 999999999) fits a 32-bit int when ParseNumber
    // casts it.
    if (text.empty() || text.size() > 9) {
        return -1;
    }
    long long value = 0;
    bool digits = true;
    for (const char c : text) {
        const unsigned digit = static_cast<unsigned char>(c) - static_cast<unsigned>('0');
        // A non-digit only clears the flag and the loop runs on. The meaningless value it leaves
        // is dropped at the end, and nine characters cannot overflow a long long.
        digits &= digit <= 9;
        value = value * 10 + digit;
    }
    return digits ? value : -1;
}

// The whole text must be the number. Signed types take a minus through from_chars, so callers that
// need a range check it themselves. On failure value may already have changed: "12x" stores 12 and
// returns false.
template <class Number>
bool ParseNumber(std::string_view text, Number& value) {
    // Most fields are a few digits: those without from_chars, which gives the same.
    if (const long long quick = ShortDecimal(text); quick >= 0) {
        value = static_cast<Number>(quick);
        return true;
    }
    if (text.empty()) {
        return false;
    }
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr == end;
}

// Empty text is valid and means no value; text that does not parse leaves value as it was.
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

// The month indexes kDays, so it must be 1 to 12 before the call. Day 29 of February passes for
// 2024 and 2000 but not for 1900.
bool DaysInMonthOk(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day >= 1 && day <= last;
}

}  // namespace

namespace {

// ParseRecordTime; when sameDay is given, text's date (its first ten characters) is
// the one already parsed into *sameDay, and taken from there.
bool ParseTime(std::string_view text, RecordTime& time, const RecordTime* sameDay) {
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return false;
    }
    if (sameDay != nullptr) {
        time.year = sameDay->year;
        time.month = sameDay->month;
        time.day = sameDay->day;
        time.localDays = sameDay->localDays;
    } else {
        const int century = TwoDigits(text.data());
        const int years = TwoDigits(text.data() + 2);
        // Either half failing makes the year -1, which the check below rejects; "20" and "26" give
        // 2026.
        time.year = century < 0 || years < 0 ? -1 : century * 100 + years;
        time.month = TwoDigits(text.data() + 5);
        time.day = TwoDigits(text.data() + 8);
        if (time.year < 0 || time.month < 1 || time.month > 12 || time.day < 0 ||
            !DaysInMonthOk(time.year, time.month, time.day)) {
            return false;
        }
        time.localDays = DaysFromCivil(time.year, time.month, time.day);
    }
    time.hour = TwoDigits(text.data() + 11);
    time.minute = TwoDigits(text.data() + 14);
    time.second = TwoDigits(text.data() + 17);
    // Second 60 is let through for leap seconds; it yields the same UTC instant as second 0 of the
    // next minute.
    if (time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 60) {
        return false;
    }
    // The first character after the seconds; the size check at the top guarantees that it exists.
    std::size_t at = 19;
    time.millisecond = 0;
    if (text[at] == '.') {
        ++at;
        const std::size_t first = at;
        // Milliseconds are the first three digits; further ones are passed over.
        static constexpr int kScale[] = {100, 10, 1};
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            // Scaling by position makes short fractions right: ".5" is 500 ms, while ".1239" is
            // 123 ms, cut and not rounded.
            if (at - first < 3) {
                time.millisecond += (text[at] - '0') * kScale[at - first];
            }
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
        const int hours = TwoDigits(zone.data() + 1);
        const int minutes = TwoDigits(zone.data() + 4);
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
            return false;
        }
        // The sign covers the minutes as well as the hours: "-03:30" is -210, not -150.
        time.utcOffsetMinutes = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    }
    const long long localSeconds =
        time.localDays * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
    // Local time is UTC plus the offset, so the offset is subtracted: 09:15:02.123+08:00 takes off
    // 480 minutes and gives 01:15:02.123 UTC.
    time.utcMs = (localSeconds - time.utcOffsetMinutes * 60LL) * 1000 + time.millisecond;
    return true;
}

}  // namespace

bool ParseRecordTime(std::string_view text, RecordTime& time) {
    return ParseTime(text, time, nullptr);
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
    // An attempt nearly always ends on the day it started: that date is parsed once.
    const bool sameDay =
        fields[2].size() >= 10 && fields[2].substr(0, 10) == fields[1].substr(0, 10);
    // Relies on started having parsed just above, which proves the shared date valid. An attempt
    // that runs past midnight has another date, and that is parsed in full.
    if (!ParseTime(fields[2], row.ended, sameDay ? &row.started : nullptr)) {
        why = "ended is not a time";
        return false;
    }
    // ParseNumber accepts a minus for this signed field, hence the separate check; polls below
    // needs the same.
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
    row.lot = fields[14];
    row.product = fields[15];
    row.operatorName = fields[16];
    return true;
}
