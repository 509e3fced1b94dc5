// Runs the built orvalen-run as a child process for a test: stdout read line by line
// as it comes (bounded waits), stderr kept in a file, the exit code reaped with a bound.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

class RunnerProcess {
  public:
    // launcher: a program and its arguments that start orvalen-run (setpriv, ...), or none.
    explicit RunnerProcess(const std::vector<std::string>& args,
                           const std::vector<std::string>& launcher = {});
    ~RunnerProcess();

    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    // Reads stdout until a line satisfies match, stdout ends or bound passes; true
    // when such a line came. Every line read is kept in Lines().
    bool WaitForLine(const std::function<bool(const std::string&)>& match,
                     std::chrono::milliseconds bound);
    // Reads stdout to its end and reaps the child; kills it (SIGKILL) if it is still
    // running after bound. The exit code, or -1 when it did not exit by itself.
    int Wait(std::chrono::milliseconds bound);
    void Signal(int signal) const;

    const std::vector<std::string>& Lines() const { return lines; }
    std::string Stderr() const;

  private:
    // Reads what is there within waitMs; false at the end of stdout.
    bool ReadSome(int waitMs);

    pid_t pid = -1;
    int out = -1;
    bool outEnded = false;
    std::string partial;
    std::vector<std::string> lines;
    std::string errPath;
};

// Runs orvalen-run to its end (bounded) and returns it, for rejected command lines and
// runs that need no interaction.
struct RunnerExit {
    int code = -1;
    std::vector<std::string> lines;
    std::string err;
};
RunnerExit RunRunner(const std::vector<std::string>& args,
                     std::chrono::milliseconds bound = std::chrono::seconds(60),
                     const std::vector<std::string>& launcher = {});
