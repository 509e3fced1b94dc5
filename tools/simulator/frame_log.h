// The frame log: one line per frame received or sent, flushed at once so a
// test can read it while the simulator runs.
//
//   <ms since start, 3 decimals> <DIR> <hex bytes> | <summary>
//
// DIR is RX (a request), TX (a reply as queued), DROP (a reply not sent),
// CANCEL (reply bytes dropped unsent), NOTE (overlaps and other events), OUT (a
// piece as written to the line: "piece=<n> req=<request> silence=<ms>", the silence
// on the line before it, since the request came or the last byte went out).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class FrameLog {
  public:
    // Empty path: no log; "-": standard error.
    explicit FrameLog(const std::string& path);
    FrameLog(const FrameLog&) = delete;
    FrameLog& operator=(const FrameLog&) = delete;
    ~FrameLog();

    void Line(double ms, const char* direction, const std::vector<std::uint8_t>& bytes,
              const std::string& summary);

  private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};
