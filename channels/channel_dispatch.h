// Turns button presses into channel requests: mark the channel (or every idle one)
// pending and start detached workers. Runs on the user-interface thread and never
// waits for a worker. A channel has one job at a time: a request for a channel whose
// job runs, or is pending, starts nothing new for it.
#pragma once

#include <vector>

#include "channels/pending_channels.h"

class ChannelHost;

// A channel button: marks channelIndex pending and starts one worker; false (nothing
// started) when the channel's job runs.
bool RequestChannel(ChannelHost& host, int channelIndex);

// The start-all button: marks pending every channel with no job running and none
// pending, and starts one worker per pending flag (so that a flag a failed thread
// left is served too). Returns the channels it marked: the jobs this press starts.
ChannelSet RequestAllChannels(ChannelHost& host);

// Start-all restricted to some channels (the headless runner).
ChannelSet RequestChannels(ChannelHost& host, const std::vector<int>& channelIndices);
