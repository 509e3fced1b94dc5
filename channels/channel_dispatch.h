// Turns button presses into channel requests: mark the channel (or all 24) pending
// and start one detached worker per request. Runs on the user-interface thread and
// never waits for a worker.
#pragma once

#include <vector>

class ChannelHost;

// A channel button: marks channelIndex pending and starts one worker.
void RequestChannel(ChannelHost& host, int channelIndex);

// The start-all button: marks all 24 pending and starts 24 workers.
void RequestAllChannels(ChannelHost& host);

// Start-all restricted to some channels (the headless runner): marks each of
// channelIndices pending, then starts one worker per channel.
void RequestChannels(ChannelHost& host, const std::vector<int>& channelIndices);
