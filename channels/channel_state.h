// The indicator state of a channel.
#pragma once

#include <cstdint>

enum ChannelState : std::uint8_t {
    CHANNEL_UNKNOWN = 0,
    CHANNEL_CONNECTED = 1,
    CHANNEL_DISCONNECTED = 2,
    CHANNEL_BUSY = 3,
    CHANNEL_SUCCEEDED = 4,
    CHANNEL_FAILED = 5,
};

constexpr int kChannelStateCount = 6;
