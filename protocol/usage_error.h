// The wording of a usage error, one for every program of the system (orvalen-run,
// orvalen-report, orvalen-collect, orvalen-sim); it lives here because every program
// links this library:
//
//     orvalen-report: --from: "2026-02-30" is not a date (YYYY-MM-DD)
//     Run orvalen-report --help for more.
#pragma once

#include <string>
#include <string_view>

// The two lines for stderr, each ending in a newline; chinese: the second line in Chinese.
std::string UsageErrorText(std::string_view program, std::string_view message,
                           bool chinese = false);
