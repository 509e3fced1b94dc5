/*
 * Turns argv into either the options of a run or an exit code with text for stdout or stderr. The
 * language is chosen first by a small scan of its own, because the help and error texts are
 * fetched in that language before CLI11 reads an argument. CLI11 then fills the fields and applies
 * the check of each option; a few rules that join options are tested in the same try block, so
 * they are reported in the same way. After a successful parse the channel lists, the quantity and
 * the time limit are converted from their raw form.
 */
#include "runner/run_options.h"

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "channels/channel_list.h"
#include "channels/channel_table.h"
#include "channels/display_language.h"
#include "channels/job_texts.h"
#include "channels/language.h"
#include "protocol/usage_error.h"
#include "runner/runner_texts.h"

namespace {

// 604800 seconds. The bound also keeps the later conversion to milliseconds (604800000) far inside
// long long.
constexpr double kLongestBurnLimitS = 7 * 24 * 3600.0;
constexpr std::uint64_t kLongestSocketLife = 1000000000;
constexpr char kFailedChannelsWord[] = "failed";

// A format of the runner's texts with up to three texts put in.
std::string Said(const char* format, const std::string& a, const std::string& b = {},
                 const std::string& c = {}) {
    // A format may hold fewer than three %s, since printf ignores surplus arguments. A text of
    // more than 511 bytes is cut to fit.
    char text[512];
    std::snprintf(text, sizeof text, format, a.c_str(), b.c_str(), c.c_str());
    return text;
}

// text as a whole number of an unsigned type: CLI11 takes "-3" as its wrapped value.
template <typename Number>
bool ParseWhole(const std::string& text, Number& number) {
    // The minus sign is refused before the conversion, so "-3" fails instead of becoming
    // 4294967293 in a 32-bit number. The number is meaningful only when the result is true.
    return text.find('-') == std::string::npos && CLI::detail::lexical_cast(text, number);
}

// A check of a whole number from low to high, worded in the runner's language.
template <typename Number>
CLI::Validator WholeNumber(Number low, Number high) {
    // CLI11 takes an empty string from a validator as acceptance and anything else as the error
    // text. Both bounds are inclusive and are captured by value, since the validator runs after
    // this function has returned.
    return CLI::Validator(
        [low, high](std::string& value) {
            Number number{};
            return ParseWhole(value, number) && number >= low && number <= high
                       ? std::string()
                       : Said(Texts().notInRange, value, std::to_string(low), std::to_string(high));
        },
        "");
}

// CLI11's own errors, worded again in the runner's language with the names they carry;
// the rest (the checks below) already are.
std::string UsageMessage(const CLI::Error& error) {
    const RunnerTexts& texts = Texts();
    const std::string what = error.what();
    // Cuts CLI11's sentence at the mark and puts both sides into the format: "--a excludes --b"
    // yields "--a" and "--b". A sentence without the mark is returned as it is, so an unexpected
    // wording loses its translation but not its content.
    const auto split = [&](const char* mark, const char* format) {
        const std::size_t at = what.find(mark);
        return at == std::string::npos
                   ? what
                   : Said(format, what.substr(0, at), what.substr(at + std::strlen(mark)));
    };
    // By type: CLI11 names some errors after the program.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        // The leftover arguments follow the first ": "; the 2 skips the colon and the space.
        const std::size_t at = what.find(": ");
        return at == std::string::npos ? what
                                       : Said(texts.extraArgumentsFormat, what.substr(at + 2));
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) {
        return split(" excludes ", texts.excludesFormat);
    }
    if (dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        return split(" requires ", texts.requiresFormat);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // What stands before the colon is the option's name; the rest of the sentence is replaced
        // by the runner's own.
        const std::size_t at = what.find(':');
        return at == std::string::npos ? what : Said(texts.needsValueFormat, what.substr(0, at));
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        const std::size_t at = what.find(" is required");
        return at == std::string::npos ? what : Said(texts.requiredFormat, what.substr(0, at));
    }
    // The validators' messages arrive here as ValidationError and pass through unchanged.
    return what;
}

// A check of a production job's text (--lot, --product, --operator).
CLI::Validator JobText() {
    return CLI::Validator(
        [](std::string& value) {
            // No problem is an empty view, which becomes the empty string that CLI11 takes as
            // acceptance.
            const std::string_view problem = JobTextProblem(value);
            return problem.empty() ? std::string() : JobProblemText(problem);
        },
        "");
}

std::vector<int> EveryChannel() {
    // 0-based and ascending, as RunOptions::channels requires.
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
    // The last valid word wins, and a bad one changes nothing: with "--lang en --lang xx" the
    // parser's error is still worded in English.
    LanguageChoice choice = LanguageChoice::Auto;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::optional<LanguageChoice> given;
        // The bound keeps a trailing --lang without a value from reading past the arguments; the
        // parser reports that case.
        if (arg == "--lang" && i + 1 < argc) {
            given = ParseLanguageChoice(argv[i + 1]);
        } else if (arg.rfind("--lang=", 0) == 0) {
            // 7 is the length of "--lang=".
            given = ParseLanguageChoice(arg.substr(7));
        }
        if (given) {
            choice = *given;
        }
    }
    // Has to run before the parser is built, which copies the help texts of the selected language
    // into its options.
    SelectLanguage(ResolveLanguage(choice, DisplayLanguage()));
}

}  // namespace

RunCommandLine ParseRunCommandLine(int argc, const char* const* argv) {
    SelectLanguageOfCommandLine(argc, argv);
    const RunnerTexts& texts = Texts();
    RunCommandLine result;
    // CLI11 writes through this reference into the result, so after a failed parse the options may
    // be partly filled; a set exitCode means they are not for use.
    RunOptions& o = result.options;
    std::string channelsText;
    // Kept as plain seconds because 0 stands for no limit here, while burnLimit says that by being
    // empty. The conversion is at the end; 600 equals the default in RunOptions.
    double burnTimeoutS = 600;

    const bool chinese = SelectedLanguage() == Language::Chinese;
    CLI::App app{texts.description, "orvalen-run"};
    // Called from app.exit below, so CLI11's errors and those thrown by hand after the parse get
    // the same wording.
    app.failure_message([chinese](const CLI::App* failed, const CLI::Error& e) {
        return UsageErrorText(failed->get_name(), UsageMessage(e), chinese);
    });
    // The words CLI11 puts around the help texts, in the language of the rest.
    app.option_defaults()->group(texts.optionsGroup);
    // The first of each pair is the key under which CLI11's formatter looks a label up, so it
    // stays in English; the second is what the help shows.
    for (const auto& [label, text] :
         {std::pair{"Usage", texts.usageLabel}, std::pair{"OPTIONS", texts.optionsLabel},
          std::pair{"REQUIRED", texts.requiredLabel}, std::pair{"Needs", texts.needsLabel},
          std::pair{"Excludes", texts.excludesLabel}}) {
        app.get_formatter()->label(label, text);
    }
    app.set_help_flag("-h,--help", texts.helpHelp);
    app.set_version_flag("--version", "orvalen-run " ORVALEN_VERSION, texts.versionHelp);
    app.footer(texts.helpFooter);
    app.add_option("--port", o.port, texts.portHelp)->type_name("PORT");
    // The 1u makes the check work on an unsigned int. capture_default_str takes the value the
    // field holds at this moment, 115200, for the help.
    app.add_option("--baud", o.baud, texts.baudHelp)
        ->type_name("BAUD")
        ->check(WholeNumber(1u, 4000000u))
        ->capture_default_str();
    CLI::Option* channels =
        app.add_option("--channels", channelsText, texts.channelsHelp)
            ->type_name("LIST|failed")
            ->check(CLI::Validator(
                [](std::string& value) {
                    // The list is parsed here just to test it and again after the parse, which is
                    // why the later dereference of ParseChannelList's result needs no test of its
                    // own.
                    return value == kFailedChannelsWord || ParseChannelList(value)
                               ? std::string()
                               : Said(Texts().notChannelsOrFailed, value);
                },
                ""));
    app.add_option("--burn-timeout", burnTimeoutS, texts.burnTimeoutHelp)
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](std::string& value) {
                // "nan" passes any range check and "inf" means no limit: neither is a
                // number of seconds (0 is the way to ask for no limit).
                double seconds = 0;
                // Both ends count: 0 and 604800 pass, -1 and 604801 do not.
                return CLI::detail::lexical_cast(value, seconds) && std::isfinite(seconds) &&
                               seconds >= 0 && seconds <= kLongestBurnLimitS
                           ? std::string()
                           : Said(Texts().notSeconds, value,
                                  std::to_string(static_cast<long long>(kLongestBurnLimitS)));
            },
            ""))
        ->capture_default_str();
    CLI::Option* records =
        app.add_option("--records", o.recordsDir, texts.recordsHelp)->type_name("DIR");
    // CLI11 notes an exclusion on both options, so the order in which the two are given does not
    // matter.
    CLI::Option* noRecords =
        app.add_flag("--no-records", o.noRecords, texts.noRecordsHelp)->excludes(records);
    // The sockets are counted from the record and their replacements kept beside it.
    app.add_option("--socket-life", o.socketLife, texts.socketLifeHelp)
        ->type_name("N")
        ->check(WholeNumber(std::uint64_t{0}, kLongestSocketLife))
        ->excludes(noRecords)
        ->capture_default_str();
    std::string replacedText;
    app.add_option("--socket-replaced", replacedText, texts.socketReplacedHelp)
        ->type_name("LIST")
        ->excludes(noRecords)
        ->check(CLI::Validator(
            [](std::string& value) {
                // The word "failed" is not accepted here, unlike in --channels.
                return ParseChannelList(value) ? std::string() : Said(Texts().notChannels, value);
            },
            ""));
    app.add_option("--line-folder", o.lineFolder, texts.lineFolderHelp)
        ->type_name("FOLDER")
        ->excludes(noRecords);
    app.add_option("--station", o.station, texts.stationHelp)
        ->type_name("NAME")
        ->check(CLI::Validator(
            [](std::string& value) {
                // An empty station in RunOptions means the computer's name, so an explicitly empty
                // one is refused rather than quietly replaced.
                return value.find_first_of("\r\n") == std::string::npos && !value.empty()
                           ? std::string()
                           : std::string(Texts().stationOneLine);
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
    // A separate variable, so that the job's quantity stays unset unless the option was given.
    std::uint64_t quantityValue = 0;
    CLI::Option* quantity =
        app.add_option("--quantity", quantityValue, texts.quantityHelp)
            ->type_name("N")
            ->check(CLI::Validator(
                [](std::string& value) {
                    // 0 is refused; above 1 the limit is what 64 bits can hold.
                    std::uint64_t number = 0;
                    return ParseWhole(value, number) && number >= 1
                               ? std::string()
                               : "'" + value + "': " + JobProblemText(kQuantityProblem);
                },
                ""))
            ->needs(lot)
            ->excludes(noRecords);
    app.add_flag("--json", o.json, texts.jsonHelp);
    // Serves the check and the help's default; the language itself was selected before the parser
    // was built.
    std::string languageWord = "auto";
    app.add_option("--lang", languageWord, texts.langHelp)
        ->type_name("zh|en|auto")
        ->check(CLI::Validator(
            [](std::string& value) {
                return ParseLanguageChoice(value) ? std::string()
                                                  : Said(Texts().notLanguage, value);
            },
            ""))
        ->capture_default_str();
    CLI::Option* list = app.add_flag("--list-ports", o.listPorts, texts.listPortsHelp);

    // CLI11 writes into these streams, so nothing is printed here and the caller decides where the
    // texts go.
    std::ostringstream out;
    std::ostringstream err;
    try {
        app.parse(argc, argv);
        // The exception's text becomes "--list-ports excludes --port", which UsageMessage words
        // like any declared exclusion.
        if (o.listPorts && !o.port.empty()) {
            throw CLI::ExcludesError(list->get_name(), "--port");
        }
        // --port cannot be declared as required, because --list-ports does without it.
        if (!o.listPorts && o.port.empty()) {
            throw CLI::ValidationError("--port", texts.portMissing);
        }
        // needs(lot) is satisfied by the mere presence of --lot; this also refuses one whose text
        // is empty.
        if (quantity->count() > 0 && o.job.lot.empty()) {
            throw CLI::ValidationError("--quantity", texts.quantityNeedsLot);
        }
    } catch (const CLI::ParseError& e) {
        // --help and --version arrive as exceptions too, with code 0 and their text in out.
        // CLI11's various error codes all become kExitUsage.
        const int code = app.exit(e, out, err);
        result.exitCode = code == 0 ? 0 : kExitUsage;
        result.out = out.str();
        result.err = err.str();
        return result;
    }
    if (channelsText == kFailedChannelsWord) {
        // This conflict depends on the value of --channels and not on its presence, so it cannot
        // be declared with excludes.
        if (o.noRecords) {
            result.exitCode = kExitUsage;
            result.err = UsageErrorText(
                "orvalen-run", std::string("--channels failed: ") + texts.failedNeedsRecords,
                chinese);
            return result;
        }
        o.failedChannels = true;
    } else {
        // The validator has already accepted a text that is not empty, so the result holds a list.
        // No text means all channels.
        o.channels = channelsText.empty() ? EveryChannel() : *ParseChannelList(channelsText);
    }
    if (!replacedText.empty()) {
        o.socketsReplaced = *ParseChannelList(replacedText);
        // With "--socket-replaced 3" alone nothing is burned, yet channels still holds the full
        // default list: burn has to be consulted, not the list. Adding "--channels 3" records the
        // replacement and then burns.
        o.burn = channels->count() > 0;
    }
    if (quantity->count() > 0) {
        o.job.quantity = quantityValue;
    }
    if (burnTimeoutS > 0) {
        // Adding 0.5 before the cut rounds to the nearest millisecond: 2.0006 s gives 2001.1,
        // hence 2001 ms.
        o.burnLimit = std::chrono::milliseconds(static_cast<long long>(burnTimeoutS * 1000 + 0.5));
    } else {
        // Needed because the field starts at 600 seconds, not empty.
        o.burnLimit.reset();
    }
    return result;
}
