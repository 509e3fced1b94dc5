// Exchanges one after another over the link, the way a channel job makes them.
#pragma once

#include <cstddef>

class ControllerLink;

struct ExchangeFigures {
    std::size_t exchanges = 0;
    std::size_t failures = 0;  // Exchange returned false or the reply was not CMD_ACK
    double medianMs = 0;
    double p99Ms = 0;
    double perSecond = 0;
    double cpuUsPerExchange = 0;  // this process, user and kernel
    std::size_t requestBytes = 0;
    std::size_t replyBytes = 0;
};

// warmup untimed link checks, then count timed ones. Each takes the exchange lock,
// builds the request, exchanges and leaves the lock, as a job's step does.
ExchangeFigures RunExchanges(ControllerLink& link, std::size_t count, std::size_t warmup);
