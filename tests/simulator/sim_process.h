// Runs the built simulator as a child process and talks to its pseudo-terminal
// the way the console does: raw termios, whole frames.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/package.h"

// What a finished run of the simulator left behind.
struct SimExit {
    int status = -1;  // exit code, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs the simulator to its end (for --help and rejected options).
SimExit RunSimulatorToExit(const std::vector<std::string>& args);

class SimProcess {
  public:
    // Starts the simulator and waits (bounded) for the path it prints first.
    explicit SimProcess(const std::vector<std::string>& args);
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;
    ~SimProcess();

    const std::string& path() const { return path_; }
    // SIGTERM, then waits (bounded); returns the exit code.
    int Stop();
    std::string Stderr() const;
    void Signal(int signal) const;

  private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string stderrPath_;
    std::string path_;
};

class Console {
  public:
    explicit Console(const std::string& path);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console();

    void Send(const std::vector<std::uint8_t>& bytes);
    void Send(const Package& package) { Send(SerializePackage(package)); }
    // Bytes until they form one whole frame by its length field, or until the
    // bound passes (then whatever came).
    std::vector<std::uint8_t> ReadFrame(int boundMs = 3000);
    // Whatever is readable within waitMs.
    std::vector<std::uint8_t> ReadAvailable(int waitMs);
    Package Exchange(const Package& request);

  private:
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
};

// A unique path in the temporary directory for this test's files.
std::string TempPath(const std::string& name);

// key=value lines of a summary file; a missing key reads as -1.
long long SummaryValue(const std::string& summaryText, const std::string& key);
std::string ReadFile(const std::string& path);

// Request frames built with the protocol code; channel is the channel number (1-24).
Package LinkCheck();
Package ChannelCheck(int channel);
Package ChannelStart(int channel);
Package StatusQuery(int channel);
