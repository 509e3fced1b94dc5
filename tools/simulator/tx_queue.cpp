#include "tools/simulator/tx_queue.h"

#include <algorithm>

void TxQueue::Add(const ReplyPlan& plan, double startMs) {
    double at = std::max(startMs, lineFreeMs_);
    for (std::size_t p = 0; p < plan.pieces.size(); ++p) {
        const ReplyPiece& piece = plan.pieces[p];
        if (p > 0) {
            at += piece.gapBeforeMs;
        }
        if (byteMs_ == 0) {
            items_.push_back({at, piece.bytes});
            continue;
        }
        for (std::uint8_t byte : piece.bytes) {
            items_.push_back({at, {byte}});
            at += byteMs_;
        }
    }
    lineFreeMs_ = at;
}

std::vector<std::uint8_t> TxQueue::TakeDue(double nowMs) {
    std::vector<std::uint8_t> due;
    while (!items_.empty() && items_.front().dueMs <= nowMs) {
        due.insert(due.end(), items_.front().bytes.begin(), items_.front().bytes.end());
        items_.pop_front();
    }
    return due;
}

void TxQueue::PushFront(std::vector<std::uint8_t> bytes, double dueMs) {
    items_.push_front({dueMs, std::move(bytes)});
}

std::vector<std::uint8_t> TxQueue::Clear() {
    std::vector<std::uint8_t> dropped;
    for (const Item& item : items_) {
        dropped.insert(dropped.end(), item.bytes.begin(), item.bytes.end());
    }
    items_.clear();
    lineFreeMs_ = 0;
    return dropped;
}
