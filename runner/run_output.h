// What a run tells the outside world: JSON Lines (--json), the live board on a terminal,
// or plain lines. The runner's host and main thread call an output; it owns its writes.
//
// Threads: RunStarted, Tick, Interrupted and RunEnded run on the main thread;
// JobStarted, StateChanged and JobEnded on the channel workers. Each output guards its
// state and its writes with one lock of its own, taken alone.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_state.h"
#include "channels/job_outcome.h"
#include "records/production_job.h"
#include "runner/terminal.h"

// A requested channel that the run does not start, and why: "quantity" (the lot's
// quantity is reached) or "socket_life" (its socket is at its life).
struct NotStarted {
    int channelIndex = 0;
    std::string reason;
};

// A requested channel's socket: its insertions since the last replacement, and its life.
struct SocketUse {
    int channelIndex = 0;
    std::uint64_t insertions = 0;
    std::uint64_t life = 0;
};

struct RunStart {
    std::string port;
    std::uint32_t baud = 0;
    std::vector<int> channels;                      // 0-based indices of the channels started
    std::optional<std::vector<SocketUse>> sockets;  // when counted (--socket-life)
    std::chrono::system_clock::time_point time;
    ProductionJob job;
    // The lot's good devices in the records folder before this run; none without a lot
    // or a record.
    std::optional<std::uint64_t> goodBefore;
    std::vector<NotStarted> notStarted;  // by channel
};

// The port that could not be opened: the kind of failure ("no_such_port",
// "access_denied", "busy", "other") and the serial layer's exact text.
struct PortError {
    std::string port;
    std::string kind;
    std::string text;
};

struct RunEnd {
    int succeeded = 0;
    int failed = 0;   // every requested channel that did not succeed (or was not started)
    int started = 0;  // jobs that took their channel (0: nothing was burned)
    std::chrono::milliseconds duration{0};
    int exitCode = 0;
    // Records of the run that could not be written; nothing with --no-records.
    std::optional<std::uint64_t> recordsNotWritten;
    std::vector<JobResult> results;  // one per requested channel, by channel
    std::chrono::system_clock::time_point time;
    bool lotComplete = false;  // the lot had its quantity: nothing was started
    // The port could not be opened: nothing was started (a person has read why on stderr).
    std::optional<PortError> portError;
};

class RunOutput {
  public:
    virtual ~RunOutput() = default;

    virtual void RunStarted(const RunStart& start) = 0;
    virtual void JobStarted(int channelIndex, std::chrono::system_clock::time_point time) = 0;
    virtual void StateChanged(int /*channelIndex*/, ChannelState /*state*/) {}
    virtual void JobEnded(const JobResult& result) = 0;
    // About five times a second while the jobs run.
    virtual void Tick() {}
    // The first interrupt arrived; the jobs are stopping. Says so on stderr.
    virtual void Interrupted();
    virtual void RunEnded(const RunEnd& end) = 0;
};

// The output of --json: JSON Lines on stdout, flushed per event.
std::unique_ptr<RunOutput> MakeJsonOutput();
// Human output: the live board on an ANSI terminal, plain lines otherwise, and a
// summary table at the end on any terminal.
std::unique_ptr<RunOutput> MakeHumanOutput(StdoutKind kind);
