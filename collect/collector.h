// The collector's run: a single pass or pass after pass, with the connection to the
// database made, lost and made again with a bounded back-off; the exit code.
#pragma once

#include <functional>
#include <string>

#include "collect/collect_options.h"
#include "collect/stop_signal.h"

struct CollectorOutput {
    std::function<void(const std::string&)> out;  // a line for stdout
    std::function<void(const std::string&)> err;  // a line for stderr
};

int RunCollector(const CollectOptions& options, const StopSignal& stop,
                 const CollectorOutput& output);
