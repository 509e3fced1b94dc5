// Reply bytes waiting for their time on the line.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "tools/simulator/reply_plan.h"

class TxQueue {
  public:
    // Where bytes taken out came from: the reply's tag and the first piece they begin.
    struct Origin {
        long reply = 0;
        int piece = -1;        // index of the first piece begun in these bytes; -1 for none
        int plannedGapMs = 0;  // the silence the plan put before that piece
    };

    // baud 0 sends each piece at once; otherwise bytes are paced at 10 bits each.
    explicit TxQueue(int baud) : byteMs_(baud > 0 ? 10000.0 / baud : 0) {}

    // Queues a reply behind whatever is still waiting, its first piece no earlier
    // than startMs; reply tags its bytes (the request number). The first piece's
    // planned gap is taken as firstGapMs (the reply delay).
    void Add(const ReplyPlan& plan, double startMs, long reply = 0, int firstGapMs = 0);

    bool empty() const { return items_.empty(); }
    // Due time of the next bytes; only meaningful when not empty.
    double NextDueMs() const { return items_.front().dueMs; }
    // Takes out the bytes due at nowMs (consecutive due items of one reply joined) and,
    // when origin is given, says where they came from.
    std::vector<std::uint8_t> TakeDue(double nowMs, Origin* origin = nullptr);
    // Puts back bytes a write could not take, to go first (no piece begins in them).
    void PushFront(std::vector<std::uint8_t> bytes, double dueMs, long reply = 0);
    // Drops everything; returns the dropped bytes.
    std::vector<std::uint8_t> Clear();

  private:
    struct Item {
        double dueMs;
        std::vector<std::uint8_t> bytes;
        long reply;
        int pieceStart;  // index of the piece these bytes begin, or -1
        int plannedGapMs;
    };

    double byteMs_;
    double lineFreeMs_ = 0;  // when the last queued byte has left the line
    std::deque<Item> items_;
};
