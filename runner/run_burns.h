// One run of orvalen-run: open the port, burn the requested channels as start-all does,
// wait for every verdict (or an interrupt), report the end. Returns the exit code.
#pragma once

#include "runner/run_options.h"

class RunOutput;

int RunBurns(const RunOptions& options, RunOutput& output);

// --list-ports: the machine's serial ports as a table or one JSON array.
int ListPorts(bool json);
