// Command line of orvalen-bench-link: which phases to run against which ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Exchanges one after another on a port whose simulator answers at once (wireBaud 0)
// or paces its replies at wireBaud.
struct ExchangePhase {
    std::string port;
    std::uint32_t wireBaud = 0;
    std::size_t count = 0;
};

// All 24 channels at once, then one at a time, against a simulator whose burns last
// burnMs.
struct BatchPhase {
    std::string port;
    std::uint32_t burnMs = 0;
};

struct BenchOptions {
    std::vector<ExchangePhase> exchanges;
    std::vector<BatchPhase> batches;
    // Non-empty: each batch phase also runs all 24 at once with the production record
    // written into this folder (and the log lines mirrored), beside the run without.
    std::string recordsFolder;
};

struct BenchOptionsResult {
    BenchOptions options;
    std::string error;  // non-empty: the command line was rejected
    bool help = false;
};

BenchOptionsResult ParseBenchOptions(const std::vector<std::string>& args);

const char* BenchUsage();
