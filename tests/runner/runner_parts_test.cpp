// The runner's --channels parser and its interrupt watch, in-process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "channels/channel_list.h"
#include "runner/interrupt_requests.h"
#include "runner/interrupt_watch.h"
#include "tests/support/poll_until.h"

namespace {

TEST(ChannelList, ParsesNumbersRangesAndListsToIndices) {
    std::vector<int> all;
    for (int i = 0; i < 24; ++i) {
        all.push_back(i);
    }
    const struct {
        const char* text;
        std::optional<std::vector<int>> indices;
    } cases[] = {
        {"1", std::vector<int>{0}},
        {"24", std::vector<int>{23}},
        {"1-24", all},
        {"1,3,7-9", std::vector<int>{0, 2, 6, 7, 8}},
        {"9-7", std::nullopt},
        {"3,1,3,2-3", std::vector<int>{0, 1, 2}},
        {"5-5", std::vector<int>{4}},
        {"0", std::nullopt},
        {"25", std::nullopt},
        {"1-25", std::nullopt},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {",1", std::nullopt},
        {"1,,2", std::nullopt},
        {"-3", std::nullopt},
        {"3-", std::nullopt},
        {"1-2-3", std::nullopt},
        {"a", std::nullopt},
        {" 1", std::nullopt},
        {"+1", std::nullopt},
        {"01", std::vector<int>{0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseChannelList(c.text), c.indices) << "'" << c.text << "'";
    }
}

// Sequences of requests, each with its time after the first and whether the first had
// been reported by then: repeats and anything within a second are the same request; only
// an interrupt or termination past both is a deliberate second.
TEST(InterruptRequests, ClassifiedByKindTimeAndReport) {
    using Kind = InterruptKind;
    using Verdict = InterruptRequests::Verdict;
    struct Step {
        Kind kind;
        int afterMs;
        bool reportedBefore;
        Verdict verdict;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a terminal closed: two hang-ups at once",
         {{Kind::HangUp, 0, false, Verdict::First}, {Kind::HangUp, 0, false, Verdict::Same}}},
        {"hang-ups never exit at once",
         {{Kind::HangUp, 0, false, Verdict::First}, {Kind::HangUp, 5000, true, Verdict::Same}}},
        {"an interrupt after a hang-up, reported, later",
         {{Kind::HangUp, 0, false, Verdict::First},
          {Kind::Interrupt, 1500, true, Verdict::ExitAtOnce}}},
        {"Ctrl-C twice before the report",
         {{Kind::Interrupt, 0, false, Verdict::First},
          {Kind::Interrupt, 3000, false, Verdict::Same}}},
        {"Ctrl-C twice within a second of the first",
         {{Kind::Interrupt, 0, false, Verdict::First},
          {Kind::Interrupt, 999, true, Verdict::Same}}},
        {"a deliberate second Ctrl-C",
         {{Kind::Interrupt, 0, false, Verdict::First},
          {Kind::Interrupt, 1000, true, Verdict::ExitAtOnce}}},
        {"a supervisor's termination, repeated at once, then deliberate",
         {{Kind::Terminate, 0, false, Verdict::First},
          {Kind::Terminate, 10, false, Verdict::Same},
          {Kind::Terminate, 2000, true, Verdict::ExitAtOnce}}},
        {"a session's end is never a second interrupt",
         {{Kind::Interrupt, 0, false, Verdict::First},
          {Kind::SessionEnd, 4000, true, Verdict::Same}}},
    };
    const auto start = InterruptRequests::Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InterruptRequests requests;
        EXPECT_FALSE(requests.Any());
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.reportedBefore) {
                requests.Reported();
            }
            EXPECT_EQ(requests.Take(step.kind, start + std::chrono::milliseconds(step.afterMs)),
                      step.verdict)
                << "step " << i;
            EXPECT_TRUE(requests.Any());
        }
    }
}

// An interrupt that comes after the watch has ended (the run has reported its end)
// must not kill the process with the signal's default action: it is held, and the
// process leaves with its own exit code. Run in a child of its own, where no other
// thread could take the signal.
TEST(InterruptWatchDeathTest, InterruptAfterTheWatchEndedIsHeld) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto child = [] {
        std::atomic<int> firsts{0};
        {
            InterruptWatch watch([&firsts] { ++firsts; }, nullptr, "second\n");
            ::kill(::getpid(), SIGTERM);
            if (!PollUntil(std::chrono::seconds(10), [&watch] { return watch.Interrupted(); })) {
                ::_exit(3);
            }
        }
        ::kill(::getpid(), SIGINT);
        ::kill(::getpid(), SIGTERM);
        sigset_t pending;
        sigpending(&pending);
        const bool held = sigismember(&pending, SIGINT) == 1 && sigismember(&pending, SIGTERM) == 1;
        ::_exit(firsts == 1 && held ? 7 : 4);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(7), "");
}

}  // namespace
