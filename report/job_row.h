// A job's result as a record row, for the live figures: the console adds each job to
// its tallies as it ends, with the same row the record writer writes.
//
//     AddJobResult(todayTally, result, context);
#pragma once

#include "channels/job_outcome.h"
#include "records/record_line.h"
#include "report/yield_tally.h"

void AddJobResult(YieldTally& tally, const JobResult& result, const AttemptContext& context);
