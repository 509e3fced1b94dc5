/*
 * Runs a program as a forked child whose stdout and stderr go to files of its own, so a test can
 * read them while the child runs or after its end. Running reaps the child without blocking, Wait
 * polls it up to a bound, and both leave pid at -1 once the child is reaped. RunChild puts these
 * steps together for a program that is simply run to its end.
 */
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

namespace {

std::string OutputPath(const char* suffix) {
    static std::atomic<int> serial{0};
    const char* dir = std::getenv("TMPDIR");
    // The process id keeps test processes running side by side apart, the serial the children of
    // one process.
    return std::string(dir != nullptr ? dir : "/tmp") + "/orvalen-collect-test-" +
           std::to_string(::getpid()) + "-" + std::to_string(serial++) + suffix;
}

// A file that cannot be opened gives an empty string, as for a child that has not yet created its
// output.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::optional<RunAs> user)
    : outPath(OutputPath(".out")), errPath(OutputPath(".err")) {
    pid = ::fork();
    if (pid < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        // Groups and gid come before setuid: once root is given up, the process may no longer
        // change them.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 ||
                     ::setuid(user->uid) != 0)) {
            ::_exit(126);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
}

bool ChildProcess::Running() {
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        // A reaped pid may be given to another process, so it is forgotten and neither Signal nor
        // the destructor can hit it.
        pid = -1;
    }
    return pid > 0;
}

int ChildProcess::Wait(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (Running()) {
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            pid = -1;
            killed = true;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A child ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Signal(int signal) const {
    if (pid > 0) {
        ::kill(pid, signal);
    }
}

std::string ChildProcess::Stdout() const {
    return ReadAll(outPath);
}

std::string ChildProcess::Stderr() const {
    return ReadAll(errPath);
}

ChildExit RunChild(const std::string& program, const std::vector<std::string>& args,
                   std::chrono::milliseconds bound, std::optional<RunAs> user) {
    ChildProcess child(program, args, user);
    ChildExit result;
    result.code = child.Wait(bound);
    result.killed = child.Killed();
    result.out = child.Stdout();
    result.err = child.Stderr();
    return result;
}
