// The room a lot's quantity leaves a start, and the lowest channels that fill it.
#include <gtest/gtest.h>

#include "channels/lot_room.h"

TEST(LotRoom, StartsAtMostQuantityLessGoodLessRunning) {
    const struct {
        LotRoom room;
        bool complete;
        std::uint64_t left;
    } cases[] = {
        {{5000, 5000, 0}, true, 0},     // remaining 0
        {{5000, 5010, 0}, true, 0},     // more good than needed (two consoles)
        {{5000, 4999, 0}, false, 1},    // remaining 1
        {{5000, 4990, 4}, false, 6},    // fewer than the channels
        {{5000, 4990, 10}, false, 0},   // the running ones cover it
        {{5000, 4990, 12}, false, 0},   // more running than remains
        {{5000, 100, 3}, false, 4897},  // more than the channels
        {{1, 0, 0}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.room.quantity << " " << c.room.good << " " << c.room.running);
        EXPECT_EQ(c.room.Complete(), c.complete);
        EXPECT_EQ(c.room.Left(), c.left);
    }
}

TEST(LotRoom, LowestChannelsComeFirst) {
    ChannelSet idle;
    for (int i : {1, 4, 5, 9, 23}) {
        idle.set(static_cast<std::size_t>(i));
    }
    const struct {
        std::uint64_t count;
        const char* chosen;  // indices 23..0, as bitset prints them
    } cases[] = {
        {0, "000000000000000000000000"},  {1, "000000000000000000000010"},
        {3, "000000000000000000110010"},  {5, "100000000000001000110010"},
        {24, "100000000000001000110010"}, {4897, "100000000000001000110010"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LowestChannels(idle, c.count).to_string(), c.chosen) << c.count;
    }
}
