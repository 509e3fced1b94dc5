// How many channels a start may start under a lot's quantity: the lot needs quantity
// good devices, has good of them, and running jobs may each add one. A start never starts
// more than quantity - good - running channels, the lowest numbers first.
#pragma once

#include <cstdint>

#include "channels/pending_channels.h"

struct LotRoom {
    std::uint64_t quantity = 0;
    std::uint64_t good = 0;
    std::uint64_t running = 0;

    // The lot has its good devices: nothing may start.
    bool Complete() const { return good >= quantity; }
    // The jobs a start may add (0 when the running ones cover what remains).
    std::uint64_t Left() const {
        return good + running >= quantity ? 0 : quantity - good - running;
    }
};

// The lowest-numbered count channels of candidates, all of them when there are fewer.
ChannelSet LowestChannels(const ChannelSet& candidates, std::uint64_t count);
