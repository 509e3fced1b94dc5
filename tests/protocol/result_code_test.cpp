/*
 * Pins the text ResultCodeText gives for each of the 256 byte values, against a table indexed by
 * the code.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/result_code.h"

namespace {

TEST(ResultCodeTest, TextsOfEveryCode) {
    const char* const expected[] = {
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
    for (int code = 0; code < 256; ++code) {
        // The table's 16 entries serve codes 0 to 15; code 15 already has the unknown text, and 16
        // to 255 must fall back to the same one.
        const std::string want = code < 16 ? expected[code] : "Unknown Error...";
        EXPECT_EQ(ResultCodeText(static_cast<ResultCode>(code)), want) << "code " << code;
    }
}

}  // namespace
