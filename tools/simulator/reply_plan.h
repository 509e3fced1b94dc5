// How one reply goes out on the line: its bytes in timed pieces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ReplyPiece {
    std::vector<std::uint8_t> bytes;
    int gapBeforeMs = 0;  // silence before this piece (the first: after the reply delay)
};

struct ReplyPlan {
    std::vector<ReplyPiece> pieces;  // empty: no reply at all
    std::string note;                // what was done to the reply, for the log

    std::vector<std::uint8_t> AllBytes() const;
};

// The bytes in `pieces` parts of near-equal size, gapMs apart (never more parts than bytes).
ReplyPlan SplitEvenly(const std::vector<std::uint8_t>& bytes, int pieces, int gapMs);
