#include "channels/channel_dispatch.h"

#include "channels/channel_host.h"
#include "channels/channel_table.h"
#include "channels/worker_gate.h"

namespace {

// A worker whose thread cannot be created leaves its flag set: the next worker
// started by any press serves that channel.
void StartWorker(ChannelHost& host) {
    if (!host.Workers().Enter()) {
        return;
    }
    if (!host.StartWorkerThread()) {
        host.Workers().Leave();
    }
}

ChannelSet RequestIdle(ChannelHost& host, const ChannelSet& candidates) {
    const MarkedChannels marked = host.MarkIdleChannelsPending(candidates);
    // A flag set by an earlier request already has its worker on the way, unless that
    // worker's thread failed: one more worker than needed finds nothing and ends.
    for (int i = 0; i < marked.pendingAfter; ++i) {
        StartWorker(host);
    }
    return marked.marked;
}

}  // namespace

bool RequestChannel(ChannelHost& host, int channelIndex) {
    if (!host.MarkChannelPending(channelIndex)) {
        return false;
    }
    StartWorker(host);
    return true;
}

ChannelSet RequestAllChannels(ChannelHost& host) {
    return RequestIdle(host, AllChannels());
}

ChannelSet RequestChannels(ChannelHost& host, const std::vector<int>& channelIndices) {
    ChannelSet candidates;
    for (int channelIndex : channelIndices) {
        if (channelIndex >= 0 && channelIndex < kChannelCount) {
            candidates.set(static_cast<std::size_t>(channelIndex));
        }
    }
    return RequestIdle(host, candidates);
}
