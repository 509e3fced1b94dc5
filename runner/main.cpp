// orvalen-run: burns channels of the station's controller from a command line, for
// line automation. Exit codes: runner/run_options.h and --help.
#include <cstdio>

#include "runner/run_burns.h"
#include "runner/run_options.h"
#include "runner/run_output.h"
#include "runner/terminal.h"

int main(int argc, char** argv) {
    const RunCommandLine command = ParseRunCommandLine(argc, argv);
    if (command.exitCode) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return *command.exitCode;
    }
    const RunOptions& options = command.options;
    if (options.listPorts) {
        return ListPorts(options.json);
    }
    const auto output = options.json ? MakeJsonOutput() : MakeHumanOutput(PrepareStdout());
    return RunBurns(options, *output);
}
