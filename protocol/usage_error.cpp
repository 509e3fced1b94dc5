/*
 * Builds the two-line usage message by plain concatenation, naming the program in both lines.
 */
#include "protocol/usage_error.h"

std::string UsageErrorText(std::string_view program, std::string_view message, bool chinese) {
    std::string text(program);
    text += ": ";
    text += message;
    text += chinese ? "\n运行 " : "\nRun ";
    text += program;
    text += chinese ? " --help 查看更多说明.\n" : " --help for more.\n";
    return text;
}
