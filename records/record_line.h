// One attempt as a row of the day's CSV file.
#pragma once

#include <cstdint>
#include <string>

#include "channels/job_outcome.h"
#include "records/production_job.h"

// Where the attempt ran: the computer, and the port and baud rate as connected (an
// empty port when the console was not connected; the baud rate is then left empty).
struct AttemptContext {
    std::string station;
    std::string port;
    int baud = 0;
    ProductionJob job{};  // its lot, product and operator go into the row
};

// The header row, byte-order mark first: what a new day's file begins with.
extern const char kRecordFileStart[];
// The header row alone (CRLF-ended): a day file begun by an earlier version, whose
// header ends at `polls`, gets it appended before its first row with the job's columns.
extern const char* const kRecordHeaderRow;
// Fields of a row, as in the header.
constexpr int kRecordFieldCount = 17;
// Fields of a row written before the job's columns were added (up to `polls`).
constexpr int kRecordFieldCountWithoutJob = 14;

// The row of record number `number`, ended by CRLF; times in local time.
std::string RecordLine(std::uint64_t number, const JobResult& result,
                       const AttemptContext& context);
