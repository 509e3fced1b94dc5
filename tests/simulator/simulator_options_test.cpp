// The command line: help, and rejected input with exit code 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/package.h"
#include "tests/simulator/sim_process.h"
#include "tools/simulator/options.h"

namespace {

// The help text has to arrive on standard output with status 0. The list is kept by hand, so an
// option added to the simulator is covered here once it is added below.
TEST(SimulatorOptions, HelpExitsZeroAndListsEveryOption) {
    const SimExit run = RunSimulatorToExit({"--help"});
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--link", "--device", "--baud", "--burn-ms", "--verdict", "--status-sequence", "--error",
          "--silent", "--wrong-reply", "--split", "--stray", "--reply-delay-ms", "--frame-gap-ms",
          "--faults", "--log", "--summary", "--summary-file", "--exit-after-ms"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(SimulatorOptions, BadInputExitsTwoWithAMessageNamingIt) {
    // Each row pairs a command line with a fragment its error message must contain: the rejected
    // value itself, or the form that was expected, such as CH=STATUS.
    const struct {
        std::vector<std::string> args;
        const char* mentioned;
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--burn-ms"}, "needs a value"},
        {{"--burn-ms", "abc"}, "abc"},
        {{"--burn-ms", "-5"}, "-5"},
        {{"--verdict", "25=1"}, "25"},
        {{"--verdict", "5"}, "CH=STATUS"},
        {{"--verdict", "5=256"}, "256"},
        {{"--error", "link:5=3"}, "link"},
        {{"--error", "burn:all=3"}, "burn"},
        {{"--silent", "status"}, "CMD:CH"},
        {{"--split", "0:10"}, "pieces"},
        {{"--stray", "0g"}, "0g"},
        {{"--stray", "123"}, "123"},
        {{"--faults", "1:101"}, "101"},
        {{"--device", "/dev/null", "--baud", "1000"}, "1000"},
        {{"stray-word"}, "stray-word"},
    };
    for (const auto& c : cases) {
        // Two arguments at most go into the name, so the baud row is reported as "--device
        // /dev/null".
        const std::string name = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        const SimExit run = RunSimulatorToExit(c.args);
        EXPECT_EQ(run.status, 2) << name;
        EXPECT_NE(run.err.find(c.mentioned), std::string::npos) << name << ": " << run.err;
        // The message belongs on standard error alone.
        EXPECT_TRUE(run.out.empty()) << name;
    }
}

TEST(SimulatorOptions, RulesAndChannelsParseToIndices) {
    // Both spellings are covered, "--error=RULE" in one argument and "--error RULE" in two, as are
    // options given more than once.
    const ParseResult parsed = ParseOptions(
        {"--error=status:5=6", "--silent", "check:all", "--error", "2:-=9", "--verdict", "all=3",
         "--verdict", "24=1", "--stray", "2=00 ff", "--faults", "42:10", "--summary"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    const Options& o = parsed.options;
    // Channels count from 1 on the command line and from 0 in the options, so "status:5" is stored
    // under index 4.
    EXPECT_EQ(o.errors.at({CMD_STATUS_QUERY, 4}), 6);
    // A "-" in place of the channel is stored under the same key as "all".
    EXPECT_EQ(o.errors.at({2, kAllChannels}), 9);
    EXPECT_EQ(o.silent.count({2, kAllChannels}), 1u);
    EXPECT_EQ(o.verdict[0], 3);
    // Rules apply in order: "all=3" fills the channels, then "24=1" replaces index 23, while index
    // 0 keeps its 3.
    EXPECT_EQ(o.verdict[23], 1);
    EXPECT_EQ(o.strayChannel, 1);
    EXPECT_EQ(o.stray, (std::vector<std::uint8_t>{0x00, 0xFF}));
    EXPECT_TRUE(o.faults);
    EXPECT_EQ(o.faultSeed, 42u);
    EXPECT_EQ(o.faultPercent, 10);
    EXPECT_TRUE(o.summaryToStderr);
}

}  // namespace
