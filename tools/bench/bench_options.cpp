#include "tools/bench/bench_options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <stdexcept>

namespace {

std::vector<std::string> SplitCommas(const std::string& value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        parts.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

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
    if (fields.size() != count || fields[0].empty()) {
        throw std::invalid_argument(option + " takes " + std::to_string(count) +
                                    " comma-separated fields, got '" + value + "'");
    }
    return fields;
}

}  // namespace

BenchOptionsResult ParseBenchOptions(const std::vector<std::string>& args) {
    BenchOptionsResult result;
    BenchOptions& o = result.options;
    CLI::App app{"orvalen-bench-link", "orvalen-bench-link"};
    app.set_help_flag();  // --help is ours: it prints BenchUsage
    app.add_flag("-h,--help", result.help);
    // Each phase is added as it is parsed: phases of a kind run in the order given.
    app.add_option_function<std::string>(
           "--exchange",
           [&o](const std::string& value) {
               const auto f = Fields(value, 2, "--exchange");
               o.exchanges.push_back({f[0], 0, Number(f[1], "--exchange")});
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--wire",
           [&o](const std::string& value) {
               const auto f = Fields(value, 3, "--wire");
               o.exchanges.push_back({f[0], static_cast<std::uint32_t>(Number(f[1], "--wire")),
                                      Number(f[2], "--wire")});
           })
        ->trigger_on_parse();
    app.add_option_function<std::string>(
           "--batch",
           [&o](const std::string& value) {
               const auto f = Fields(value, 2, "--batch");
               o.batches.push_back({f[0], static_cast<std::uint32_t>(Number(f[1], "--batch"))});
           })
        ->trigger_on_parse();
    app.add_option("--records", o.recordsFolder);
    // CLI11 parses a reversed vector of the arguments.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        if (!result.help && o.exchanges.empty() && o.batches.empty()) {
            throw std::invalid_argument("nothing to run");
        }
    } catch (const std::invalid_argument& e) {
        result.error = e.what();
    } catch (const CLI::ParseError& e) {
        result.error = e.what();
    }
    if (result.help) {
        result.error.clear();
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
