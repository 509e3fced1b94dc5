/*
 * Turns the command line into lists of phases, reading it as pairs of an option and its value. The
 * helpers split a value at its commas and check its fields, throwing std::invalid_argument on bad
 * input; ParseBenchOptions catches that and hands the text back as the result's error, so callers
 * see a filled string and not an exception.
 */
#include "tools/bench/bench_options.h"

#include <cstdlib>
#include <stdexcept>

namespace {

// Keeps empty parts, so n commas give n + 1 parts: "COM3,,5" gives three and an empty value gives
// one empty part.
std::vector<std::string> SplitCommas(const std::string& value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        // Without a further comma the length comes out far too large, and substr cuts it at the
        // end of the text.
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// The whole text must be used up: "12x" stops at the x and is refused. So is "0", since a wireBaud
// of 0 marks an unpaced phase and a batch's times are divided by its burn time.
unsigned long Number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value == 0) {
        throw std::invalid_argument(option + ": '" + text + "' is not a positive number");
    }
    return value;
}

std::vector<std::string> Fields(const std::string& value, std::size_t count,
                                const std::string& option) {
    std::vector<std::string> fields = SplitCommas(value);
    // Just the port is checked for being empty here; an empty number field gets through and is
    // refused by Number.
    if (fields.size() != count || fields[0].empty()) {
        throw std::invalid_argument(option + " takes " + std::to_string(count) +
                                    " comma-separated fields, got '" + value + "'");
    }
    return fields;
}

}  // namespace

BenchOptionsResult ParseBenchOptions(const std::vector<std::string>& args) {
    BenchOptionsResult result;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& name = args[i];
            if (name == "--help" || name == "-h") {
                // Help ends the parse at once, so it needs no phase and skips what follows it.
                result.help = true;
                return result;
            }
            if (i + 1 >= args.size()) {
                throw std::invalid_argument(name + " needs a value");
            }
            // Whatever follows an option is its value, even text that starts with dashes:
            // "--records --help" names a folder.
            const std::string& value = args[++i];
            if (name == "--exchange") {
                const auto f = Fields(value, 2, name);
                result.options.exchanges.push_back({f[0], 0, Number(f[1], name)});
            } else if (name == "--wire") {
                const auto f = Fields(value, 3, name);
                result.options.exchanges.push_back(
                    {f[0], static_cast<std::uint32_t>(Number(f[1], name)), Number(f[2], name)});
            } else if (name == "--records") {
                result.options.recordsFolder = value;
            } else if (name == "--batch") {
                const auto f = Fields(value, 2, name);
                result.options.batches.push_back(
                    {f[0], static_cast<std::uint32_t>(Number(f[1], name))});
            } else {
                throw std::invalid_argument("unknown option " + name);
            }
        }
        // A records folder alone is refused, as it only adds to batch phases.
        if (result.options.exchanges.empty() && result.options.batches.empty()) {
            throw std::invalid_argument("nothing to run");
        }
    } catch (const std::invalid_argument& e) {
        // Phases read before the bad argument stay in the options, so callers must check error
        // first.
        result.error = e.what();
    }
    return result;
}

const char* BenchUsage() {
    return R"(Usage: orvalen-bench-link PHASE...
Runs the console's link and channel jobs against simulators already running on
the given ports and prints one key=value line per figure.

  --exchange PORT,COUNT     COUNT link checks against a simulator that answers at once
  --wire PORT,BAUD,COUNT    COUNT link checks against a simulator pacing at BAUD;
                            also reports the rate over the line's limit
  --batch PORT,BURN_MS      all 24 channels at once, then one at a time, against a
                            simulator started with --burn-ms BURN_MS
  --records FOLDER          each batch phase runs all 24 at once a second time with
                            the production record and the log mirror written into
                            FOLDER (records_all_* figures beside all_*)
Phases run in the order given. Start the simulators with scripts/bench.
)";
}
