// orvalen-sim: plays the station's controller board on a serial line.
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "protocol/usage_error.h"
#include "tools/simulator/device.h"
#include "tools/simulator/options.h"
#include "tools/simulator/session.h"

namespace {

// Written by the signal handlers only.
volatile std::sig_atomic_t stopRequested = 0;
// Session::Run also clears this flag, through the pointer it is given, before it writes the
// summary file.
volatile std::sig_atomic_t summaryRequested = 0;

extern "C" void OnStopSignal(int) {
    stopRequested = 1;
}

extern "C" void OnSummarySignal(int) {
    summaryRequested = 1;
}

// The zeroed struct leaves sa_flags at 0, so SA_RESTART is off.
void InstallHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const ParseResult parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    // Help and version are tested before the error, so they win when both are set.
    if (parsed.help || parsed.version) {
        std::fputs(parsed.help ? UsageText() : VersionText(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fputs(UsageErrorText("orvalen-sim", parsed.error).c_str(), stderr);
        return 2;
    }
    const Options& options = parsed.options;
    InstallHandler(SIGINT, OnStopSignal);
    InstallHandler(SIGTERM, OnStopSignal);
    InstallHandler(SIGUSR1, OnSummarySignal);
    // With SIGPIPE ignored, a write to a closed peer fails with an error code instead of killing
    // the process; Session then throws and main returns 1.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const SerialEndpoint endpoint =
            options.device.empty() ? SerialEndpoint::CreatePty()
                                   : SerialEndpoint::OpenDevice(options.device, options.baud);
        // Declared after endpoint and before session, so destruction runs session, link, endpoint.
        // Session holds just the descriptor number and needs endpoint to outlive it.
        std::optional<SymlinkGuard> link;
        if (!options.link.empty()) {
            link.emplace(options.link, endpoint.consolePath());
        }
        Session session(options, endpoint.fd());
        // The path goes out only once everything is ready to answer.
        std::printf("%s\n", endpoint.consolePath().c_str());
        // Stdout is fully buffered when it is a pipe; without the flush a script waiting for the
        // path would get nothing until exit.
        std::fflush(stdout);
        session.Run({&stopRequested, &summaryRequested});
        // Reached when Run returns normally; an exception from Run skips both summaries.
        if (options.summaryToStderr) {
            std::fprintf(stderr, "orvalen-sim summary:\n%s", session.summary().Text().c_str());
        }
        if (!options.summaryPath.empty()) {
            session.summary().WriteFile(options.summaryPath);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvalen-sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
