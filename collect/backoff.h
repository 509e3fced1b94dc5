// The waits between tries to reach the database: doubling from a first wait up to a
// longest one, back to the first once a try succeeds.
#pragma once

#include <algorithm>
#include <chrono>

class Backoff {
  public:
    Backoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
        : first(first), longest(longest), next(first) {}

    std::chrono::milliseconds Next() {
        const std::chrono::milliseconds wait = next;
        next = std::min(next * 2, longest);
        return wait;
    }
    void Reset() { next = first; }

  private:
    std::chrono::milliseconds first;
    std::chrono::milliseconds longest;
    std::chrono::milliseconds next;
};
