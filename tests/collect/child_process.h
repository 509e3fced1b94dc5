// A child process for a test: a program with its arguments, optionally as another user,
// stdout and stderr kept in files, its end awaited with a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

struct RunAs {
    uid_t uid;
    gid_t gid;
};

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 std::optional<RunAs> user = std::nullopt);
    ~ChildProcess();  // kills (SIGKILL) and reaps a child still running

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The exit code; -1 when it ended by a signal or was killed after bound.
    int Wait(std::chrono::milliseconds bound);
    // Whether Wait killed it: it had not ended by itself within the bound.
    bool Killed() const { return killed; }
    bool Running();
    void Signal(int signal) const;

    std::string Stdout() const;
    std::string Stderr() const;

  private:
    pid_t pid = -1;
    int status = 0;
    bool killed = false;
    std::string outPath;
    std::string errPath;
};

struct ChildExit {
    int code = -1;
    bool killed = false;  // it had not ended by itself within the bound
    std::string out;
    std::string err;
};

// Runs a program to its end (killed after bound: a hang's guard, not a measure).
ChildExit RunChild(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds bound, std::optional<RunAs> user = std::nullopt);
