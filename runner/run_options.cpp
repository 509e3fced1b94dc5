#include "runner/run_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <sstream>

#include "channels/channel_table.h"
#include "channels/display_language.h"
#include "channels/language.h"
#include "channels/channel_list.h"
#include "runner/runner_texts.h"

namespace {

constexpr double kLongestBurnLimitS = 7 * 24 * 3600.0;
constexpr std::uint64_t kLongestSocketLife = 1000000000;
constexpr char kFailedChannelsWord[] = "failed";

// A check of a production job's text (--lot, --product, --operator).
CLI::Validator JobText() {
    return CLI::Validator([](std::string& value) { return std::string(JobTextProblem(value)); },
                          "TEXT");
}

std::vector<int> AllChannels() {
    std::vector<int> all;
    for (int i = 0; i < kChannelCount; ++i) {
        all.push_back(i);
    }
    return all;
}

// The texts of --help and of every line follow --lang, so it is read before the rest:
// zh, en, or auto (the default: the system's display language). A bad word is left to
// the parser below to report.
void SelectLanguageOfCommandLine(int argc, const char* const* argv) {
    LanguageChoice choice = LanguageChoice::Auto;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::optional<LanguageChoice> given;
        if (arg == "--lang" && i + 1 < argc) {
            given = ParseLanguageChoice(argv[i + 1]);
        } else if (arg.rfind("--lang=", 0) == 0) {
            given = ParseLanguageChoice(arg.substr(7));
        }
        if (given) {
            choice = *given;
        }
    }
    SelectLanguage(ResolveLanguage(choice, DisplayLanguage()));
}

}  // namespace

RunCommandLine ParseRunCommandLine(int argc, const char* const* argv) {
    SelectLanguageOfCommandLine(argc, argv);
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
    CLI::Option* channels =
        app.add_option("--channels", channelsText, texts.channelsHelp)
            ->type_name("LIST|failed")
            ->check(CLI::Validator(
                [](std::string& value) {
                    return value == kFailedChannelsWord || ParseChannelList(value)
                               ? std::string()
                               : "'" + value + "' is not a list of channels 1-24 or failed";
                },
                ""));
    app.add_option("--burn-timeout", burnTimeoutS, texts.burnTimeoutHelp)
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](std::string& value) {
                // "nan" passes any range check and "inf" means no limit: neither is a
                // number of seconds (0 is the way to ask for no limit).
                double seconds = 0;
                return CLI::detail::lexical_cast(value, seconds) && std::isfinite(seconds)
                           ? std::string()
                           : "'" + value + "' is not a finite number of seconds";
            },
            ""))
        ->check(CLI::Range(0.0, kLongestBurnLimitS))
        ->capture_default_str();
    CLI::Option* records =
        app.add_option("--records", o.recordsDir, texts.recordsHelp)->type_name("DIR");
    CLI::Option* noRecords =
        app.add_flag("--no-records", o.noRecords, texts.noRecordsHelp)->excludes(records);
    // The sockets are counted from the record and their replacements kept beside it.
    app.add_option("--socket-life", o.socketLife, texts.socketLifeHelp)
        ->type_name("N")
        ->check(CLI::Range(std::uint64_t{0}, kLongestSocketLife))
        ->excludes(noRecords)
        ->capture_default_str();
    std::string replacedText;
    app.add_option("--socket-replaced", replacedText, texts.socketReplacedHelp)
        ->type_name("LIST")
        ->excludes(noRecords)
        ->check(CLI::Validator(
            [](std::string& value) {
                return ParseChannelList(value) ? std::string()
                                               : "'" + value + "' is not a list of channels 1-24";
            },
            ""));
    app.add_option("--line-folder", o.lineFolder, texts.lineFolderHelp)
        ->type_name("FOLDER")
        ->excludes(noRecords);
    app.add_option("--station", o.station, texts.stationHelp)
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& value) {
                return value.find_first_of("\r\n") == std::string::npos && !value.empty()
                           ? std::string()
                           : "a station name is one line of text";
            },
            ""));
    CLI::Option* lot =
        app.add_option("--lot", o.job.lot, texts.lotHelp)->type_name("LOT")->check(JobText());
    app.add_option("--product", o.job.product, texts.productHelp)
        ->type_name("PRODUCT")
        ->check(JobText());
    app.add_option("--operator", o.job.operatorName, texts.operatorHelp)
        ->type_name("NAME")
        ->check(JobText());
    std::uint64_t quantityValue = 0;
    CLI::Option* quantity = app.add_option("--quantity", quantityValue, texts.quantityHelp)
                                ->type_name("N")
                                ->check(CLI::PositiveNumber)
                                ->needs(lot)
                                ->excludes(noRecords);
    app.add_flag("--json", o.json, texts.jsonHelp);
    std::string languageWord = "auto";
    app.add_option("--lang", languageWord, texts.langHelp)
        ->type_name("zh|en|auto")
        ->check(CLI::Validator(
            [](std::string& value) {
                return ParseLanguageChoice(value) ? std::string()
                                                  : "'" + value + "' is not zh, en or auto";
            },
            ""))
        ->capture_default_str();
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
        if (quantity->count() > 0 && o.job.lot.empty()) {
            throw CLI::ValidationError("--quantity", texts.quantityNeedsLot);
        }
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        result.exitCode = code == 0 ? 0 : kExitUsage;
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    if (channelsText == kFailedChannelsWord) {
        if (o.noRecords) {
            result.exitCode = kExitUsage;
            result.err = std::string("--channels failed: ") + texts.failedNeedsRecords + "\n";
            return result;
        }
        o.failedChannels = true;
    } else {
        o.channels = channelsText.empty() ? AllChannels() : *ParseChannelList(channelsText);
    }
    if (!replacedText.empty()) {
        o.socketsReplaced = *ParseChannelList(replacedText);
        o.burn = channels->count() > 0;
    }
    if (quantity->count() > 0) {
        o.job.quantity = quantityValue;
    }
    if (burnTimeoutS > 0) {
        o.burnLimit = std::chrono::milliseconds(static_cast<long long>(burnTimeoutS * 1000 + 0.5));
    } else {
        o.burnLimit.reset();
    }
    return result;
}
