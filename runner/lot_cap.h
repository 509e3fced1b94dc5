// The lot's quantity as a cap on the channels a run starts: at most the good devices
// the lot still needs, the lowest channels requested first; the rest are not started,
// with the reason "quantity".
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "runner/run_output.h"

struct LotCap {
    std::vector<int> channels;  // to start, ascending
    std::vector<NotStarted> notStarted;
    bool complete = false;  // a quantity set and reached: nothing starts
};

// requested: 0-based channel indices, ascending. Without a quantity every channel starts.
LotCap CapToLot(const std::vector<int>& requested, std::optional<std::uint64_t> quantity,
                std::uint64_t goodBefore);
