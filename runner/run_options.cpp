#include "runner/run_options.h"

#include <CLI/CLI.hpp>
#include <sstream>

#include "channels/channel_table.h"
#include "runner/channel_list.h"
#include "runner/runner_texts.h"

namespace {

constexpr double kLongestBurnLimitS = 7 * 24 * 3600.0;

std::vector<int> AllChannels() {
    std::vector<int> all;
    for (int i = 0; i < kChannelCount; ++i) {
        all.push_back(i);
    }
    return all;
}

}  // namespace

RunCommandLine ParseRunCommandLine(int argc, const char* const* argv) {
    const RunnerTexts& texts = Texts();
    RunCommandLine result;
    RunOptions& o = result.options;
    std::string channelsText;
    double burnTimeoutS = 600;

    CLI::App app{texts.description, "orvalen-run"};
    app.set_help_flag("-h,--help", texts.helpHelp);
    app.set_version_flag("--version", "orvalen-run " ORVALEN_VERSION, texts.versionHelp);
    app.footer(texts.helpFooter);
    app.add_option("--port", o.port, texts.portHelp)->type_name("PORT");
    app.add_option("--baud", o.baud, texts.baudHelp)
        ->type_name("BAUD")
        ->check(CLI::Range(1u, 4000000u))
        ->capture_default_str();
    app.add_option("--channels", channelsText, texts.channelsHelp)
        ->type_name("LIST")
        ->check(CLI::Validator(
            [](std::string& value) {
                return ParseChannelList(value) ? std::string()
                                               : "'" + value + "' is not a list of channels 1-24";
            },
            ""));
    app.add_option("--burn-timeout", burnTimeoutS, texts.burnTimeoutHelp)
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, kLongestBurnLimitS))
        ->capture_default_str();
    CLI::Option* records =
        app.add_option("--records", o.recordsDir, texts.recordsHelp)->type_name("DIR");
    app.add_flag("--no-records", o.noRecords, texts.noRecordsHelp)->excludes(records);
    app.add_flag("--json", o.json, texts.jsonHelp);
    CLI::Option* list = app.add_flag("--list-ports", o.listPorts, texts.listPortsHelp);

    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(argc, argv);
        if (o.listPorts && !o.port.empty()) {
            throw CLI::ExcludesError(list->get_name(), "--port");
        }
        if (!o.listPorts && o.port.empty()) {
            throw CLI::ValidationError("--port", texts.portMissing);
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        result.exitCode = code == 0 ? 0 : kExitUsage;
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    o.channels = channelsText.empty() ? AllChannels() : *ParseChannelList(channelsText);
    if (burnTimeoutS > 0) {
        o.burnLimit = std::chrono::milliseconds(static_cast<long long>(burnTimeoutS * 1000 + 0.5));
    } else {
        o.burnLimit.reset();
    }
    return result;
}
