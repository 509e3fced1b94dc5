/*
 * Gives outputs a default interrupt notice, flushing stdout first so that lines already printed
 * precede it.
 */
#include "runner/run_output.h"

#include <cstdio>

#include "runner/runner_texts.h"

void RunOutput::Interrupted() {
    std::fflush(stdout);
    std::fprintf(stderr, "orvalen-run: %s\n", Texts().interruptedNotice);
}
