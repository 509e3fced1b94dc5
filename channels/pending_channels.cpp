#include "channels/pending_channels.h"

void MarkPending(std::mutex& channelPendingLock, ChannelPendingFlags& channelPending,
                 int channelIndex) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    std::lock_guard<std::mutex> hold(channelPendingLock);
    channelPending[channelIndex] = 1;
}

void MarkAllPending(std::mutex& channelPendingLock, ChannelPendingFlags& channelPending) {
    std::lock_guard<std::mutex> hold(channelPendingLock);
    channelPending.fill(1);
}

int TakePending(std::mutex& channelPendingLock, ChannelPendingFlags& channelPending) {
    std::lock_guard<std::mutex> hold(channelPendingLock);
    for (int i = 0; i < kChannelCount; ++i) {
        if (channelPending[i] == 1) {
            channelPending[i] = 0;
            return i;
        }
    }
    return -1;
}
