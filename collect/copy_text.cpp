/*
 * Turns parsed record rows into lines of PostgreSQL COPY text, and tells beforehand whether the
 * database can hold a row at all. The caller asks StorableRow first and hands only accepted rows
 * to AppendCopyRow, which checks nothing itself. That order matters because one refused value
 * fails the whole COPY. Output is appended to a string the caller owns.
 */
#include "collect/copy_text.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "records/local_time.h"

namespace {

// Escaping the backslash keeps a text that reads \N from arriving as NULL: it goes out as \\N.
// Working byte by byte is enough because every byte of a multi-byte UTF-8 character is 0x80 or
// above.
void AppendText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
}

template <typename Int>
void AppendInt(std::string& out, Int value) {
    out += std::to_string(value);
}

template <typename Int>
void AppendOptional(std::string& out, const std::optional<Int>& value) {
    if (value) {
        AppendInt(out, *value);
    } else {
        out += "\\N";
    }
}

// The wall-clock time alone: "2026-12-17 09:15:02.123".
void AppendLocal(std::string& out, const RecordTime& t) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    out += text;
}

// The instant as written, with its offset: "2026-12-17T09:15:02.123+08:00".
void AppendInstant(std::string& out, const RecordTime& t) {
    AppendLocal(out, t);
    // The sign comes from the whole offset and the digits from its absolute value: -210 gives
    // -03:30, and -30 gives -00:30, where the hours alone would lose the sign.
    const int offset = std::abs(t.utcOffsetMinutes);
    char text[16];
    std::snprintf(text, sizeof(text), "%c%02d:%02d", t.utcOffsetMinutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    out += text;
}

}  // namespace

bool StorableText(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) {
            return false;
        }
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned int code = 0;
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop below could
        // read past it.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        static constexpr unsigned int kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // kSmallest is indexed by sequence length. C0 80 decodes to 0, below the 0x80 that two
        // bytes must reach, so a NUL in overlong form is refused too.
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

bool StorableDay(std::string_view day) {
    if (day.size() != 10 || day[4] != '-' || day[7] != '-') {
        return false;
    }
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (day[i] < '0' || day[i] > '9') {
                return false;
            }
            parts[p] = parts[p] * 10 + (day[i] - '0');
        }
    }
    const auto [year, month, date] = parts;
    // The month is checked before it indexes kDays below.
    if (year < 1 || month < 1 || month > 12 || date < 1) {
        return false;
    }
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 1900-02-29 fails, as 1900 divides by 100 but not by 400; 2000-02-29 passes with 28 + 1 days.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return date <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Stops at the first failed check. why is set only on false and points at a string literal, so it
// stays valid after the row is gone.
bool StorableRow(const RecordRow& row, std::string_view& why) {
    if (!StorableText(row.station) || !StorableText(row.port) || !StorableText(row.reason) ||
        !StorableText(row.lot) || !StorableText(row.product) || !StorableText(row.operatorName)) {
        why = "text that is not UTF-8, or holds a NUL byte";
        return false;
    }
    if (row.station.size() > kLongestKeyText || row.port.size() > kLongestKeyText) {
        why = "a station or port name longer than 1000 bytes (the key's index holds no more)";
        return false;
    }
    // The job's texts: the lot is indexed; product and operator are held to the same
    // length, as texts a person typed.
    const std::pair<std::string_view, std::string_view> jobTexts[] = {
        {row.lot, "a lot longer than 1000 bytes (its index holds no more)"},
        {row.product, "a product longer than 1000 bytes"},
        {row.operatorName, "an operator longer than 1000 bytes"},
    };
    for (const auto& [text, tooLong] : jobTexts) {
        if (text.size() > kLongestKeyText) {
            why = tooLong;
            return false;
        }
    }
    // AppendInt writes the unsigned value in full, so anything above 2^63 - 1 would be out of a
    // bigint's range.
    if (row.record > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        why = "record number too large to store";
        return false;
    }
    static const long long kFirstDay = DaysFromCivil(1, 1, 1);
    static const long long kLastDay = DaysFromCivil(9999, 12, 31);
    constexpr long long kDayMs = 86400000;
    for (const RecordTime* time : {&row.started, &row.ended}) {
        // Rounds down for times before day 0: -1 ms becomes -86400000 / 86400000 = day -1, where
        // plain division would give day 0.
        const long long utcDay =
            (time->utcMs >= 0 ? time->utcMs : time->utcMs - (kDayMs - 1)) / kDayMs;
        // The local year and the UTC day are both checked, because the offset can move one of them
        // across the limit alone: 0001-01-01 00:30 at +08:00 is still in the year before in UTC.
        if (time->year < 1 || utcDay < kFirstDay || utcDay > kLastDay ||
            std::abs(time->utcOffsetMinutes) > 15 * 60 + 59) {
            why = "a time the database cannot hold as written";
            return false;
        }
    }
    return true;
}

// COPY matches values to columns by position, so this order must change together with the column
// list of kCopyStaging.
void AppendCopyRow(std::string& out, std::uint64_t line, const RecordRow& row) {
    AppendInt(out, line);
    out += '\t';
    AppendInt(out, row.record);
    out += '\t';
    AppendInstant(out, row.started);
    out += '\t';
    AppendInt(out, row.started.utcOffsetMinutes);
    out += '\t';
    AppendInstant(out, row.ended);
    out += '\t';
    AppendInt(out, row.ended.utcOffsetMinutes);
    out += '\t';
    AppendInt(out, row.durationMs);
    out += '\t';
    AppendText(out, row.station);
    out += '\t';
    AppendText(out, row.port);
    out += '\t';
    AppendOptional(out, row.baud);
    out += '\t';
    AppendInt(out, row.channel);
    out += '\t';
    // The outcome and step words go out unescaped, so they must hold no tab, line break or
    // backslash.
    out += OutcomeWord(row.outcome);
    out += '\t';
    out += StepWord(row.step);
    out += '\t';
    AppendOptional(out, row.code);
    out += '\t';
    AppendText(out, row.reason);
    out += '\t';
    AppendOptional(out, row.status);
    out += '\t';
    AppendInt(out, row.polls);
    out += '\t';
    AppendLocal(out, row.started);
    out += '\t';
    AppendLocal(out, row.ended);
    out += '\t';
    AppendText(out, row.lot);
    out += '\t';
    AppendText(out, row.product);
    out += '\t';
    AppendText(out, row.operatorName);
    out += '\n';
}
