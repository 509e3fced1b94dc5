/*
 * Turns a result code into a fixed text by using the code as an index into a constant table.
 */
#include "protocol/result_code.h"

namespace {

// The order must follow the values of the RC_ constants, since nothing else ties a text to its
// code.
const char* const kTexts[kResultTextCount] = {
    "Succeed",
    "Package CheckSum Error",
    "Package Size Error",
    "Package Header Error",
    "Package Tailer Error",
    "Package Command Not Support",
    "Is Busy Now",
    "Disconnect Controller(CTRL)",
    "Disconnect Controller(OK)",
    "Disconnect Controller(NG)",
    "Disconnect Controller(CTRL|OK)",
    "Disconnect Controller(CTRL|NG)",
    "Disconnect Controller(OK|NG)",
    "Disconnect Controller(CTRL|OK|NG)",
    "SerialPort Not connect",
    "Unknown Error...",
};

}  // namespace

const char* ResultCodeText(ResultCode code) {
    // A code of 200, say, reads entry 15.
    return code < kResultTextCount ? kTexts[code] : kTexts[RC_UNKNOWN];
}
