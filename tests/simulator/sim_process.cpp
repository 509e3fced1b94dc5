/*
 * Starts the simulator as a child process and plays the console on its pseudo-terminal. Spawn puts
 * the child's stdout on a pipe and its stderr in a file; SimProcess reads the terminal's path from
 * the first line of stdout, and a Console opened on that path sends requests and cuts replies into
 * frames. Waits run against a steady clock's deadline, and WaitBounded reaps the child, by force
 * if it overstays. The request builders at the end turn channel numbers into the indexes sent on
 * the wire.
 */
#include "tests/simulator/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

constexpr int kStartBoundMs = 5000;
constexpr int kExitBoundMs = 5000;

// Reads errno, so it belongs directly after the failing call.
[[noreturn]] void ThrowErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

using Clock = std::chrono::steady_clock;

// Stops at 0 because poll takes a negative timeout as a wait without end.
int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Forks the simulator with stdout on a pipe and stderr in a file.
pid_t Spawn(const std::vector<std::string>& args, int& stdoutRead, const std::string& errPath) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ThrowErrno("pipe");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        ThrowErrno("fork");
    }
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(ORVALEN_SIM_PATH));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execv(ORVALEN_SIM_PATH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
        // from the test process, and 127 reaches the caller as the exit status.
        _exit(127);
    }
    // The parent must drop its copy of the write end, or reading the pipe would never reach end of
    // file after the child exits.
    close(pipeFds[1]);
    stdoutRead = pipeFds[0];
    return pid;
}

// Waits for the child within the bound; kills it if it overstays.
int WaitBounded(pid_t pid) {
    const auto end = Clock::now() + std::chrono::milliseconds(kExitBoundMs);
    int status = 0;
    // With WNOHANG, 0 means that the child is still running.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            // After SIGKILL the blocking wait is short, and it keeps the child from staying behind
            // as a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

// The process id keeps test processes running side by side apart; within one process, name has to
// differ.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/orvalen-sim-test-" +
           std::to_string(getpid()) + "-" + name;
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

long long SummaryValue(const std::string& summaryText, const std::string& key) {
    std::istringstream lines(summaryText);
    std::string line;
    while (std::getline(lines, line)) {
        // The "=" is part of the match, so "verdicts" does not pick up "verdicts.held_back=1". The
        // first matching line counts, and a value that is not a number makes stoll throw.
        if (line.rfind(key + "=", 0) == 0) {
            return std::stoll(line.substr(key.size() + 1));
        }
    }
    return -1;
}

SimExit RunSimulatorToExit(const std::vector<std::string>& args) {
    const std::string errPath = TempPath("exit-stderr");
    int out = -1;
    const pid_t pid = Spawn(args, out, errPath);
    SimExit result;
    // Output is drained before the wait: a child that fills the pipe would block, and WaitBounded
    // would kill it.
    result.out = ReadAll(out);
    close(out);
    result.status = WaitBounded(pid);
    result.err = ReadFile(errPath);
    unlink(errPath.c_str());
    return result;
}

// The object's address in the file name keeps the stderr of simulators alive at the same time
// apart.
SimProcess::SimProcess(const std::vector<std::string>& args)
    : stderrPath_(TempPath("stderr-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    pid_ = Spawn(args, stdout_, stderrPath_);
    const auto end = Clock::now() + std::chrono::milliseconds(kStartBoundMs);
    char c;
    while (true) {
        pollfd poll{stdout_, POLLIN, 0};
        // One deadline covers the whole line, and reading byte by byte leaves whatever follows the
        // newline in the pipe.
        if (::poll(&poll, 1, MsLeft(end)) <= 0 || read(stdout_, &c, 1) != 1) {
            throw std::runtime_error("simulator printed no path; stderr: " + Stderr());
        }
        if (c == '\n') {
            break;
        }
        path_.push_back(c);
    }
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        Stop();
    }
    close(stdout_);
    unlink(stderrPath_.c_str());
}

// Returns -1 when already stopped, when the child had to be killed, or when a signal ended it.
int SimProcess::Stop() {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    const int status = WaitBounded(pid_);
    // A reaped process id may be given to another process, so it is forgotten here; Signal() and
    // the destructor then do nothing with it.
    pid_ = -1;
    return status;
}

void SimProcess::Signal(int signal) const {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

std::string SimProcess::Stderr() const {
    return ReadFile(stderrPath_);
}

Console::Console(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; O_NONBLOCK keeps
    // a read without data from hanging.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        ThrowErrno("open " + path);
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        ThrowErrno("tcgetattr");
    }
    cfmakeraw(&settings);
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
        ThrowErrno("tcsetattr");
    }
}

Console::~Console() {
    close(fd_);
}

void Console::Send(const std::vector<std::uint8_t>& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        ThrowErrno("write");
    }
}

// Goes on collecting until the time is up, so a call takes the full waitMs even when bytes come at
// once. It reads the terminal directly and does not return what ReadFrame left in pending_.
std::vector<std::uint8_t> Console::ReadAvailable(int waitMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[256];
    while (true) {
        pollfd poll{fd_, POLLIN, 0};
        if (::poll(&poll, 1, MsLeft(end)) <= 0) {
            return bytes;
        }
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n > 0) {
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }
}

std::vector<std::uint8_t> Console::ReadFrame(int boundMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    std::uint8_t buffer[256];
    while (true) {
        if (pending_.size() >= 5) {
            // The length field is bytes 3 and 4, low byte first: 0x02 0x01 means 258 data bytes.
            // Five bytes must be there before it can be read.
            const std::size_t need = kFrameOverhead + (pending_[3] | pending_[4] << 8);
            if (pending_.size() >= need) {
                std::vector<std::uint8_t> frame(pending_.begin(), pending_.begin() + need);
                // Bytes after the frame stay for the next call, as when two replies arrive in one
                // read.
                pending_.erase(pending_.begin(), pending_.begin() + need);
                return frame;
            }
        }
        pollfd poll{fd_, POLLIN, 0};
        if (::poll(&poll, 1, MsLeft(end)) <= 0) {
            // Emptying pending_ lets the next call start afresh instead of adding to a broken
            // frame.
            std::vector<std::uint8_t> partial;
            partial.swap(pending_);
            return partial;
        }
        const ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n > 0) {
            pending_.insert(pending_.end(), buffer, buffer + n);
        }
    }
}

// Takes the next frame as the answer, so earlier replies must have been read first, or one of them
// is returned in its place.
Package Console::Exchange(const Package& request) {
    Send(request);
    return ParsePackage(ReadFrame());
}

Package LinkCheck() {
    const std::uint8_t data = 0;
    return MakePackage(CMD_LINK_CHECK, &data);
}

// Channels 1 to 24 travel as indexes 0 to 23.
Package ChannelCheck(int channel) {
    const auto index = static_cast<std::uint8_t>(channel - 1);
    return MakePackage(CMD_CHANNEL_CHECK, &index);
}

Package ChannelStart(int channel) {
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(channel - 1), 0};
    return MakePackage(CMD_CHANNEL_START, data);
}

Package StatusQuery(int channel) {
    const auto index = static_cast<std::uint8_t>(channel - 1);
    return MakePackage(CMD_STATUS_QUERY, &index);
}
