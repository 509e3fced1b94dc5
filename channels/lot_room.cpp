/*
 * Walks the candidates from index 0 upwards and stops once count are chosen.
 */
#include "channels/lot_room.h"

ChannelSet LowestChannels(const ChannelSet& candidates, std::uint64_t count) {
    ChannelSet chosen;
    for (std::size_t i = 0; i < candidates.size() && chosen.count() < count; ++i) {
        if (candidates[i]) {
            chosen.set(i);
        }
    }
    return chosen;
}
