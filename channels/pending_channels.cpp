/*
 * Moves channels between idle, pending and running by changing the callers' flag arrays under the
 * callers' lock; it owns no state itself. MarkPending and MarkIdlePending raise requests,
 * TakePending turns one into a running job, and EndRunning must follow so that the channel can be
 * marked again. The off flags block marking only, and the failed flags are a separate record that
 * marking does not consult. Sets returned from here are snapshots and may be out of date once the
 * lock is released.
 */
#include "channels/pending_channels.h"

namespace {

// Has to run before an index is cast to size_t, where a negative one would become a huge position.
bool InGrid(int channelIndex) {
    return channelIndex >= 0 && channelIndex < kChannelCount;
}

// A host without switched-off channels.
constexpr ChannelOffFlags kNoneOff{};

}  // namespace

bool MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 const ChannelRunningFlags& channelRunning, int channelIndex) {
    // With every off flag 0, the off test never refuses a channel.
    return MarkPending(channelPendingLock, channelPending, channelRunning, kNoneOff, channelIndex);
}

bool MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 const ChannelRunningFlags& channelRunning, const ChannelOffFlags& channelOff,
                 int channelIndex) {
    if (!InGrid(channelIndex)) {
        return false;
    }
    const auto i = static_cast<std::size_t>(channelIndex);
    // Held across the test and the write, so no worker can take the channel between them and leave
    // it both running and pending.
    std::lock_guard<SlimLock> hold(channelPendingLock);
    if (channelRunning[i] != 0 || channelOff[i] != 0) {
        return false;
    }
    channelPending[i] = 1;
    return true;
}

MarkedChannels MarkIdlePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                               const ChannelRunningFlags& channelRunning,
                               const ChannelSet& candidates,
                               const std::function<void(const ChannelSet&)>& beforeMarking) {
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, kNoneOff, candidates,
                           beforeMarking);
}

MarkedChannels MarkIdlePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                               const ChannelRunningFlags& channelRunning,
                               const ChannelOffFlags& channelOff, const ChannelSet& candidates,
                               const std::function<void(const ChannelSet&)>& beforeMarking) {
    MarkedChannels result;
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        // This pass only chooses; no flag is written until beforeMarking has returned. If the
        // callback throws, the pending flags are still as they were.
        if (candidates[i] && channelPending[i] == 0 && channelRunning[i] == 0 &&
            channelOff[i] == 0) {
            result.marked.set(i);
        }
    }
    // Also called when nothing was chosen, with an empty set.
    if (beforeMarking) {
        beforeMarking(result.marked);
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        if (result.marked[i]) {
            channelPending[i] = 1;
        }
        // Counts after marking, over the whole grid: 3 older requests and 5 new ones give 8.
        result.pendingAfter += channelPending[i] != 0 ? 1 : 0;
    }
    return result;
}

int TakePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                ChannelRunningFlags& channelRunning) {
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        // The scan restarts at 0 on each call, so a low channel marked later goes ahead of a
        // higher one already waiting. With 2 and 7 pending, the calls return 2, then 7.
        if (channelPending[i] == 1) {
            channelPending[i] = 0;
            // Both flags change under one hold of the lock; otherwise the channel would look idle
            // for a moment and could be marked again.
            channelRunning[i] = 1;
            return static_cast<int>(i);
        }
    }
    return -1;
}

void EndRunning(SlimLock& channelPendingLock, ChannelRunningFlags& channelRunning,
                int channelIndex) {
    if (!InGrid(channelIndex)) {
        return;
    }
    std::lock_guard<SlimLock> hold(channelPendingLock);
    channelRunning[static_cast<std::size_t>(channelIndex)] = 0;
}

bool SetChannelOff(SlimLock& channelPendingLock, ChannelOffFlags& channelOff, int channelIndex,
                   bool off) {
    if (!InGrid(channelIndex)) {
        return false;
    }
    std::lock_guard<SlimLock> hold(channelPendingLock);
    std::uint8_t& flags = channelOff[static_cast<std::size_t>(channelIndex)];
    // Touches the switched-off bit alone. A channel at 3 (both bits) that is switched on again
    // goes to 2 and still cannot start, because its socket is at its life.
    flags =
        static_cast<std::uint8_t>(off ? flags | kChannelSwitchedOff : flags & ~kChannelSwitchedOff);
    return true;
}

namespace {

// Gathers one reason across the grid under a single hold, so the set shows one moment.
ChannelSet WithBit(SlimLock& channelPendingLock, const ChannelOffFlags& channelOff,
                   std::uint8_t bit) {
    ChannelSet set;
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        set[i] = (channelOff[i] & bit) != 0;
    }
    return set;
}

}  // namespace

ChannelSet OffChannels(SlimLock& channelPendingLock, const ChannelOffFlags& channelOff) {
    return WithBit(channelPendingLock, channelOff, kChannelSwitchedOff);
}

void SetSocketsAtLife(SlimLock& channelPendingLock, ChannelOffFlags& channelOff,
                      const ChannelSet& atLife) {
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        // atLife replaces the earlier state rather than adding to it: a channel missing from the
        // set loses the bit. The switched-off bit survives, so 1 becomes 3 and later 1 again.
        channelOff[i] =
            static_cast<std::uint8_t>(atLife[i] ? channelOff[i] | kChannelSocketAtLife
                                                : channelOff[i] & ~kChannelSocketAtLife);
    }
}

ChannelSet SocketsAtLife(SlimLock& channelPendingLock, const ChannelOffFlags& channelOff) {
    return WithBit(channelPendingLock, channelOff, kChannelSocketAtLife);
}

void NoteAttemptEnded(SlimLock& channelPendingLock, ChannelFailedFlags& channelFailed,
                      int channelIndex, JobOutcome outcome) {
    if (!InGrid(channelIndex) || outcome == JobOutcome::NotConnected ||
        outcome == JobOutcome::Interrupted) {
        return;
    }
    std::lock_guard<SlimLock> hold(channelPendingLock);
    // Any outcome other than success that gets this far counts as failed, including one added to
    // JobOutcome later.
    channelFailed[static_cast<std::size_t>(channelIndex)] =
        outcome == JobOutcome::Succeeded ? 0 : 1;
}

ChannelSet FailedChannels(SlimLock& channelPendingLock, const ChannelFailedFlags& channelFailed) {
    ChannelSet failed;
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        failed[i] = channelFailed[i] != 0;
    }
    return failed;
}

ChannelSet AllChannels() {
    // set() without arguments turns on every bit.
    return ChannelSet().set();
}
