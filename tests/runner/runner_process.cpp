/*
 * Forks orvalen-run, or a launcher that starts it, with stdout on a pipe and stderr in a file of
 * its own. One reader waits in poll and cuts the bytes into lines; waiting for a line and waiting
 * for the exit both loop over it under a steady-clock deadline. A positive pid means a child still
 * to be reaped, which decides whether signals are sent and whether the destructor kills. RunRunner
 * does the whole sequence and copies the results before the stderr file is removed.
 */
#include "runner_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Never below 0, because poll takes a negative time-out as no limit.
int MsLeft(Clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The pid keeps test processes running at once apart, the serial keeps the runners of one process
// apart.
std::string ErrPath() {
    static std::atomic<int> serial{0};
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/orvalen-run-test-" +
           std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".err";
}

}  // namespace

RunnerProcess::RunnerProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& launcher)
    : errPath(ErrPath()) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    pid = ::fork();
    if (pid < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, STDERR_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // argv borrows the strings' own buffers, which live until execv replaces the process.
        // execv searches no PATH, so a launcher must begin with a path.
        std::vector<char*> argv;
        for (const std::string& arg : launcher) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(const_cast<char*>(ORVALEN_RUN_PATH));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    out = pipeFds[0];
}

RunnerProcess::~RunnerProcess() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    if (out >= 0) {
        ::close(out);
    }
    std::remove(errPath.c_str());
}

bool RunnerProcess::ReadSome(int waitMs) {
    if (outEnded) {
        return false;
    }
    pollfd p{out, POLLIN, 0};
    // A time-out is not the end of stdout: it returns true, and the caller's deadline decides.
    if (::poll(&p, 1, waitMs) <= 0) {
        return true;
    }
    char buffer[4096];
    const ssize_t n = ::read(out, buffer, sizeof(buffer));
    if (n <= 0) {
        outEnded = true;
        return false;
    }
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t newline;
    // One read may hold several lines or part of one: "ab\ncd" adds "ab" and leaves "cd" in
    // partial until its newline comes.
    while ((newline = partial.find('\n')) != std::string::npos) {
        lines.push_back(partial.substr(0, newline));
        partial.erase(0, newline + 1);
    }
    return true;
}

bool RunnerProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    // Starts at the first line ever read, so a line that came before this call can match too.
    std::size_t seen = 0;
    for (;;) {
        for (; seen < lines.size(); ++seen) {
            if (match(lines[seen])) {
                return true;
            }
        }
        if (Clock::now() >= end || !ReadSome(MsLeft(end))) {
            return false;
        }
    }
}

int RunnerProcess::Wait(std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    // Stdout is drained before reaping, since a child blocked on a full pipe would never exit.
    while (ReadSome(MsLeft(end)) && Clock::now() < end) {
    }
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A reaped pid may be reused, so it must not be signalled again; Signal and the destructor
    // skip -1.
    pid = -1;
    ReadSome(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void RunnerProcess::Signal(int signal) const {
    if (pid > 0) {
        ::kill(pid, signal);
    }
}

std::string RunnerProcess::Stderr() const {
    std::ifstream file(errPath);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

RunnerExit RunRunner(const std::vector<std::string>& args, std::chrono::milliseconds bound,
                     const std::vector<std::string>& launcher) {
    RunnerProcess runner(args, launcher);
    RunnerExit result;
    result.code = runner.Wait(bound);
    result.lines = runner.Lines();
    result.err = runner.Stderr();
    return result;
}
