/*
 * Splits the text at commas, reads each item as a number or a range, and gathers 0-based indices
 * in a set, which sorts them and drops repeats. One bad item rejects the whole list.
 */
#include "channels/channel_list.h"

#include <charconv>
#include <set>

#include "channels/channel_table.h"

namespace {

std::optional<int> ChannelNumberOf(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // ptr must reach end, so "7x" fails, and so does "2-3", the second half of "1-2-3".
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > kChannelCount) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::vector<int>> ParseChannelList(const std::string& text) {
    std::set<int> indices;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string item = text.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        const auto first = ChannelNumberOf(item.substr(0, dash));
        // A single number is a range of one; "7-9" stores 6, 7 and 8.
        const auto last =
            dash == std::string::npos ? first : ChannelNumberOf(item.substr(dash + 1));
        if (!first || !last || *last < *first) {
            return std::nullopt;
        }
        for (int number = *first; number <= *last; ++number) {
            indices.insert(number - 1);
        }
        if (comma == std::string::npos) {
            break;
        }
        from = comma + 1;
    }
    return std::vector<int>(indices.begin(), indices.end());
}
