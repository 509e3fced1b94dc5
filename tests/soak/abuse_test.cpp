// The operator abusing the window while it works against the controller: start-all
// pressed many times in a burst and while jobs run, channel buttons double-clicked,
// connect and disconnect pressed in the middle of a start-all run, and the window
// closed during a run. Nothing crashes, every wait ends, and every job that ended
// has its end line (counted against the controller's own counts where it has them).
#include <chrono>
#include <functional>
#include <mutex>

#include "process_figures.h"
#include "soak_fixture.h"

namespace {

using Abuse = SoakTest;

struct ControllerCounts {
    long long linkChecks;
    long long verdicts;
};

ControllerCounts Since(const std::map<std::string, long long>& now,
                       const std::map<std::string, long long>& before) {
    return {CounterOf(now, "requests.link") - CounterOf(before, "requests.link"),
            CounterOf(now, "verdicts") - CounterOf(before, "verdicts")};
}

}  // namespace

TEST_F(Abuse, StartAllPressedManyTimesQuickly) {
    ASSERT_TRUE(controller.Restart("plain"));
    ConnectToController();
    const auto countersBefore = controller.Counters();
    const int threadsBefore = CountThreadsOfThisProcess();
    constexpr int kPresses = 12;

    // A burst: six presses before any worker is served, then six while the jobs of the
    // earlier ones run.
    for (int press = 0; press < kPresses / 2; ++press) {
        Click(dialog->startAllButton);
    }
    for (int press = 0; press < kPresses / 2; ++press) {
        Click(dialog->startAllButton);
        PumpUntil([] { return false; }, std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(WaitUntilIdle(std::chrono::minutes(3))) << "the jobs did not end: a hang";
    const ControllerCounts controllerSaw = Since(controller.Counters(), countersBefore);

    const TallyCounts& counts = tally->Counts();
    ExpectEveryJobEndedWithItsLine(counts);
    EXPECT_GE(counts.Jobs(), 2 * kChannelCount);
    for (int i = 0; i < kChannelCount; ++i) {
        const long jobs = counts.channels[static_cast<std::size_t>(i)].pictures[CHANNEL_UNKNOWN];
        EXPECT_GE(jobs, 1) << "channel " << ChannelNumber(i) << " was never served";
        // A press sets each flag once: a channel runs at most once a press.
        EXPECT_LE(jobs, kPresses) << "channel " << ChannelNumber(i) << " ran without its flag";
    }
    {
        std::lock_guard<SlimLock> hold(dialog->channelPendingLock);
        for (int i = 0; i < kChannelCount; ++i) {
            EXPECT_EQ(dialog->channelPending[static_cast<std::size_t>(i)], 0)
                << "channel " << ChannelNumber(i) << " left pending";
        }
    }
    EXPECT_EQ(controllerSaw.linkChecks, counts.Jobs()) << "each job asks for the link once";
    EXPECT_EQ(controllerSaw.verdicts, counts.VerdictLines()) << "a verdict without its line";
    EXPECT_EQ(counts.VerdictLines(), counts.Jobs()) << "only verdicts end these jobs";
    EXPECT_TRUE(WaitForThreads(threadsBefore)) << "workers left behind";
    std::printf(
        "figures: abuse start-all %d presses jobs=%ld verdict_lines=%ld "
        "controller_verdicts=%lld link_checks=%lld\n",
        kPresses, counts.Jobs(), counts.VerdictLines(), controllerSaw.verdicts,
        controllerSaw.linkChecks);
}

// Two BN_CLICKED of one button reach the handler before the first job has disabled
// it: the channel runs once or twice, and each run has its line.
TEST_F(Abuse, DoubleClickedChannelButtons) {
    ASSERT_TRUE(controller.Restart("plain"));
    ConnectToController();
    const auto countersBefore = controller.Counters();
    constexpr int kRepeats = 3;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        for (int i = 0; i < kChannelCount; ++i) {
            const CMFCButton& button = dialog->channelButtons[static_cast<std::size_t>(i)];
            Click(button);
            // The worker disables the button through this thread, which has not served
            // it yet: the second click reaches the handler too.
            ASSERT_TRUE(button.IsWindowEnabled());
            Click(button);
        }
        ASSERT_TRUE(WaitUntilIdle()) << "the jobs did not end: a hang";
    }
    const ControllerCounts controllerSaw = Since(controller.Counters(), countersBefore);

    const TallyCounts& counts = tally->Counts();
    ExpectEveryJobEndedWithItsLine(counts);
    for (int i = 0; i < kChannelCount; ++i) {
        const long jobs = counts.channels[static_cast<std::size_t>(i)].pictures[CHANNEL_UNKNOWN];
        EXPECT_GE(jobs, kRepeats) << "channel " << ChannelNumber(i);
        EXPECT_LE(jobs, 2 * kRepeats) << "channel " << ChannelNumber(i);
    }
    EXPECT_EQ(controllerSaw.linkChecks, counts.Jobs());
    EXPECT_EQ(controllerSaw.verdicts, counts.VerdictLines());
    EXPECT_EQ(counts.VerdictLines(), counts.Jobs());
    std::printf(
        "figures: abuse double clicks %d x 24 jobs=%ld verdict_lines=%ld "
        "controller_verdicts=%lld\n",
        kRepeats, counts.Jobs(), counts.VerdictLines(), controllerSaw.verdicts);
}

// Disconnect and connect again while start-all's jobs exchange: the jobs caught by
// the disconnect end with their lines, the panel is never refused, and afterwards a
// run burns every channel.
TEST_F(Abuse, ConnectAndDisconnectDuringStartAll) {
    ASSERT_TRUE(controller.Restart("slow"));  // the jobs poll when the disconnect comes
    ConnectToController();
    const auto countersBefore = controller.Counters();
    constexpr int kCycles = 8;
    int disconnectsDuringRuns = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE(::testing::Message() << "cycle " << cycle);
        const long linesBefore = tally->Counts().lines;
        Click(dialog->startAllButton);
        // The disconnect lands at a different point of the run each time. One pump step
        // may serve a whole run's sent messages, so the run may be over by then.
        ASSERT_TRUE(PumpStepsUntil([&] { return tally->Counts().lines >= linesBefore + 3 * cycle; },
                                   std::chrono::seconds(30)))
            << "the run never wrote the lines the disconnect should follow";
        disconnectsDuringRuns += dialog->Workers().Running() > 0;
        ClickConnect();
        ASSERT_EQ(ConnectCaption(), L"连接");
        ASSERT_FALSE(dialog->serialPort.isOpen());
        PumpUntil([] { return false; }, std::chrono::milliseconds(10 * cycle));
        ClickConnect();
        ASSERT_EQ(ConnectCaption(), L"断开");
    }
    ASSERT_TRUE(WaitUntilIdle()) << "the jobs did not end: a hang";
    EXPECT_GT(disconnectsDuringRuns, 0) << "no disconnect came while jobs ran";
    const ControllerCounts controllerSaw = Since(controller.Counters(), countersBefore);
    const TallyCounts counts = tally->Counts();
    ExpectEveryJobEndedWithItsLine(counts);
    EXPECT_EQ(counts.Jobs(), kCycles * kChannelCount);
    EXPECT_EQ(counts.otherLines.at(L"断开"), kCycles);
    EXPECT_EQ(counts.otherLines.at(L"连接"), kCycles + 1);
    // A disconnect may cut short the one exchange in flight, whose reply may have
    // been a verdict: that job then ends as interrupted.
    EXPECT_GE(controllerSaw.verdicts, counts.VerdictLines());
    EXPECT_LE(controllerSaw.verdicts, counts.VerdictLines() + kCycles);

    const TallyCounts before = tally->Counts();
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitUntilIdle());
    const TallyCounts after = tally->Counts().Since(before);
    EXPECT_EQ(after.Succeeded(), kChannelCount - 1) << "channel 7's verdict is 2";
    EXPECT_EQ(after.channels[6].failed, 1);
    std::printf(
        "figures: abuse %d disconnects during start-all (%d while jobs ran) jobs=%ld "
        "verdict_lines=%ld controller_verdicts=%lld not_connected=%ld\n",
        kCycles, disconnectsDuringRuns, counts.Jobs(), counts.VerdictLines(),
        controllerSaw.verdicts, counts.notConnected);
    for (const auto& [reason, count] : counts.reasons) {
        std::printf("figures: abuse disconnects reason x%ld: %s\n", count, Utf8(reason).c_str());
    }
    for (const auto& [line, count] : counts.otherLines) {
        std::printf("figures: abuse disconnects other x%ld: %s\n", count, Utf8(line).c_str());
    }
}

// The close box in the middle of a run, at a different point each time: the window
// goes, every worker has left, every job that ended has its line, and every verdict
// the controller gave has its line, but for the one exchange in flight that the
// close may cut short.
TEST_F(Abuse, WindowClosedDuringARun) {
    // Up to the first verdict the controller answers every status query "burning", so
    // the close lands among running jobs however long it takes to be answered on a busy
    // machine; for the close after the first verdict its burns take 300 ms (with
    // shorter ones the workers' stream of synchronous messages holds the posted close
    // back until the run is nearly over).
    const auto burning = [](const TallyCounts& counts) {
        long pictures = 0;
        for (const ChannelLineTally& channel : counts.channels) {
            pictures += channel.pictures[CHANNEL_BUSY];
        }
        return pictures;
    };
    struct ClosePoint {
        const char* name;
        const char* scenario;  // of with-controller
        std::function<bool(const TallyCounts&)> reached;
    };
    const ClosePoint points[] = {
        {"at once", "forever", [](const TallyCounts&) { return true; }},
        {"first channel burning", "forever", [&](const TallyCounts& c) { return burning(c) >= 1; }},
        {"every channel burning", "forever",
         [&](const TallyCounts& c) { return burning(c) >= kChannelCount; }},
        {"first verdict", "slow", [](const TallyCounts& c) { return c.EndLines() >= 1; }},
    };
    long totalJobs = 0;
    long totalStopped = 0;
    long totalVerdictLines = 0;
    long totalVerdicts = 0;
    for (const ClosePoint& point : points) {
        SCOPED_TRACE(::testing::Message() << "closing " << point.name);
        ASSERT_TRUE(controller.Restart(point.scenario));
        OpenWindow();
        ConnectToController();
        const auto countersBefore = controller.Counters();
        Click(dialog->startAllButton);
        Click(dialog->startAllButton);
        ASSERT_TRUE(PumpStepsUntil([&] { return point.reached(tally->Counts()); },
                                   std::chrono::seconds(60)));

        HWND window = dialog->GetSafeHwnd();
        // The close box: WM_SYSCOMMAND SC_CLOSE, then WM_CLOSE; the question is
        // answered Yes when jobs still run.
        MessageBoxAnswerer yes(IDYES);
        ::SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        ASSERT_TRUE(PumpUntil([&] { return !::IsWindow(window); }, std::chrono::seconds(30)))
            << "the window did not close";
        EXPECT_EQ(dialog->Workers().Running(), 0);
        const ControllerCounts controllerSaw = Since(controller.Counters(), countersBefore);

        const TallyCounts& counts = tally->Counts();
        ExpectEveryEndedJobHasItsLine(counts);
        EXPECT_EQ(counts.EndLines(), counts.VerdictLines() + counts.Interrupted())
            << "only verdicts and the close end these jobs";
        EXPECT_GE(controllerSaw.verdicts, counts.VerdictLines());
        EXPECT_LE(controllerSaw.verdicts, counts.VerdictLines() + 1) << "verdicts without lines";
        EXPECT_LE(controllerSaw.linkChecks, counts.Jobs());
        totalJobs += counts.Jobs();
        totalStopped += counts.Interrupted();
        totalVerdictLines += counts.VerdictLines();
        totalVerdicts += controllerSaw.verdicts;
    }
    EXPECT_GT(totalStopped, 0) << "no close came while jobs ran";
    std::printf(
        "figures: abuse 4 closes during runs jobs_started=%ld stopped_by_close=%ld "
        "verdict_lines=%ld controller_verdicts=%ld\n",
        totalJobs, totalStopped, totalVerdictLines, totalVerdicts);
}
