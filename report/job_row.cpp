/*
 * Turns a finished job and the context of its attempt into a RecordRow and adds that row to a
 * tally. The result supplies the times, channel and outcome, while the context supplies the
 * station, connection and job names.
 */
#include "report/job_row.h"

#include "records/local_time.h"

namespace {

RecordTime TimeOf(std::chrono::system_clock::time_point instant) {
    const LocalTime local = ToLocalTime(instant);
    RecordTime time;
    time.year = local.year;
    time.month = local.month;
    time.day = local.day;
    time.hour = local.hour;
    time.minute = local.minute;
    time.second = local.second;
    time.millisecond = local.millisecond;
    time.utcOffsetMinutes = local.utcOffsetMinutes;
    // The day number comes from the local date, while utcMs below comes from the instant itself,
    // so it still orders rows correctly when local clocks are set back.
    time.localDays = DaysFromCivil(local.year, local.month, local.day);
    time.utcMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    return time;
}

}  // namespace

void AddJobResult(YieldTally& tally, const JobResult& result, const AttemptContext& context) {
    RecordRow row;
    row.started = TimeOf(result.started);
    row.ended = TimeOf(result.ended);
    row.durationMs = result.duration.count();
    row.station = context.station;
    row.port = context.port;
    // A row without a port leaves baud unset, since no connection was there to have a speed.
    if (!context.port.empty()) {
        row.baud = context.baud;
    }
    // Results count channels from 0 and rows from 1, so index 0 becomes channel 1.
    row.channel = result.channelIndex + 1;
    row.outcome = result.outcome;
    row.step = result.step;
    row.code = result.code;
    row.reason = result.reason;
    row.status = result.status;
    row.polls = result.polls;
    row.lot = context.job.lot;
    row.product = context.job.product;
    row.operatorName = context.job.operatorName;
    tally.Add(row);
}
