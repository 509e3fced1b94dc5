// The simulator's main loop: reads requests, answers them on schedule, and
// records everything. Single-threaded; all timing comes from one poll loop.
#pragma once

#include <csignal>
#include <optional>
#include <string>

#include "tools/simulator/controller.h"
#include "tools/simulator/fault_injector.h"
#include "tools/simulator/frame_log.h"
#include "tools/simulator/frame_splitter.h"
#include "tools/simulator/options.h"
#include "tools/simulator/summary.h"
#include "tools/simulator/tx_queue.h"

// Flags set by the signal handlers and read by the loop.
struct SignalFlags {
    const volatile std::sig_atomic_t* stop;
    volatile std::sig_atomic_t* dumpSummary;
};

class Session {
  public:
    Session(const Options& options, int fd);

    // Runs until a stop signal or the --exit-after-ms time.
    void Run(SignalFlags flags);

    const Summary& summary() const { return summary_; }

  private:
    double NowMs() const;
    void ReadInput(double nowMs);
    void HandleFrame(const ReceivedFrame& frame, double nowMs);
    // Counts a request that comes while a reply is unfinished: an overlap, or a
    // late request when the console must have given up on that reply.
    void NoteArrival(double nowMs, long requestNumber);
    void Reply(const Package& reply, int channel, const std::string& request, long requestNumber,
               double nowMs);
    void WriteDue(double nowMs);
    // Logs a piece as written, with the silence on the line before it; counts silences
    // long enough for the console to give up, and those the plan did not ask for.
    void NotePiece(const TxQueue::Origin& origin, const std::vector<std::uint8_t>& bytes,
                   double nowMs);
    void WriteSummaryFile();

    const Options& options_;
    int fd_;
    double startSec_;
    FrameLog log_;
    Summary summary_;
    Controller controller_;
    std::optional<FaultInjector> faults_;
    FrameSplitter splitter_;
    TxQueue tx_;
    long requests_ = 0;
    double lastActivityMs_ = 0;  // last request received or reply byte written
    double lineActivityMs_ = 0;  // the same, counting requests refused as invalid
    bool waitingForSpace_ = false;
};
