// ValueCounts: how many times each integer value was seen, for exact medians without
// keeping rows. Values that lie close together (burn times of one channel) are counted
// in a dense window of counters, one increment in a small array; the rest go to a
// FlatIntMap. Its size follows the spread and the number of distinct values, never the
// number of rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "report/flat_int_map.h"

class ValueCounts {
  public:
    // The widest dense window, in values (256 KiB of counters).
    static constexpr long long kMaxWindow = 1 << 16;
    static constexpr long long kFull = 0xFFFFFFFF;

    void Add(long long value, long long count = 1) {
        long long at = value - base;
        if (at < 0 || at >= static_cast<long long>(window.size())) {
            at = Widen(value) ? value - base : -1;
        }
        if (at >= 0 && count >= 0 && count <= kFull - window[static_cast<std::size_t>(at)]) {
            window[static_cast<std::size_t>(at)] += static_cast<std::uint32_t>(count);
            return;
        }
        others[value] += count;  // far from the rest, or a counter that would overflow
    }

    // Calls visit(value, count) for every value seen, in no particular order.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (std::size_t i = 0; i < window.size(); ++i) {
            if (window[i] != 0) {
                visit(base + static_cast<long long>(i), window[i]);
            }
        }
        others.ForEach(visit);
    }

    void AddAll(const ValueCounts& other) {
        other.ForEach([this](long long value, long long count) { Add(value, count); });
    }

  private:
    // Makes the window cover value when the span stays within kMaxWindow.
    bool Widen(long long value) {
        if (window.empty()) {
            base = value - 64;
            window.assign(256, 0);
            return true;
        }
        const long long low = std::min(base, value);
        const long long high = std::max(base + static_cast<long long>(window.size()), value + 1);
        if (high - low > kMaxWindow) {
            return false;
        }
        // Room to grow on both sides, so that a drifting value does not copy each time.
        const long long size = std::min(kMaxWindow, std::max(2 * (high - low), high - low + 256));
        const long long newBase = low - (size - (high - low)) / 2;
        std::vector<std::uint32_t> wider(static_cast<std::size_t>(size), 0);
        std::copy(window.begin(), window.end(), wider.begin() + (base - newBase));
        window.swap(wider);
        base = newBase;
        return true;
    }

    long long base = 0;
    std::vector<std::uint32_t> window;  // counts of base, base + 1, ...
    FlatIntMap<long long> others;
};
