// orvalen-run: burns channels of the station's controller from a command line, for
// line automation. Exit codes: runner/run_options.h and --help.
#include "runner/runner_main.h"

#include <cstdio>
#include <exception>

#include "runner/run_burns.h"
#include "runner/run_options.h"
#include "runner/run_output.h"
#include "runner/runner_texts.h"
#include "runner/terminal.h"

namespace {

int Run(int argc, const char* const* argv) {
    const RunCommandLine command = ParseRunCommandLine(argc, argv);
    // Tests whether a code is present, not its value: a code of 0 also ends the run here.
    if (command.exitCode) {
        std::fputs(command.out.c_str(), stdout);
        std::fputs(command.err.c_str(), stderr);
        return *command.exitCode;
    }
    const RunOptions& options = command.options;
    if (options.listPorts) {
        return ListPorts(options.json);
    }
    // PrepareStdout runs only for human output, since it may change the console's mode; JSON
    // leaves stdout as it is.
    const auto output = options.json ? MakeJsonOutput() : MakeHumanOutput(PrepareStdout());
    return RunBurns(options, *output);
}

int Unexpected(const char* what) {
    // Flushed first so that what the run already printed comes before the message when both
    // streams share a destination.
    std::fflush(stdout);
    std::fprintf(stderr, "orvalen-run: %s: %s\n", Texts().unexpectedError, what);
    std::fflush(stderr);
    return kExitUnexpectedError;
}

}  // namespace

// Run's locals, the output among them, are destroyed by unwinding before a handler prints.
int RunnerMain(int argc, const char* const* argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        return Unexpected(error.what());
    } catch (...) {
        return Unexpected("an exception of no known kind");
    }
}
