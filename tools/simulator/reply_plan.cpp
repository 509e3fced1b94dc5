/*
 * Cuts a reply into timed pieces and joins a plan's pieces back into one byte string.
 */
#include "tools/simulator/reply_plan.h"

std::vector<std::uint8_t> ReplyPlan::AllBytes() const {
    std::vector<std::uint8_t> all;
    for (const ReplyPiece& piece : pieces) {
        all.insert(all.end(), piece.bytes.begin(), piece.bytes.end());
    }
    return all;
}

ReplyPlan SplitEvenly(const std::vector<std::uint8_t>& bytes, int pieces, int gapMs) {
    ReplyPlan plan;
    const std::size_t count = bytes.empty() ? 0 : std::min<std::size_t>(pieces, bytes.size());
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Each end is computed from the total, so rounding does not add up: 10 bytes in 3 pieces
        // end at 3, 6 and 10.
        const std::size_t to = bytes.size() * (i + 1) / count;
        plan.pieces.push_back({{bytes.begin() + from, bytes.begin() + to}, i == 0 ? 0 : gapMs});
        from = to;
    }
    return plan;
}
