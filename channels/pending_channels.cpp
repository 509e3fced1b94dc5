#include "channels/pending_channels.h"

namespace {

bool InGrid(int channelIndex) {
    return channelIndex >= 0 && channelIndex < kChannelCount;
}

}  // namespace

bool MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 const ChannelRunningFlags& channelRunning, int channelIndex) {
    if (!InGrid(channelIndex)) {
        return false;
    }
    const auto i = static_cast<std::size_t>(channelIndex);
    std::lock_guard<SlimLock> hold(channelPendingLock);
    if (channelRunning[i] != 0) {
        return false;
    }
    channelPending[i] = 1;
    return true;
}

MarkedChannels MarkIdlePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                               const ChannelRunningFlags& channelRunning,
                               const ChannelSet& candidates,
                               const std::function<void(const ChannelSet&)>& beforeMarking) {
    MarkedChannels result;
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        if (candidates[i] && channelPending[i] == 0 && channelRunning[i] == 0) {
            result.marked.set(i);
        }
    }
    if (beforeMarking) {
        beforeMarking(result.marked);
    }
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        if (result.marked[i]) {
            channelPending[i] = 1;
        }
        result.pendingAfter += channelPending[i] != 0 ? 1 : 0;
    }
    return result;
}

int TakePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                ChannelRunningFlags& channelRunning) {
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < kChannelCount; ++i) {
        if (channelPending[i] == 1) {
            channelPending[i] = 0;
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

ChannelSet AllChannels() {
    return ChannelSet().set();
}
