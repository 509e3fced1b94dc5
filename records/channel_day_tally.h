// ChannelDayTally: each channel's attempts of the current local day (succeeded / not
// succeeded) and its last outcome, for the indicators' tooltips. A job ending on a new
// day starts the counts afresh; the last outcome stays.
//
// Threads: any thread; one internal lock, held for no call out.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "channels/channel_table.h"
#include "channels/job_outcome.h"
#include "protocol/slim_lock.h"
#include "records/local_time.h"

struct ChannelDay {
    int succeeded = 0;
    int notSucceeded = 0;
    struct Last {
        JobOutcome outcome = JobOutcome::Interrupted;
        LocalTime ended;
        std::string reason;
    };
    std::optional<Last> last;
};

class ChannelDayTally {
  public:
    // Counts one attempt that ended at local time `ended`.
    void Add(const JobResult& result, const LocalTime& ended);
    // Channel channelIndex on day `today` ("YYYY-MM-DD"): counts of that day (none when
    // the last attempts were on another day) and the last outcome.
    ChannelDay Of(int channelIndex, const std::string& today) const;

  private:
    mutable SlimLock lock;
    std::string day;  // the day the counts are of
    std::array<ChannelDay, kChannelCount> channels{};
};
