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

}  // namespace

void RequestChannel(ChannelHost& host, int channelIndex) {
    host.MarkChannelPending(channelIndex);
    StartWorker(host);
}

void RequestAllChannels(ChannelHost& host) {
    host.MarkAllChannelsPending();
    for (int i = 0; i < kChannelCount; ++i) {
        StartWorker(host);
    }
}

void RequestChannels(ChannelHost& host, const std::vector<int>& channelIndices) {
    for (int channelIndex : channelIndices) {
        host.MarkChannelPending(channelIndex);
    }
    for (std::size_t i = 0; i < channelIndices.size(); ++i) {
        StartWorker(host);
    }
}
