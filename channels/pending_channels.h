// The 24 pending flags of the channels and the lock that guards them. A flag is 1
// from a request until a worker takes it. The lock is held only to set or take flags;
// nothing else is done under it and no other lock is taken while it is held.
#pragma once

#include <array>
#include <cstdint>

#include "channels/channel_table.h"
#include "protocol/slim_lock.h"

using ChannelPendingFlags = std::array<std::uint8_t, kChannelCount>;

void MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 int channelIndex);
void MarkAllPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending);
// Lowest index whose flag is 1, cleared; -1 when none.
int TakePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending);
