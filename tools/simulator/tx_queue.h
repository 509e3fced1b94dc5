// Reply bytes waiting for their time on the line.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tools/simulator/reply_plan.h"

class TxQueue {
  public:
    // baud 0 sends each piece at once; otherwise bytes are paced at 10 bits each.
    explicit TxQueue(int baud) : byteMs_(baud > 0 ? 10000.0 / baud : 0) {}

    // Queues a reply behind whatever is still waiting, its first piece no earlier
    // than startMs.
    void Add(const ReplyPlan& plan, double startMs);

    bool empty() const { return items_.empty(); }
    // Due time of the next bytes; only meaningful when not empty.
    double NextDueMs() const { return items_.front().dueMs; }
    // Takes out the bytes due at nowMs (consecutive due items joined).
    std::vector<std::uint8_t> TakeDue(double nowMs);
    // Puts back bytes a write could not take, to go first.
    void PushFront(std::vector<std::uint8_t> bytes, double dueMs);
    // Drops everything; returns the dropped bytes.
    std::vector<std::uint8_t> Clear();

  private:
    struct Item {
        double dueMs;
        std::vector<std::uint8_t> bytes;
    };

    double byteMs_;
    double lineFreeMs_ = 0;  // when the last queued byte has left the line
    std::deque<Item> items_;
};
