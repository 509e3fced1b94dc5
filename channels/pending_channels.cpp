#include "channels/pending_channels.h"

void MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 int channelIndex) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    std::lock_guard<SlimLock> hold(channelPendingLock);
    channelPending[channelIndex] = 1;
}

void MarkAllPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending) {
    std::lock_guard<SlimLock> hold(channelPendingLock);
    channelPending.fill(1);
}

int TakePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending) {
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (int i = 0; i < kChannelCount; ++i) {
        if (channelPending[i] == 1) {
            channelPending[i] = 0;
            return i;
        }
    }
    return -1;
}
