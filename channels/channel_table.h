// Which controls belong to which channel. A channel has a 0-based index (on the wire,
// and into every per-channel array) and a 1-based number (on its button and in log
// lines). The control IDs follow no single formula; this table is the one source.
#pragma once

#include <array>
#include <cstdint>

#include "channels/channel_state.h"

constexpr int kChannelCount = 24;

constexpr int ChannelNumber(int channelIndex) {
    return channelIndex + 1;
}

struct ChannelControls {
    int buttonId;
    int indicatorId;
};

constexpr std::array<ChannelControls, kChannelCount> kChannelControls = {{
    {1008, 1007}, {1012, 1011}, {1016, 1015}, {1018, 1017}, {1020, 1019}, {1022, 1021},
    {1024, 1023}, {1026, 1025}, {1028, 1027}, {1030, 1029}, {1032, 1031}, {1034, 1033},
    {1036, 1035}, {1038, 1037}, {1040, 1039}, {1042, 1041}, {1045, 1044}, {1047, 1046},
    {1049, 1048}, {1051, 1050}, {1053, 1052}, {1055, 1054}, {1057, 1056}, {1059, 1058},
}};

constexpr int kStartAllButtonId = 1043;

// Index of the channel whose button has this control ID, or -1.
constexpr int ChannelIndexOfButton(int controlId) {
    for (int i = 0; i < kChannelCount; ++i) {
        if (kChannelControls[i].buttonId == controlId) {
            return i;
        }
    }
    return -1;
}

// Bitmap resource of each ChannelState, indexed by the state's value.
constexpr std::array<int, kChannelStateCount> kChannelStateBitmaps = {136, 132, 133, 131, 135, 134};
