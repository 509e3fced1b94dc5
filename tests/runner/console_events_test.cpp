// The runner's console control handler under Wine, with the events Windows sends when
// the console window closes, the user logs off or the system shuts down (which Wine
// cannot raise): each stops the run, and the handler returns only once the run has
// ended (its records written, its end printed), since Windows ends the process as
// soon as it returns. Ctrl-C still returns at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "runner/interrupt_watch.h"
#include "runner/interrupt_watch_win32.h"
#include "tests/support/poll_until.h"

namespace {

using namespace std::chrono_literals;

TEST(ConsoleEvents, SessionEndEventsStopTheRunAndWaitForItsEnd) {
    const struct {
        DWORD event;
        const char* name;
        bool waits;
    } cases[] = {
        {CTRL_CLOSE_EVENT, "console closing", true},
        {CTRL_LOGOFF_EVENT, "logoff", true},
        {CTRL_SHUTDOWN_EVENT, "shutdown", true},
        {CTRL_C_EVENT, "Ctrl-C", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> stopAsked{false};
        std::atomic<bool> runEnded{false};
        std::atomic<int> returnedAfterEnd{-1};
        std::atomic<BOOL> handled{FALSE};
        auto watch =
            std::make_unique<InterruptWatch>([&] { stopAsked = true; }, nullptr, "again\n");
        std::thread system([&] {
            handled = OnConsoleControl(c.event);
            returnedAfterEnd = runEnded ? 1 : 0;
        });
        ASSERT_TRUE(PollUntil(10s, [&] { return stopAsked.load(); }));
        EXPECT_TRUE(watch->Interrupted());
        if (!c.waits) {
            EXPECT_TRUE(PollUntil(10s, [&] { return returnedAfterEnd >= 0; }));
        }
        // The run stops its jobs, writes its records and its end, and ends the watch.
        runEnded = true;
        watch.reset();
        system.join();
        EXPECT_EQ(handled, TRUE);
        EXPECT_EQ(returnedAfterEnd, c.waits ? 1 : 0);
    }
}

// Ctrl-C twice before the first was reported is one request (no exit at once, the rows
// not flushed in a hurry); a console closing after it sets the time by which the run must
// have ended, within Windows' 5 s.
TEST(ConsoleEvents, RepeatsAreOneRequestAndASessionEndSetsTheEndsTime) {
    std::atomic<int> firsts{0};
    std::atomic<int> flushes{0};
    auto watch = std::make_unique<InterruptWatch>([&] { ++firsts; }, [&] { ++flushes; }, "again\n");
    EXPECT_FALSE(watch->EndBy().has_value());
    EXPECT_EQ(OnConsoleControl(CTRL_C_EVENT), TRUE);
    EXPECT_EQ(OnConsoleControl(CTRL_C_EVENT), TRUE);
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(flushes, 0);
    EXPECT_FALSE(watch->EndBy().has_value()) << "Ctrl-C leaves the time to the run";

    const auto closed = std::chrono::steady_clock::now();
    std::thread system([] { OnConsoleControl(CTRL_CLOSE_EVENT); });
    ASSERT_TRUE(PollUntil(10s, [&] { return watch->EndBy().has_value(); }));
    const auto seen = std::chrono::steady_clock::now();
    // Set by the handler between closed and seen, however long it took to run.
    const auto endBy = *watch->EndBy();
    EXPECT_GT(endBy, closed + 3s);
    EXPECT_LT(endBy, seen + 5s);
    EXPECT_EQ(firsts, 1) << "the close is the same request";
    watch.reset();
    system.join();
    EXPECT_EQ(flushes, 0);
}

}  // namespace
