/*
 * Turns one attempt into a CSV row: RecordLine gathers the values as text in the header's column
 * order and hands them to CsvRow.
 */
#include "records/record_line.h"

#include <vector>

#include "records/csv.h"
#include "records/local_time.h"

const char kRecordFileStart[] =
    "\xEF\xBB\xBF"
    "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,status,"
    "polls,lot,product,operator\r\n";
// Skips the three bytes of the UTF-8 byte-order mark, so both constants share one header text.
const char* const kRecordHeaderRow = kRecordFileStart + 3;

namespace {

// A missing value becomes an empty field, which keeps it distinct from a real 0.
std::string Optional(const std::optional<int>& value) {
    return value ? std::to_string(*value) : std::string();
}

}  // namespace

std::string RecordLine(std::uint64_t number, const JobResult& result,
                       const AttemptContext& context) {
    // These 17 entries must keep the order of the header's columns; channel index 0 is written as
    // 1.
    const std::vector<std::string> fields = {
        std::to_string(number),
        IsoTimestamp(ToLocalTime(result.started)),
        IsoTimestamp(ToLocalTime(result.ended)),
        std::to_string(result.duration.count()),
        context.station,
        context.port,
        context.port.empty() ? std::string() : std::to_string(context.baud),
        std::to_string(result.channelIndex + 1),
        OutcomeWord(result.outcome),
        StepWord(result.step),
        Optional(result.code),
        result.reason,
        Optional(result.status),
        std::to_string(result.polls),
        context.job.lot,
        context.job.product,
        context.job.operatorName,
    };
    return CsvRow(fields);
}
