/*
 * Keeps per-channel counts for one day at a time, shared by all channels, plus a last outcome that
 * outlives the day. Add moves the day forward when a later one arrives; Of only reads, and hides
 * counts that belong to another day.
 */
#include "records/channel_day_tally.h"

void ChannelDayTally::Add(const JobResult& result, const LocalTime& ended) {
    if (result.channelIndex < 0 || result.channelIndex >= kChannelCount) {
        return;
    }
    std::lock_guard<SlimLock> hold(lock);
    const std::string endedDay = DayName(ended);
    if (endedDay != day) {
        // Text order is date order for YYYY-MM-DD names: "2026-02-28" sorts before "2026-03-01".
        // The initial empty day sorts before them all, so the first job opens its day.
        if (endedDay < day) {
            return;  // a job of a day already closed (the clock went back): not today's
        }
        day = endedDay;
        for (ChannelDay& channel : channels) {
            channel.succeeded = channel.notSucceeded = 0;
        }
    }
    ChannelDay& channel = channels[static_cast<std::size_t>(result.channelIndex)];
    if (result.outcome == JobOutcome::Succeeded) {
        ++channel.succeeded;
    } else {
        ++channel.notSucceeded;
    }
    channel.last = ChannelDay::Last{result.outcome, ended, result.reason};
}

ChannelDay ChannelDayTally::Of(int channelIndex, const std::string& today) const {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return {};
    }
    std::lock_guard<SlimLock> hold(lock);
    // A copy, so that zeroing the counts below leaves the stored ones alone.
    ChannelDay channel = channels[static_cast<std::size_t>(channelIndex)];
    if (today != day) {
        channel.succeeded = channel.notSucceeded = 0;
    }
    return channel;
}
