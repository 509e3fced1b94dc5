/*
 * Turns the argument list into an Options value or a one-line error. CLI11 finds the options and
 * hands each value as text to ApplyOption, which uses the small parsers above it to check the text
 * and store the result. Those parsers report bad input by throwing BadOption; ParseOptions adds
 * the option's name and turns the exception into ParseResult::error. Values are applied in
 * command-line order, while a check that involves two options waits until parsing has finished.
 * The usage and version texts are kept here too.
 */
#include "tools/simulator/options.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "protocol/package.h"
#include "tools/simulator/device.h"

namespace {

// A rejected option value; the message names the option and the value.
struct BadOption : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Accepts decimal text only when all of it is used and the value lies in low..high, both ends
// included. Empty text, "12x", " 5", "+5" and numbers too large for long are rejected. Callers
// rely on the range for their narrowing casts, such as 0..255 before a cast to uint8_t.
long ParseInt(const std::string& text, long low, long high, const std::string& what) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
        throw BadOption(what + " must be a number from " + std::to_string(low) + " to " +
                        std::to_string(high) + ", got '" + text + "'");
    }
    return value;
}

// "1".."24" -> index 0..23; "all" (and "-" where allowed) -> kAllChannels.
int ParseChannel(const std::string& text, bool dashAllowed) {
    if (text == "all" || (dashAllowed && text == "-")) {
        return kAllChannels;
    }
    // The user counts from 1 and the code from 0: "5" becomes index 4, while "0" and "25" are
    // refused. The result can therefore index the per-channel arrays directly.
    return static_cast<int>(ParseInt(text, 1, kChannelCount, "channel")) - 1;
}

int ParseCommand(const std::string& text) {
    if (text == "link") {
        return CMD_LINK_CHECK;
    }
    if (text == "check") {
        return CMD_CHANNEL_CHECK;
    }
    if (text == "start") {
        return CMD_CHANNEL_START;
    }
    if (text == "status") {
        return CMD_STATUS_QUERY;
    }
    // A leading digit selects the numeric form, so "9" gives command 9 even though it has no name
    // here. "-1" does not start with a digit and is reported as an unknown command.
    if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
        return static_cast<int>(ParseInt(text, 0, 255, "command code"));
    }
    throw BadOption("unknown command '" + text + "' (use link, check, start, status or a code)");
}

// Cuts at the first separator and drops it; either half may be empty, and a later separator stays
// in the second half. The form argument only serves the error message.
std::pair<std::string, std::string> SplitAt(const std::string& text, char separator,
                                            const std::string& form) {
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) {
        throw BadOption("expected " + form + ", got '" + text + "'");
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

// CMD:CH; the link check carries no channel, so it takes "all" or "-" only.
RuleKey ParseRule(const std::string& text, const std::string& form) {
    auto [commandText, channelText] = SplitAt(text, ':', form);
    const int command = ParseCommand(commandText);
    const int channel = ParseChannel(channelText, true);
    // The test is on the command code, so writing the link check as a number is held to the same
    // rule. For other commands "-" simply means the same as "all".
    if (command == CMD_LINK_CHECK && channel != kAllChannels) {
        throw BadOption("the link check names no channel: use link:all or link:-");
    }
    return {command, channel};
}

// Separators are dropped before the digits are paired, so "41 54:01" becomes 415401 and then three
// bytes. They do not mark byte borders: "4 1" is still the one byte 41.
std::vector<std::uint8_t> ParseHex(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ':') {
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw BadOption("'" + text + "' is not a hex byte string");
        }
        digits.push_back(c);
    }
    // At least one byte is required, and an odd digit count is refused because the last byte would
    // lack half its digits.
    if (digits.empty() || digits.size() % 2 != 0) {
        throw BadOption("'" + text + "' is not a whole number of hex bytes");
    }
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Calls apply with one index, or with each index from 0 to 23 for kAllChannels, which must not
// itself be used as an array index.
template <typename Apply>
void ForChannels(int channel, Apply apply) {
    if (channel == kAllChannels) {
        for (int i = 0; i < kChannelCount; ++i) {
            apply(i);
        }
    } else {
        apply(channel);
    }
}

// Stores one option's value. Plain fields and per-channel entries are overwritten by a later
// option, while the silent and wrong-reply rules add up. Each name in kOptionsWithValue needs a
// branch here, or its use ends in the "unknown option" error.
void ApplyOption(Options& o, const std::string& name, const std::string& value) {
    if (name == "device") {
        o.device = value;
    } else if (name == "link") {
        o.link = value;
    } else if (name == "burn-ms") {
        o.burnMs = static_cast<int>(ParseInt(value, 0, 3600000, "--burn-ms"));
    } else if (name == "verdict") {
        auto [channelText, statusText] = SplitAt(value, '=', "CH=STATUS");
        const auto status = static_cast<std::uint8_t>(ParseInt(statusText, 0, 255, "status"));
        ForChannels(ParseChannel(channelText, false), [&](int i) { o.verdict[i] = status; });
    } else if (name == "status-sequence") {
        auto [channelText, listText] = SplitAt(value, '=', "CH=S1,S2,...");
        std::vector<std::uint8_t> sequence;
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = listText.find(',', from);
            // Without a further comma, comma - from is still a huge count, and substr stops at the
            // end of the text. An empty item, as in "5=1,,2" or "5=", fails in ParseInt, so a
            // stored sequence has at least one value.
            sequence.push_back(static_cast<std::uint8_t>(
                ParseInt(listText.substr(from, comma - from), 0, 255, "status")));
            if (comma == std::string::npos) {
                break;
            }
            from = comma + 1;
        }
        ForChannels(ParseChannel(channelText, false),
                    [&](int i) { o.statusSequence[i] = sequence; });
    } else if (name == "error") {
        auto [ruleText, codeText] = SplitAt(value, '=', "CMD:CH=CODE");
        // The value is cut at '=' first and the rule at ':' afterwards: "check:5=6" gives the key
        // of the check command and index 4, with code 6. Repeating a rule replaces its code.
        o.errors[ParseRule(ruleText, "CMD:CH=CODE")] =
            static_cast<std::uint8_t>(ParseInt(codeText, 0, 255, "result code"));
    } else if (name == "silent") {
        o.silent.insert(ParseRule(value, "CMD:CH"));
    } else if (name == "wrong-reply") {
        o.wrongReply.insert(ParseRule(value, "CMD:CH"));
    } else if (name == "split") {
        auto [piecesText, gapText] = SplitAt(value, ':', "N:GAPMS");
        // The minimum is 1 because SplitEvenly makes an empty plan from 0 pieces, and Session
        // treats an empty plan as no reply.
        o.splitPieces = static_cast<int>(ParseInt(piecesText, 1, 64, "--split pieces"));
        o.splitGapMs = static_cast<int>(ParseInt(gapText, 0, 60000, "--split gap"));
    } else if (name == "stray") {
        const std::size_t at = value.find('=');
        // Reset first, so that a later --stray without a channel also undoes the channel of an
        // earlier one.
        o.strayChannel = kAllChannels;
        if (at != std::string::npos) {
            o.strayChannel = ParseChannel(value.substr(0, at), false);
        }
        o.stray = ParseHex(at == std::string::npos ? value : value.substr(at + 1));
    } else if (name == "baud") {
        o.baud = static_cast<int>(ParseInt(value, 50, 4000000, "--baud"));
    } else if (name == "reply-delay-ms") {
        o.replyDelayMs = static_cast<int>(ParseInt(value, 0, 60000, "--reply-delay-ms"));
    } else if (name == "frame-gap-ms") {
        o.frameGapMs = static_cast<int>(ParseInt(value, 1, 60000, "--frame-gap-ms"));
    } else if (name == "log") {
        o.logPath = value;
    } else if (name == "summary-file") {
        o.summaryPath = value;
    } else if (name == "exit-after-ms") {
        // Zero is refused here because in Options it stands for running without a time limit.
        o.exitAfterMs = static_cast<int>(ParseInt(value, 1, 86400000, "--exit-after-ms"));
    } else if (name == "faults") {
        auto [seedText, percentText] = SplitAt(value, ':', "SEED:PERCENT");
        // A separate flag is needed since 0 is a valid seed and a valid percentage.
        o.faults = true;
        o.faultSeed = static_cast<std::uint32_t>(ParseInt(seedText, 0, 4294967295L, "fault seed"));
        o.faultPercent = static_cast<int>(ParseInt(percentText, 0, 100, "fault percent"));
    } else {
        throw BadOption("unknown option '--" + name + "'");
    }
}

// Options that take a value; each is applied as it is parsed, so that later ones
// override earlier ones (--verdict all=3 --verdict 24=1) in the order given.
constexpr const char* kOptionsWithValue[] = {
    "device", "link",         "burn-ms",       "verdict", "status-sequence", "error",
    "silent", "split",        "stray",         "baud",    "reply-delay-ms",  "frame-gap-ms",
    "log",    "summary-file", "exit-after-ms", "faults",  "wrong-reply"};

}  // namespace

// Does not throw for a rejected command line: the handlers below put the message in result.error.
// The options applied before the error stay set, so callers must test error before they use them.
ParseResult ParseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    CLI::App app{"orvalen-sim", "orvalen-sim"};
    app.set_help_flag();  // -h and --help are ours: they print UsageText
    app.add_flag("-h,--help", result.help);
    app.add_flag("--version", result.version);
    app.add_flag("--summary", result.options.summaryToStderr);
    for (const char* option : kOptionsWithValue) {
        // The lambda outlives this loop pass, so it keeps its own copy of the name; result is
        // captured by reference and lives until parsing is over.
        const std::string name = option;
        app.add_option_function<std::string>(
               "--" + name,
               [&result, name](const std::string& value) {
                   try {
                       ApplyOption(result.options, name, value);
                   } catch (const BadOption& e) {
                       // Puts the option and its value in front, as in "--burn-ms x: --burn-ms
                       // must be a number from 0 to 3600000, got 'x'".
                       throw BadOption("--" + name + " " + value + ": " + e.what());
                   }
               })
            ->trigger_on_parse();
    }
    // CLI11 parses a reversed vector of the arguments.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
        if (result.help || result.version) {
            return result;
        }
        const Options& o = result.options;
        // Checked after parsing because --device and --baud may come in either order. A baud of 0
        // means the option was not given; with a pseudo-terminal the rate only paces the output
        // and may be non-standard.
        if (!o.device.empty() && o.baud != 0 && !IsStandardBaud(o.baud)) {
            throw BadOption("--baud " + std::to_string(o.baud) +
                            " is not a standard rate, which --device needs");
        }
    } catch (const BadOption& e) {
        result.error = e.what();
    } catch (const CLI::ArgumentMismatch& e) {
        // "--burn-ms: 1 required TEXT missing": keep the option's name, say it plainly.
        const std::string text = e.what();
        // The example above becomes "--burn-ms needs a value". This handler must stay ahead of the
        // one for ParseError, its base class, which would otherwise catch the exception first.
        result.error = text.substr(0, text.find(':')) + " needs a value";
    } catch (const CLI::ParseError& e) {
        result.error = e.what();
    }
    // If help or version was already set when parsing failed, the error is dropped and the request
    // is still served.
    if (result.help || result.version) {
        result.error.clear();
    }
    return result;
}

// The defaults quoted in the text (300, 1 and 100) repeat the initial values in Options, and the
// exit codes repeat those in main; change them together.
const char* UsageText() {
    return R"(Usage: orvalen-sim [OPTION]...
Plays the station's controller board on a serial line: answers the console's
request frames, runs the burns of 24 channels on its own clock, and can
misbehave on purpose. Channels are numbered 1 to 24 (index + 1 on the wire).

Device
  (default)              create a pseudo-terminal pair; the console's side (the
                         slave) is printed as the first line on stdout
  --link PATH            also make a symlink PATH to that side (an existing
                         symlink is replaced; removed at exit)
  --device PATH          use this serial device instead of a pseudo-terminal
  --baud N               pace sent bytes at N baud (10 bits a byte); with
                         --device also sets the line speed

Behaviour
  --burn-ms N            length of a burn after CMD_CHANNEL_START (default 300)
  --verdict CH=STATUS    status reported after the burn of channel CH (1-24 or
                         all; default 1 = success, other non-zero = failure)
  --status-sequence CH=S1,S2,...
                         answer channel CH's status queries with this sequence
                         (last value repeated; restarts at each start)
  --error CMD:CH=CODE    answer CMD for channel CH with CMD_ERROR carrying CODE;
                         CMD is link, check, start, status or a command code;
                         CH is 1-24 or all (link takes all or -)
  --silent CMD:CH        never answer CMD for channel CH
  --wrong-reply CMD:CH   answer CMD for channel CH with a valid frame of the
                         wrong command (a status reply for an acknowledgement,
                         an acknowledgement for a status reply)
  --split N:GAPMS        send every reply in N pieces, GAPMS apart
  --stray [CH=]HEX       send these bytes (e.g. 00ff) before every reply, or
                         before the replies concerning channel CH only
  --reply-delay-ms N     wait N ms before each reply
  --frame-gap-ms N       silence that ends an incomplete frame (default 100);
                         such a frame is answered with CMD_ERROR
  --faults SEED:PERCENT  inject a random fault into PERCENT % of the replies,
                         reproducibly for SEED: garbage, drop, split-short
                         (900 ms gap), split-long (1100 ms gap), error (random
                         code 0-15), wrong-command

Fixed answers
  link/check/start -> CMD_ACK 00; status -> CMD_STATUS_REPLY (index, status):
  0 while burning, the verdict after, 2 for a channel never started.
  Channel index above 23 -> CMD_ERROR 15. Bad frame -> CMD_ERROR 1/2/3/5 as
  the parser finds it, 4 for a bad tailer; commands 5, 254, 255 -> CMD_ERROR 5.

Records
  --log FILE             one line per frame received or sent (- for stderr)
  --summary              print the summary on stderr at exit
  --summary-file PATH    write the summary as key=value lines at exit (and on
                         SIGUSR1)
  --exit-after-ms N      exit after N ms (default: run until SIGINT/SIGTERM)
  -h, --help             show this text and exit
  --version              show the version and exit

Exit codes: 0 ended by a signal or --exit-after-ms (or help, version); 1 the device
could not be made or opened, or failed while running (stderr says why); 2 usage error.
)";
}

// ORVALEN_VERSION must be a string literal: the compiler joins the three parts, so the returned
// pointer stays valid for the whole run.
const char* VersionText() {
    return "orvalen-sim " ORVALEN_VERSION "\n";
}
