/*
 * Gives reply bytes due times on one line's timeline and hands them out as the clock reaches them.
 * Add extends the timeline from lineFreeMs_, TakeDue empties it from the front, and PushFront
 * returns an unwritten rest there.
 */
#include "tools/simulator/tx_queue.h"

#include <algorithm>

void TxQueue::Add(const ReplyPlan& plan, double startMs, long reply, int firstGapMs) {
    double at = std::max(startMs, lineFreeMs_);
    for (std::size_t p = 0; p < plan.pieces.size(); ++p) {
        const ReplyPiece& piece = plan.pieces[p];
        const int index = static_cast<int>(p);
        // firstGapMs is only recorded for the Origin: the first piece's time comes from startMs
        // and the line being free.
        const int gap = p > 0 ? piece.gapBeforeMs : firstGapMs;
        if (p > 0) {
            at += piece.gapBeforeMs;
        }
        if (byteMs_ == 0) {
            items_.push_back({at, piece.bytes, reply, index, gap});
            continue;
        }
        bool first = true;
        // At 9600 baud a byte takes about 1.04 ms: three bytes starting at 100 are due at 100,
        // 101.04 and 102.08, and the line is free at 103.125. Only the first byte carries the
        // piece index and gap.
        for (std::uint8_t byte : piece.bytes) {
            items_.push_back({at, {byte}, reply, first ? index : -1, first ? gap : 0});
            first = false;
            at += byteMs_;
        }
    }
    lineFreeMs_ = at;
}

std::vector<std::uint8_t> TxQueue::TakeDue(double nowMs, Origin* origin) {
    std::vector<std::uint8_t> due;
    Origin from;
    if (!items_.empty()) {
        from.reply = items_.front().reply;
    }
    // Stopping where the tag changes lets one Origin hold for all bytes returned; another reply
    // already due waits for the next call.
    while (!items_.empty() && items_.front().dueMs <= nowMs && items_.front().reply == from.reply) {
        const Item& item = items_.front();
        if (from.piece < 0 && item.pieceStart >= 0) {
            from.piece = item.pieceStart;
            from.plannedGapMs = item.plannedGapMs;
        }
        due.insert(due.end(), item.bytes.begin(), item.bytes.end());
        items_.pop_front();
    }
    if (origin != nullptr) {
        *origin = from;
    }
    return due;
}

void TxQueue::PushFront(std::vector<std::uint8_t> bytes, double dueMs, long reply) {
    items_.push_front({dueMs, std::move(bytes), reply, -1, 0});
}

std::vector<std::uint8_t> TxQueue::Clear() {
    std::vector<std::uint8_t> dropped;
    for (const Item& item : items_) {
        dropped.insert(dropped.end(), item.bytes.begin(), item.bytes.end());
    }
    items_.clear();
    // Without this reset the next reply would still wait behind the dropped bytes.
    lineFreeMs_ = 0;
    return dropped;
}
