/*
 * Splits the requested channels into those the lot still needs and the rest.
 */
#include "runner/lot_cap.h"

LotCap CapToLot(const std::vector<int>& requested, std::optional<std::uint64_t> quantity,
                std::uint64_t goodBefore) {
    LotCap cap;
    cap.channels = requested;
    if (!quantity) {
        return cap;
    }
    // Floored at 0, since the unsigned subtraction would wrap once goodBefore exceeds the
    // quantity.
    const std::uint64_t remaining = *quantity > goodBefore ? *quantity - goodBefore : 0;
    cap.complete = remaining == 0;
    if (remaining < cap.channels.size()) {
        // Quantity 100 with 98 good leaves 2: of four channels the last two are listed here,
        // before resize drops them.
        for (std::size_t i = static_cast<std::size_t>(remaining); i < cap.channels.size(); ++i) {
            cap.notStarted.push_back({cap.channels[i], "quantity"});
        }
        cap.channels.resize(static_cast<std::size_t>(remaining));
    }
    return cap;
}
