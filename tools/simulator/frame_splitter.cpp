/*
 * Cuts a byte stream into frames, using the A,T header, the length field and the silence since the
 * last byte. Feed appends; Next hands out at most one frame per call, so it is called until it
 * returns false, and again once GapDeadline has passed.
 */
#include "tools/simulator/frame_splitter.h"

#include <limits>

#include "protocol/package.h"

void FrameSplitter::Feed(const std::uint8_t* bytes, std::size_t count, double nowMs) {
    if (count == 0) {
        return;
    }
    pending_.insert(pending_.end(), bytes, bytes + count);
    lastByteMs_ = nowMs;
}

ReceivedFrame FrameSplitter::Take(ReceivedFrame::Kind kind, std::size_t count) {
    ReceivedFrame frame{kind, {pending_.begin(), pending_.begin() + count}};
    pending_.erase(pending_.begin(), pending_.begin() + count);
    return frame;
}

double FrameSplitter::GapDeadline() const {
    // With nothing pending there is no gap to wait for, so the deadline is never reached.
    return pending_.empty() ? std::numeric_limits<double>::max() : lastByteMs_ + gapMs_;
}

bool FrameSplitter::Next(double nowMs, ReceivedFrame& frame) {
    if (pending_.empty()) {
        return false;
    }
    const bool gapReached = nowMs >= lastByteMs_ + gapMs_;
    // A single A passes as a header that is still arriving.
    const bool headerOk = pending_[0] == 'A' && (pending_.size() < 2 || pending_[1] == 'T');
    if (!headerOk) {
        // Skip to the next A,T; a lone A at the end waits for the byte after it.
        std::size_t next = 1;
        while (next + 1 < pending_.size() &&
               !(pending_[next] == 'A' && pending_[next + 1] == 'T')) {
            ++next;
        }
        // For 00, A, T the search stops at 1 and only the 00 is discarded; the A,T stays for the
        // next call.
        if (next + 1 < pending_.size()) {
            frame = Take(ReceivedFrame::Kind::kDiscarded, next);
            return true;
        }
        if (gapReached) {
            frame = Take(ReceivedFrame::Kind::kIncomplete, pending_.size());
            return true;
        }
        if (pending_.size() >= kMaxPendingBytes) {
            frame = Take(ReceivedFrame::Kind::kDiscarded, pending_.size());
            return true;
        }
        return false;
    }
    if (pending_.size() >= 5) {
        // The length is low byte first: 02 01 means 258 data bytes plus the overhead.
        const std::size_t need = kFrameOverhead + (pending_[3] | pending_[4] << 8);
        if (need <= kMaxPendingBytes && pending_.size() >= need) {
            frame = Take(ReceivedFrame::Kind::kComplete, need);
            return true;
        }
        // A length beyond the cap can never complete, so the bytes are given up once the cap is
        // reached, without waiting for a gap.
        if (need > kMaxPendingBytes && pending_.size() >= kMaxPendingBytes) {
            frame = Take(ReceivedFrame::Kind::kIncomplete, kMaxPendingBytes);
            return true;
        }
    }
    if (gapReached) {
        frame = Take(ReceivedFrame::Kind::kIncomplete, pending_.size());
        return true;
    }
    return false;
}
