/*
 * Times link checks made back to back on one thread and reduces the timings to figures. Warm-up
 * checks run first and leave no trace in the samples, the failures or the CPU time.
 */
#include "tools/bench/exchange_bench.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "protocol/controller_link.h"
#include "protocol/package.h"
#include "tools/bench/process_cpu_time.h"
#include "tools/bench/sample_stats.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// One link check; true when the controller acknowledged it.
bool LinkCheck(ControllerLink& link, Package& reply) {
    const std::uint8_t payload = 0;
    // Held until the return, so building the request and waiting for its reply are one step under
    // the lock.
    ExchangeGuard hold(link.exchangeLock);
    const Package request = MakePackage(CMD_LINK_CHECK, &payload);
    // Cleared each time, so an acknowledgement left from the previous check can't be taken for
    // this one's.
    reply = EmptyPackage();
    return link.Exchange(request, reply) && reply.command == CMD_ACK;
}

}  // namespace

ExchangeFigures RunExchanges(ControllerLink& link, std::size_t count, std::size_t warmup) {
    ExchangeFigures figures;
    Package reply = EmptyPackage();
    for (std::size_t i = 0; i < warmup; ++i) {
        LinkCheck(link, reply);
    }

    std::vector<double> samples;
    samples.reserve(count);
    const double cpuStart = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    Clock::time_point before = start;
    for (std::size_t i = 0; i < count; ++i) {
        const bool acknowledged = LinkCheck(link, reply);
        const Clock::time_point after = Clock::now();
        // A sample runs from the end of the previous check to the end of this one, so the samples
        // add up to the wall time.
        samples.push_back(MsBetween(before, after));
        before = after;
        if (!acknowledged) {
            ++figures.failures;
        }
    }
    // With a count of 0, before still equals start and the rate below becomes 0.
    const double wallSeconds = MsBetween(start, before) / 1000.0;
    const double cpuSeconds = ProcessCpuSeconds() - cpuStart;

    const std::uint8_t payload = 0;
    figures.exchanges = count;
    figures.medianMs = Quantile(samples, 0.5);
    figures.p99Ms = Quantile(samples, 0.99);
    figures.perSecond = wallSeconds > 0 ? static_cast<double>(count) / wallSeconds : 0;
    figures.cpuUsPerExchange = count > 0 ? cpuSeconds * 1e6 / static_cast<double>(count) : 0;
    // Sizes are taken from frames built here, not measured on the line.
    figures.requestBytes = SerializePackage(MakePackage(CMD_LINK_CHECK, &payload)).size();
    figures.replyBytes = SerializePackage(MakePackage(CMD_ACK, &payload)).size();
    return figures;
}
