// ValueCounts: how many times each integer value was seen, for exact medians without
// keeping rows. Counters live in pages of kPageValues neighbouring values, a page
// allocated (and zeroed) when the first value that falls in it is added: the burn
// times of one channel, close together, share a few pages; a value far from the rest
// costs one page of its own. Memory and time follow the distinct values seen, never
// the number of rows, and no counter is zeroed that no value of its page uses.
//
// A counter holds 32 bits; a count beyond that goes on in a map beside the pages, so
// every count stays exact. Values come back in ascending order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "report/flat_int_map.h"

class ValueCounts {
  public:
    static constexpr int kPageBits = 6;
    static constexpr long long kPageValues = 1LL << kPageBits;  // 256 bytes of counters
    static constexpr long long kFull = 0xFFFFFFFF;

    ValueCounts() = default;
    ValueCounts(const ValueCounts&) = default;
    ValueCounts& operator=(const ValueCounts&) = default;
    // A moved-from ValueCounts is empty and usable (its remembered page is forgotten).
    ValueCounts(ValueCounts&& other) noexcept { *this = std::move(other); }
    ValueCounts& operator=(ValueCounts&& other) noexcept {
        if (this == &other) {
            return *this;
        }
        counters = std::move(other.counters);
        keys = std::move(other.keys);
        index = std::move(other.index);
        beyond = std::move(other.beyond);
        total = std::exchange(other.total, 0);
        lastKey = std::exchange(other.lastKey, kNoPage);
        lastPage = other.lastPage;
        other.counters.clear();
        other.keys.clear();
        other.index = {};
        other.beyond = {};
        return *this;
    }

    // Counts value `count` more times (count >= 0).
    void Add(long long value, long long count = 1) {
        if (count <= 0) {
            return;
        }
        total += count;
        Bump(Counter(value), value, count);
    }

    // The sum of all counts.
    long long Total() const { return total; }

    // Calls visit(value, count) for every value seen, in ascending order of value.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& [key, page] : PagesInOrder()) {
            const std::uint32_t* counts = counters.data() + page * kPageValues;
            for (long long i = 0; i < kPageValues; ++i) {
                if (counts[i] == 0) {
                    continue;
                }
                const long long value = key * kPageValues + i;
                long long count = counts[i];
                if (counts[i] == kFull) {
                    if (const long long* more = beyond.Find(value)) {
                        count += *more;
                    }
                }
                visit(value, count);
            }
        }
    }

    // Adds other's counts (another ValueCounts than this one) to these, page by page.
    void AddAll(const ValueCounts& other) {
        for (std::size_t page = 0; page < other.keys.size(); ++page) {
            const long long key = other.keys[page];
            const std::size_t ours = PageOf(key);  // may move the counters: first
            const std::uint32_t* from = other.counters.data() + page * kPageValues;
            std::uint32_t* to = counters.data() + ours * kPageValues;
            for (long long i = 0; i < kPageValues; ++i) {
                if (from[i] != 0) {
                    Bump(to[i], key * kPageValues + i, from[i]);
                }
            }
        }
        other.beyond.ForEach([this](long long value, long long count) { beyond[value] += count; });
        total += other.total;
        lastKey = kNoPage;
    }

    // The bytes held: counters, the pages' keys and index, counts beyond 32 bits.
    std::size_t CapacityBytes() const {
        return counters.capacity() * sizeof(std::uint32_t) + keys.capacity() * sizeof(long long) +
               index.CapacityBytes() + beyond.CapacityBytes();
    }
    // Pages of counters in use.
    std::size_t Pages() const { return keys.size(); }

  private:
    // No page has this key: values >> kPageBits never reach the lowest long long.
    static constexpr long long kNoPage = std::numeric_limits<long long>::min();

    // The counter of value; its page allocated when it has none yet.
    std::uint32_t& Counter(long long value) {
        const long long key = value >> kPageBits;  // rounds down, negative values too
        if (key != lastKey) {
            lastPage = PageOf(key);
            lastKey = key;
        }
        return counters[lastPage * kPageValues + (value & (kPageValues - 1))];
    }

    // The index of key's page, added zeroed when missing.
    std::size_t PageOf(long long key) {
        std::uint32_t& slot = index[key];  // page index + 1; 0 while missing
        if (slot == 0) {
            keys.push_back(key);
            counters.resize(counters.size() + kPageValues, 0);
            slot = static_cast<std::uint32_t>(keys.size());
        }
        return slot - 1;
    }

    // Adds count to counter; what does not fit in 32 bits goes beyond.
    void Bump(std::uint32_t& counter, long long value, long long count) {
        const long long room = kFull - counter;
        if (count <= room) {
            counter += static_cast<std::uint32_t>(count);
            return;
        }
        counter = static_cast<std::uint32_t>(kFull);
        beyond[value] += count - room;
    }

    // (key, page index) of every page, by key.
    std::vector<std::pair<long long, std::size_t>> PagesInOrder() const {
        std::vector<std::pair<long long, std::size_t>> pages;
        pages.reserve(keys.size());
        for (std::size_t page = 0; page < keys.size(); ++page) {
            pages.emplace_back(keys[page], page);
        }
        std::sort(pages.begin(), pages.end());
        return pages;
    }

    std::vector<std::uint32_t> counters;  // page after page, kPageValues counters each
    std::vector<long long> keys;          // the key (value >> kPageBits) of each page
    FlatIntMap<std::uint32_t> index;      // key -> page index + 1
    FlatIntMap<long long> beyond;         // value -> count above a full counter
    long long total = 0;
    long long lastKey = kNoPage;  // the page of the last value added, for runs in a page
    std::size_t lastPage = 0;
};
