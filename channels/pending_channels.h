// The 24 pending flags of the channels, the 24 running flags beside them, the console's
// 24 switched-off flags (switched off, socket at its life), and the lock that guards them. A
// pending flag is 1 from a request until a worker takes it; a running flag is 1 from that moment
// until the channel's job has reported its end. So a channel is idle, pending or running, and never
// has two jobs at once. A switched-off channel is never marked pending; a job it had already goes
// on.
//
// The lock is held only to set, take or clear flags; nothing else is done under it
// and no other lock is taken while it is held, but for the beforeMarking callback of
// MarkIdlePending, which may take leaf locks only (locks under which nothing else is
// taken).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>

#include "channels/channel_table.h"
#include "channels/job_outcome.h"
#include "protocol/slim_lock.h"

using ChannelPendingFlags = std::array<std::uint8_t, kChannelCount>;
using ChannelRunningFlags = std::array<std::uint8_t, kChannelCount>;
// Why a channel may not start, as bits: switched off from its menu, its socket at its
// life. Any bit keeps the channel from being marked pending.
using ChannelOffFlags = std::array<std::uint8_t, kChannelCount>;
constexpr std::uint8_t kChannelSwitchedOff = 1;
constexpr std::uint8_t kChannelSocketAtLife = 2;
// 1 while the channel's last attempt did not succeed: what a retry of the failed starts.
using ChannelFailedFlags = std::array<std::uint8_t, kChannelCount>;
// Channels by index.
using ChannelSet = std::bitset<kChannelCount>;

// A channel button: sets channelIndex's flag (also when it is set already), unless a
// job of that channel runs; false then, and for an index outside the grid.
bool MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 const ChannelRunningFlags& channelRunning, int channelIndex);
// The same where channels can be switched off: false too for a switched-off channel.
bool MarkPending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                 const ChannelRunningFlags& channelRunning, const ChannelOffFlags& channelOff,
                 int channelIndex);

// What a start-all request marked.
struct MarkedChannels {
    ChannelSet marked;     // the channels whose flags this request set
    int pendingAfter = 0;  // pending flags once marked (marked ones and older ones)
};

// Start-all: sets the flags of the candidates that are idle (no job running, none
// pending) and leaves the others alone. beforeMarking, when given, sees the channels
// about to be marked, under the lock: no worker can take one of them before it returns.
MarkedChannels MarkIdlePending(
    SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
    const ChannelRunningFlags& channelRunning, const ChannelSet& candidates,
    const std::function<void(const ChannelSet&)>& beforeMarking = nullptr);
// The same where channels can be switched off: those are left alone too.
MarkedChannels MarkIdlePending(
    SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
    const ChannelRunningFlags& channelRunning, const ChannelOffFlags& channelOff,
    const ChannelSet& candidates,
    const std::function<void(const ChannelSet&)>& beforeMarking = nullptr);

// Lowest index whose pending flag is 1: cleared, and its running flag set; -1 when none.
int TakePending(SlimLock& channelPendingLock, ChannelPendingFlags& channelPending,
                ChannelRunningFlags& channelRunning);

// The job of channelIndex has reported its end: the channel is idle again.
void EndRunning(SlimLock& channelPendingLock, ChannelRunningFlags& channelRunning,
                int channelIndex);

// Switches channelIndex off (off) or on again; false for an index outside the grid.
bool SetChannelOff(SlimLock& channelPendingLock, ChannelOffFlags& channelOff, int channelIndex,
                   bool off);
// The channels switched off.
ChannelSet OffChannels(SlimLock& channelPendingLock, const ChannelOffFlags& channelOff);
// Sets (atLife) or clears the socket-at-life bit of each channel of the grid at once.
void SetSocketsAtLife(SlimLock& channelPendingLock, ChannelOffFlags& channelOff,
                      const ChannelSet& atLife);
// The channels whose socket is at its life.
ChannelSet SocketsAtLife(SlimLock& channelPendingLock, const ChannelOffFlags& channelOff);

// An attempt of channelIndex ended: a success clears its failed flag; a failure, a
// refusal or no answer sets it; an attempt that never reached the controller (not
// connected) or lost its verdict (interrupted) leaves it as it was.
void NoteAttemptEnded(SlimLock& channelPendingLock, ChannelFailedFlags& channelFailed,
                      int channelIndex, JobOutcome outcome);
// The channels whose failed flag is set.
ChannelSet FailedChannels(SlimLock& channelPendingLock, const ChannelFailedFlags& channelFailed);

// Every channel of the grid.
ChannelSet AllChannels();
