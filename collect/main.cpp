// orvalen-collect: the production record's day files of a line's stations into
// PostgreSQL. Exit codes: collect/collect_options.h and --help.
#include <cstdio>

#include "collect/collect_options.h"
#include "collect/collector.h"
#include "collect/stop_signal.h"

namespace {

void Line(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv) {
    const CollectCommandLine command = ParseCollectCommandLine(argc, argv);
    if (command.exitCode) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return *command.exitCode;
    }
    const StopSignal stop;
    const CollectorOutput output{[](const std::string& text) { Line(stdout, text); },
                                 [](const std::string& text) { Line(stderr, text); }};
    return RunCollector(command.options, stop, output);
}
