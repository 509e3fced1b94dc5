// Runs the simulated controller as a child process for a test: starts it on a fresh
// pseudo-terminal, hands out the device path, and reads its summary when it ends.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

class SimulatorProcess {
  public:
    // Starts the simulator with these options (plus its log and summary files) and
    // waits for the device path it prints first.
    explicit SimulatorProcess(const std::vector<std::string>& options);
    ~SimulatorProcess();

    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    const std::string& DevicePath() const { return devicePath; }
    const std::string& LogPath() const { return logPath; }
    // The child's process id, so that a test can signal exactly this simulator (it
    // stays reserved until Stop reaps the child).
    pid_t Pid() const { return pid; }

    // Ends the simulator (SIGTERM) and returns its key=value summary.
    std::map<std::string, std::string> Stop();

    // A summary value as a number, 0 when absent.
    static long Count(const std::map<std::string, std::string>& summary, const std::string& key);

  private:
    pid_t pid = -1;
    std::string workDir;
    std::string devicePath;
    std::string logPath;
    std::string summaryPath;
};
