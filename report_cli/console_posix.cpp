/*
 * Hands arguments and paths on unconverted and allows colours by terminal and TERM.
 */
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "report_cli/console.h"

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    // With argc 0 the range starts at argv itself, so it stays empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path PathFromUtf8(const std::string& text) {
    return std::filesystem::path(text);
}

bool PrepareStdout() {
    if (::isatty(STDOUT_FILENO) != 1) {
        return false;
    }
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") != 0;
}
