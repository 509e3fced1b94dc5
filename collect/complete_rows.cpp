#include "collect/complete_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Position of the next c at or after from, or size.
std::size_t Find(std::string_view bytes, char c, std::size_t from) {
    const void* at = std::memchr(bytes.data() + from, c, bytes.size() - from);
    return at == nullptr ? bytes.size()
                         : static_cast<std::size_t>(static_cast<const char*>(at) - bytes.data());
}

}  // namespace

CompleteRows SplitCompleteRows(std::string_view bytes, std::int64_t linesBefore) {
    CompleteRows result;
    result.lines = linesBefore;
    const std::size_t size = bytes.size();
    std::int64_t line = linesBefore;  // line feeds passed so far
    std::size_t rowStart = 0;
    std::int64_t rowLine = linesBefore + 1;
    bool quoted = false;
    // Only quotes and line feeds matter: jump from one to the next, each found once.
    std::size_t quote = Find(bytes, '"', 0);
    std::size_t feed = Find(bytes, '\n', 0);
    while (quote < size || feed < size) {
        if (quote < feed) {
            quoted = !quoted;  // a doubled quote inside a quoted field toggles twice
            quote = Find(bytes, '"', quote + 1);
            continue;
        }
        const std::size_t end = feed + 1;
        ++line;
        if (!quoted && feed > rowStart && bytes[feed - 1] == '\r') {
            result.rows.push_back({bytes.substr(rowStart, feed - 1 - rowStart), rowLine});
            rowStart = end;
            rowLine = line + 1;
            result.length = end;
            result.lines = line;
        }
        feed = end < size ? Find(bytes, '\n', end) : size;
    }
    return result;
}
