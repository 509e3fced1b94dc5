// Cuts the console's byte stream into request frames.
#pragma once

#include <cstdint>
#include <vector>

struct ReceivedFrame {
    enum class Kind {
        kComplete,    // starts with A,T and holds 11 + length bytes
        kIncomplete,  // cut by a silence or the size cap; answered as a bad frame
        kDiscarded    // noise skipped to reach the next A,T; not answered
    };
    Kind kind;
    std::vector<std::uint8_t> bytes;
};

// A frame begins with A,T and ends after 11 + length bytes as its length field
// says. Bytes before an A,T are skipped; bytes left incomplete for gapMs of
// silence are handed out as one frame, so a bad header or size still gets an
// answer. Nothing longer than kMaxPendingBytes is kept.
class FrameSplitter {
  public:
    static constexpr std::size_t kMaxPendingBytes = 64;

    explicit FrameSplitter(double gapMs) : gapMs_(gapMs) {}

    void Feed(const std::uint8_t* bytes, std::size_t count, double nowMs);
    // Takes the next frame out; false when none is ready at nowMs.
    bool Next(double nowMs, ReceivedFrame& frame);
    // When the pending bytes would be cut by the gap; a huge value when none are pending.
    double GapDeadline() const;

  private:
    ReceivedFrame Take(ReceivedFrame::Kind kind, std::size_t count);

    double gapMs_;
    double lastByteMs_ = 0;
    std::vector<std::uint8_t> pending_;
};
