// A list of channels as people write it (the runner's --channels, the console's
// switched-off channels): channel numbers 1-24 as single numbers and ranges, separated
// by commas ("1-24", "1,3,7-9").
#pragma once

#include <optional>
#include <string>
#include <vector>

// The 0-based channel indices named, ascending and without repeats; nothing when the
// text is not such a list (empty items, numbers outside 1-24, a range running
// backwards, anything else).
std::optional<std::vector<int>> ParseChannelList(const std::string& text);
