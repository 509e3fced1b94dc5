// orvalen-bench-link: the console's link and channel jobs against running simulators.
// Prints one key=value line per figure on stdout; scripts/bench makes the table.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "protocol/controller_link.h"
#include "tools/bench/batch_bench.h"
#include "tools/bench/bench_options.h"
#include "tools/bench/bench_port.h"
#include "tools/bench/exchange_bench.h"
#include "tools/bench/timer_resolution.h"

namespace {

// The baud rate the port is opened at when the simulator does not pace its replies.
constexpr std::uint32_t kPanelBaud = 115200;
// These run before the clock starts, on top of the count asked for.
constexpr std::size_t kWarmupExchanges = 20;

// Six significant digits without trailing zeros: 0.5 prints as 0.5, and 1234567 as 1.23457e+06.
void Print(const std::string& prefix, const char* key, double value) {
    std::printf("%s.%s=%.6g\n", prefix.c_str(), key, value);
}

void RunExchangePhase(const ExchangePhase& phase) {
    // The baud rate is part of the prefix, as in wire9600.per_s, which keeps phases at different
    // rates apart.
    const std::string prefix =
        phase.wireBaud == 0 ? "exchange" : "wire" + std::to_string(phase.wireBaud);
    const auto port =
        OpenConsolePort(phase.port, phase.wireBaud == 0 ? kPanelBaud : phase.wireBaud);
    // The link gets a bare pointer, so port is declared first and destroyed last. Log lines are
    // dropped; failures show up in the figures instead.
    ControllerLink link(port.get(), [](std::string, unsigned long) {});
    const ExchangeFigures f = RunExchanges(link, phase.count, kWarmupExchanges);

    Print(prefix, "exchanges", static_cast<double>(f.exchanges));
    Print(prefix, "failures", static_cast<double>(f.failures));
    Print(prefix, "median_ms", f.medianMs);
    Print(prefix, "p99_ms", f.p99Ms);
    Print(prefix, "per_s", f.perSecond);
    Print(prefix, "cpu_us", f.cpuUsPerExchange);
    if (phase.wireBaud != 0) {
        // The line's own limit: every bit of request and reply, 10 bits a byte.
        const double bitsPerExchange = 10.0 * static_cast<double>(f.requestBytes + f.replyBytes);
        // If request and reply came to 20 bytes together, that would be 200 bits, and 115200 baud
        // would allow at most 576 exchanges a second.
        const double limit = static_cast<double>(phase.wireBaud) / bitsPerExchange;
        Print(prefix, "limit_per_s", limit);
        Print(prefix, "of_limit", f.perSecond / limit);
    }
    // Stdout may be a pipe with a large buffer; flushing here gets this phase's figures out even
    // if a later one fails.
    std::fflush(stdout);
}

void PrintBatchRun(const std::string& prefix, const char* name, const BatchRun& run,
                   double burnSeconds) {
    Print(prefix, (std::string(name) + "_s").c_str(), run.seconds);
    // Time in units of one burn: a run of 3 s with burns of 1500 ms gives 2.
    Print(prefix, (std::string(name) + "_over_t").c_str(), run.seconds / burnSeconds);
    Print(prefix, (std::string(name) + "_ok").c_str(), run.succeeded);
    Print(prefix, (std::string(name) + "_failed").c_str(), run.failed);
    Print(prefix, (std::string(name) + "_error_lines").c_str(), run.errorLines);
}

void RunBatchPhase(const BatchPhase& phase, const std::string& recordsFolder) {
    const std::string prefix = "batch" + std::to_string(phase.burnMs);
    const auto port = OpenConsolePort(phase.port, kPanelBaud);
    const BatchFigures f = RunBatch(*port, phase.burnMs, recordsFolder);
    // The parser refuses a burn time of 0, so dividing by this is sound.
    const double burnSeconds = phase.burnMs / 1000.0;
    PrintBatchRun(prefix, "all", f.allAtOnce, burnSeconds);
    PrintBatchRun(prefix, "seq", f.oneAtATime, burnSeconds);
    if (f.allAtOnce.seconds > 0) {
        // How many times longer the channels take in turn than all at once.
        Print(prefix, "seq_over_all", f.oneAtATime.seconds / f.allAtOnce.seconds);
    }
    // The run with records is made only when a folder is given, so without one its figures would
    // be mere zeros.
    if (!recordsFolder.empty()) {
        PrintBatchRun(prefix, "records_all", f.allWithRecords, burnSeconds);
        Print(prefix, "records_on_disk_s", f.recordsOnDiskSeconds);
        Print(prefix, "records_written", static_cast<double>(f.recordsWritten));
        if (f.allAtOnce.seconds > 0) {
            Print(prefix, "records_over_off", f.allWithRecords.seconds / f.allAtOnce.seconds);
        }
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The program's own name is left out, as the parser expects options only.
    const BenchOptionsResult parsed =
        ParseBenchOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(BenchUsage(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "orvalen-bench-link: %s\n%s", parsed.error.c_str(), BenchUsage());
        // Exit code 2 means a rejected command line, 1 a phase that failed while running.
        return 2;
    }
    // Declared outside the try block, so it stays alive through all the phases.
    const TimerResolution timerResolution;
    try {
        for (const ExchangePhase& phase : parsed.options.exchanges) {
            RunExchangePhase(phase);
        }
        for (const BatchPhase& phase : parsed.options.batches) {
            RunBatchPhase(phase, parsed.options.recordsFolder);
        }
    } catch (const std::exception& e) {
        // The first phase to throw ends the run, and the ones after it are skipped.
        std::fprintf(stderr, "orvalen-bench-link: %s\n", e.what());
        return 1;
    }
    return 0;
}
