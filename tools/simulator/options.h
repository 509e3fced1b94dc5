// Command-line options of the simulator and their parser.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

constexpr int kChannelCount = 24;
// Rule key channel meaning "every channel" (and the link check, which names none).
constexpr int kAllChannels = -1;

// A command code and a 0-based channel index (or kAllChannels).
using RuleKey = std::pair<int, int>;

struct Options {
    std::string device;  // empty: create a pseudo-terminal pair
    std::string link;    // symlink to the console's side, empty for none
    int burnMs = 300;
    std::array<std::uint8_t, kChannelCount> verdict;  // status after a burn, per index
    std::array<std::vector<std::uint8_t>, kChannelCount> statusSequence;
    std::map<RuleKey, std::uint8_t> errors;  // request -> ResultCode to answer
    std::set<RuleKey> silent;                // requests never answered
    std::set<RuleKey> wrongReply;            // requests answered with another valid command
    int splitPieces = 1;
    int splitGapMs = 0;
    std::vector<std::uint8_t> stray;
    int strayChannel = kAllChannels;
    int baud = 0;  // 0: no pacing
    int replyDelayMs = 0;
    int frameGapMs = 100;
    std::string logPath;
    bool summaryToStderr = false;
    std::string summaryPath;
    int exitAfterMs = 0;  // 0: run until signalled
    bool faults = false;
    std::uint32_t faultSeed = 0;
    int faultPercent = 0;

    Options() { verdict.fill(1); }
};

struct ParseResult {
    Options options;
    bool help = false;     // -h, --help: print UsageText
    bool version = false;  // --version: print VersionText
    std::string error;     // non-empty: the command line was rejected
};

ParseResult ParseOptions(const std::vector<std::string>& args);

const char* UsageText();
// "orvalen-sim 1.0.0.1"
const char* VersionText();
