// The runner's --channels parser, in-process.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runner/channel_list.h"

namespace {

TEST(ChannelList, ParsesNumbersRangesAndListsToIndices) {
    std::vector<int> all;
    for (int i = 0; i < 24; ++i) {
        all.push_back(i);
    }
    const struct {
        const char* text;
        std::optional<std::vector<int>> indices;
    } cases[] = {
        {"1", std::vector<int>{0}},
        {"24", std::vector<int>{23}},
        {"1-24", all},
        {"1,3,7-9", std::vector<int>{0, 2, 6, 7, 8}},
        {"9-7", std::nullopt},
        {"3,1,3,2-3", std::vector<int>{0, 1, 2}},
        {"5-5", std::vector<int>{4}},
        {"0", std::nullopt},
        {"25", std::nullopt},
        {"1-25", std::nullopt},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"1,,2", std::nullopt},
        {"-3", std::nullopt},
        {"3-", std::nullopt},
        {"1-2-3", std::nullopt},
        {"a", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"01", std::vector<int>{0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseChannelList(c.text), c.indices) << "'" << c.text << "'";
    }
}

}  // namespace
