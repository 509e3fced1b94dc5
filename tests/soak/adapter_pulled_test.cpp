// The adapter pulled while the window runs: the controller behind COM24 is killed
// (SIGKILL) while 24 jobs poll it. Every job ends with its lines, the reason being the
// serial port's failure or the silence, nothing hangs, and a start-all while the
// device is gone fails every channel at its first step. When the device is back on
// the same port, a disconnect and a connect through the panel make the window work
// again: a job burns. Cycles alternate between disconnecting after the device is back
// and while it is still gone. ORVALEN_SOAK_PULLS cycles (default 2).
#include <chrono>
#include <cstdio>

#include "soak_fixture.h"

namespace {

class AdapterPulled : public SoakTest {
  protected:
    // Runs start-all to its end and returns what it added to the tally.
    TallyCounts StartAllToTheEnd() {
        const TallyCounts before = tally->Counts();
        Click(dialog->startAllButton);
        EXPECT_TRUE(WaitUntilIdle(std::chrono::seconds(90))) << "the jobs did not end: a hang";
        return tally->Counts().Since(before);
    }
};

bool IsPulledReason(const std::wstring& reason) {
    return reason == L"Serial port exception..." || reason == L"Timeout...";
}

}  // namespace

TEST_F(AdapterPulled, JobsEndAndTheWindowWorksAgainOnceTheDeviceIsBack) {
    const long cycles = SoakSetting("ORVALEN_SOAK_PULLS", 2);
    long pulledJobs = 0;
    long goneJobs = 0;
    TallyCounts reasonsSeen;
    for (long cycle = 1; cycle <= cycles; ++cycle) {
        SCOPED_TRACE(::testing::Message() << "pull " << cycle);
        ASSERT_TRUE(controller.Restart("forever"));
        ConnectToController();

        // Pulled while every channel polls.
        const TallyCounts before = tally->Counts();
        Click(dialog->startAllButton);
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (int i = 0; i < kChannelCount; ++i) {
                    if (StateOf(i) != CHANNEL_BUSY) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(60)))
            << "every channel should be burning";
        ASSERT_TRUE(controller.Pull());
        ASSERT_TRUE(WaitUntilIdle(std::chrono::seconds(90))) << "the jobs did not end: a hang";
        const TallyCounts pulled = tally->Counts().Since(before);
        ExpectEveryJobEndedWithItsLine(pulled);
        EXPECT_EQ(pulled.Jobs(), kChannelCount);
        for (int i = 0; i < kChannelCount; ++i) {
            SCOPED_TRACE(::testing::Message() << "channel " << ChannelNumber(i));
            const ChannelLineTally& channel = pulled.channels[static_cast<std::size_t>(i)];
            EXPECT_EQ(channel.statusFailed, 1);
            EXPECT_EQ(channel.failed, 1);
            EXPECT_EQ(StateOf(i), CHANNEL_FAILED);
        }
        for (const auto& [reason, count] : pulled.reasons) {
            EXPECT_TRUE(IsPulledReason(reason)) << "reason " << Utf8(reason) << " x" << count;
            reasonsSeen.reasons[reason] += count;
        }
        for (const auto& [line, count] : pulled.otherLines) {
            EXPECT_TRUE(IsPulledReason(line)) << "the link's line " << Utf8(line) << " x" << count;
        }
        pulledJobs += pulled.Jobs();

        // While the device is gone, every job fails at its first exchange.
        const TallyCounts gone = StartAllToTheEnd();
        ExpectEveryJobEndedWithItsLine(gone);
        EXPECT_EQ(gone.notConnected, kChannelCount);
        for (const auto& [line, count] : gone.otherLines) {
            EXPECT_TRUE(IsPulledReason(line)) << "line " << Utf8(line) << " x" << count;
            reasonsSeen.otherLines[line] += count;
        }
        goneJobs += gone.Jobs();

        // The device comes back on the same port; the operator disconnects and
        // connects again, before or after it is back.
        if (cycle % 2 == 1) {
            ASSERT_TRUE(controller.Restart("plain"));
            ClickConnect();
            ASSERT_EQ(ConnectCaption(), L"连接");
        } else {
            // Disconnecting reopens the port under its name first, which fails while
            // the device is gone: the panel says why and shows itself disconnected.
            const long linesBefore = tally->Counts().lines;
            ClickConnect();
            ASSERT_EQ(ConnectCaption(), L"连接");
            EXPECT_GT(tally->Counts().lines, linesBefore) << "the failed reopen is not shown";
            ASSERT_TRUE(controller.Restart("plain"));
        }
        ASSERT_FALSE(dialog->serialPort.isOpen());
        ConnectToController();

        const TallyCounts burn = [&] {
            const TallyCounts mark = tally->Counts();
            Click(dialog->channelButtons[0]);
            EXPECT_TRUE(WaitUntilIdle()) << "the job did not end";
            return tally->Counts().Since(mark);
        }();
        EXPECT_EQ(burn.channels[0].succeeded, 1) << "channel 1 should burn again";
        EXPECT_EQ(burn.EndLines(), 1);
        EXPECT_EQ(StateOf(0), CHANNEL_SUCCEEDED);
        ClickConnect();
        ASSERT_EQ(ConnectCaption(), L"连接");
    }
    std::printf("figures: pulled %ld times, jobs cut while polling=%ld, jobs while gone=%ld\n",
                cycles, pulledJobs, goneJobs);
    for (const auto& [reason, count] : reasonsSeen.reasons) {
        std::printf("figures: pulled reason x%ld: %s\n", count, Utf8(reason).c_str());
    }
    for (const auto& [line, count] : reasonsSeen.otherLines) {
        std::printf("figures: pulled line while gone x%ld: %s\n", count, Utf8(line).c_str());
    }
}
