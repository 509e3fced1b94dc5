/*
 * Forks and execs the simulator with its stdout on a pipe, and takes the first line from that pipe
 * as the device path. Results come back another way: Stop ends the child, waits for it, then
 * parses the summary file in the work folder. The destructor also calls Stop before deleting the
 * files.
 */
#include "simulator_process.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace {

std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

}  // namespace

SimulatorProcess::SimulatorProcess(const std::vector<std::string>& options) {
    char dirTemplate[] = "/tmp/orvalen-sim-XXXXXX";
    if (::mkdtemp(dirTemplate) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    workDir = dirTemplate;
    logPath = workDir + "/frames.log";
    summaryPath = workDir + "/summary.txt";

    std::vector<std::string> args = {ORVALEN_SIM_PATH, "--log", logPath, "--summary-file",
                                     summaryPath};
    args.insert(args.end(), options.begin(), options.end());

    int out[2];
    if (::pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Blocks until a newline or end of file. The parent's write end is closed first, so a child
    // that exits without printing, as after a failed execv, gives an empty string instead of a
    // hang.
    devicePath = ReadLine(out[0]);
    ::close(out[0]);
    if (devicePath.empty()) {
        // A throwing constructor never reaches the destructor, so the child is reaped here.
        Stop();
        throw std::runtime_error("the simulator printed no device path");
    }
}

SimulatorProcess::~SimulatorProcess() {
    Stop();
    std::remove(logPath.c_str());
    std::remove(summaryPath.c_str());
    ::rmdir(workDir.c_str());
}

std::map<std::string, std::string> SimulatorProcess::Stop() {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A second Stop then skips the kill and wait, since a reaped id may be reused, and only
        // rereads the summary.
        pid = -1;
    }
    std::map<std::string, std::string> summary;
    std::ifstream in(summaryPath);
    std::string line;
    while (std::getline(in, line)) {
        const auto eq = line.find('=');
        // Splits at the first '=', so a=b=c gives key a and value b=c.
        if (eq != std::string::npos) {
            summary[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return summary;
}

long SimulatorProcess::Count(const std::map<std::string, std::string>& summary,
                             const std::string& key) {
    const auto it = summary.find(key);
    return it == summary.end() ? 0 : std::stol(it->second);
}
