// What a channel job and the dispatch need of their owner (the main window, or a
// fake in tests). Every call may come from any thread; the owner makes each one safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "channels/channel_state.h"
#include "channels/job_outcome.h"
#include "channels/pending_channels.h"

class ControllerLink;
class WorkerGate;

class ChannelHost {
  public:
    virtual ~ChannelHost() = default;

    // Under channelPendingLock (channels/pending_channels.h): sets the pending flag of
    // one channel unless its job runs (false then); or of every idle channel among
    // candidates, which it returns with the count of flags now pending.
    virtual bool MarkChannelPending(int channelIndex) = 0;
    virtual MarkedChannels MarkIdleChannelsPending(const ChannelSet& candidates) = 0;

    // Takes the lowest pending channel under channelPendingLock, clears its flag and
    // marks it running; -1 when none is pending.
    virtual int TakePendingChannel() = 0;

    // The job of channelIndex has reported its end (JobEnded): clears its running flag,
    // so that the channel may be requested again. Called before the job enables its
    // button again.
    virtual void ChannelJobDone(int channelIndex) = 0;

    // Starts one detached worker thread that runs RunChannelWorker(*this). Called after
    // Workers().Enter() succeeded; false when no thread could be created.
    virtual bool StartWorkerThread() = 0;

    virtual void EnableChannelButton(int channelIndex, bool enabled) = 0;

    // Indices above 23 are ignored.
    virtual void SetChannelState(std::uint8_t channelIndex, ChannelState state) = 0;

    // Appends one time-stamped log line; text is UTF-8, colour a COLORREF.
    virtual void AppendNote(const std::string& text, unsigned long colour) = 0;

    // Called once by every job that took a channel, as it ends, whatever the end;
    // before its button is enabled again.
    virtual void JobEnded(const JobResult& result) = 0;

    // How long a burn may go on reporting status 0 before the job gives up on it as
    // failed ("Burn timeout"); none by default (the window waits for the verdict).
    virtual std::optional<std::chrono::milliseconds> BurnLimit() const { return std::nullopt; }

    virtual ControllerLink& Link() = 0;

    virtual WorkerGate& Workers() = 0;
};
