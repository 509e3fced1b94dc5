// One row of a record day file, typed, and the parser that makes it from the row's
// fields. A row's texts are views into the reader's buffer (or the caller's strings):
// they live as long as the call that hands the row over, so keep copies, not views.
//
//     RecordRow row;
//     std::string_view why;
//     if (ParseRecordFields(fields, row, why)) { ... row.outcome, row.ended.localHour ... }
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "channels/job_outcome.h"

// A time as the record writes it ("2026-12-17T09:15:02.123+08:00"): the local clock
// reading with its UTC offset as written, and the instant it stands for.
struct RecordTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetMinutes = 0;  // as written; never the offset of the machine reading it
    long long localDays = 0;   // days since 1970-01-01 of the local date
    long long utcMs = 0;       // milliseconds since 1970-01-01T00:00Z

    // The local clock hour as one number: localDays * 24 + hour.
    long long LocalHour() const { return localDays * 24 + hour; }
};

// Parses an ISO 8601 time with seconds, an optional fraction (milliseconds are its
// first three digits) and an offset (+HH:MM, -HH:MM or Z).
bool ParseRecordTime(std::string_view text, RecordTime& time);

// The highest channel number a row may carry: the accumulators index channels.
constexpr int kMaxRecordChannel = 1000;

struct RecordRow {
    std::uint64_t record = 0;
    RecordTime started;
    RecordTime ended;
    long long durationMs = 0;
    std::string_view station;
    std::string_view port;  // empty when the attempt ran without a connection
    std::optional<int> baud;
    int channel = 1;  // 1..kMaxRecordChannel
    JobOutcome outcome = JobOutcome::Interrupted;
    JobStep step = JobStep::LinkCheck;
    std::optional<int> code;
    std::string_view reason;
    std::optional<int> status;
    int polls = 0;
    // The production job; empty when none was set or the row was written before the
    // record had these columns.
    std::string_view lot;
    std::string_view product;
    std::string_view operatorName;
};

// Fields of a row in the header's order (record, started, ended, duration_ms, station,
// port, baud, channel, outcome, step, code, reason, status, polls, lot, product,
// operator), unquoted.
constexpr int kRecordRowFields = 17;
// Fields of a row written before the job's columns were added: up to polls.
constexpr int kRecordRowFieldsWithoutJob = 14;

// Fills row from kRecordRowFields fields (a row without the job's columns leaves the last
// three empty); on failure returns false and sets why to a short English text naming the
// field.
bool ParseRecordFields(const std::string_view (&fields)[kRecordRowFields], RecordRow& row,
                       std::string_view& why);

// A row counted in yield: every outcome but not_connected and interrupted.
inline bool CountedInYield(JobOutcome outcome) {
    return outcome != JobOutcome::NotConnected && outcome != JobOutcome::Interrupted;
}
