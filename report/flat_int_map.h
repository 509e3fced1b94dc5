// FlatIntMap: integer keys to small values in one open-addressed table (linear
// probing), for counts that are bumped once per row: no allocation per insert, the
// table doubles when half full. Its size follows the number of distinct keys, never the
// number of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

template <class Value>
class FlatIntMap {
  public:
    // The value of key, inserted as Value{} when missing.
    Value& operator[](long long key) {
        if ((count + 1) * 2 > slots.size()) {
            Grow();
        }
        std::size_t at = Home(key);
        while (true) {
            Slot& slot = slots[at];
            if (slot.key == key) {
                return slot.value;
            }
            if (slot.key == kEmpty) {
                slot.key = key;
                ++count;
                return slot.value;
            }
            at = (at + 1) & (slots.size() - 1);
        }
    }

    // The value of key, or nullptr when it was never inserted.
    const Value* Find(long long key) const {
        if (slots.empty()) {
            return nullptr;
        }
        for (std::size_t at = Home(key);; at = (at + 1) & (slots.size() - 1)) {
            const Slot& slot = slots[at];
            if (slot.key == key) {
                return &slot.value;
            }
            if (slot.key == kEmpty) {
                return nullptr;
            }
        }
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    // The bytes of the table (what it holds, free slots included).
    std::size_t CapacityBytes() const { return slots.capacity() * sizeof(Slot); }

    // Calls visit(key, value) for every key, in no particular order.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const Slot& slot : slots) {
            if (slot.key != kEmpty) {
                visit(slot.key, slot.value);
            }
        }
    }

  private:
    // The one key that cannot be stored: no count in this program reaches it.
    static constexpr long long kEmpty = std::numeric_limits<long long>::min();
    struct Slot {
        long long key = kEmpty;
        Value value{};
    };

    std::size_t Home(long long key) const {
        std::uint64_t h = static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h >> 20) & (slots.size() - 1);
    }

    void Grow() {
        std::vector<Slot> old = std::move(slots);
        slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        count = 0;
        for (const Slot& slot : old) {
            if (slot.key != kEmpty) {
                (*this)[slot.key] = slot.value;
            }
        }
    }

    std::vector<Slot> slots;
    std::size_t count = 0;
};
