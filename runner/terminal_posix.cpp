/*
 * Rules out pipes and files first, then treats a terminal whose TERM is unset or "dumb" as unable
 * to move the cursor.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "runner/terminal.h"

StdoutKind PrepareStdout() {
    if (::isatty(STDOUT_FILENO) != 1) {
        return StdoutKind::NotTerminal;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || std::strcmp(term, "dumb") == 0) {
        return StdoutKind::PlainTerminal;
    }
    return StdoutKind::AnsiTerminal;
}
