// The console's count of its sockets' insertions: the folder's counts read on a thread of
// their own, this port's jobs added as they end (an insertion: any outcome but not
// connected), a replacement before, during and after the read, a change of port during
// the read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gated_reads.h"
#include "report/socket_count.h"

namespace {

using namespace std::chrono_literals;

// A folder of made-up counts per port (COM3: channel 1 100, channel 5 9,000; COM4:
// channel 1 7) whose reads wait until released when gated; notes the ports asked for.
class FakeFolder : public GatedReads {
  public:
    using GatedReads::GatedReads;

    ChannelSockets::FolderCount Read(const std::string& station, const std::string& port) {
        Enter(station + "/" + port);
        ChannelSockets::FolderCount counted;
        if (port == "COM3") {
            counted.insertions[0] = 100;
            counted.insertions[4] = 9000;
        } else if (port == "COM4") {
            counted.insertions[0] = 7;
        }
        return counted;
    }
};

ChannelSockets::Reader ReaderOf(FakeFolder& folder) {
    return [&folder](const std::filesystem::path&, const std::string& station,
                     const std::string& port) { return folder.Read(station, port); };
}

bool WaitCounted(const ChannelSockets& sockets) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (sockets.Now().counting) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

// The jobs that end are added to the folder's counts: only insertions, only of the port
// counted, only channels of the grid.
TEST(ChannelSocketsTest, JobsOfThePortAddTheirInsertionsToTheFolders) {
    const struct {
        const char* name;
        std::string port;
        int channelIndex;
        JobOutcome outcome;
        std::uint64_t channel1;
        std::uint64_t channel5;
    } cases[] = {
        {"a success on channel 5", "COM3", 4, JobOutcome::Succeeded, 100, 9001},
        {"a failure on channel 1", "COM3", 0, JobOutcome::Failed, 101, 9000},
        {"a refusal", "COM3", 4, JobOutcome::Refused, 100, 9001},
        {"no answer", "COM3", 4, JobOutcome::NoAnswer, 100, 9001},
        {"interrupted", "COM3", 4, JobOutcome::Interrupted, 100, 9001},
        {"not connected is no insertion", "COM3", 4, JobOutcome::NotConnected, 100, 9000},
        {"another port", "COM4", 4, JobOutcome::Succeeded, 100, 9000},
        {"outside the grid", "COM3", 24, JobOutcome::Succeeded, 100, 9000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFolder folder(false);
        std::atomic<int> notified{0};
        ChannelSockets sockets(
            "records", "LINE-3", [&] { ++notified; }, ReaderOf(folder));
        sockets.Set("COM3");
        ASSERT_TRUE(WaitCounted(sockets));
        sockets.JobEnded(c.port, c.channelIndex, c.outcome);
        const ChannelSockets::Figures figures = sockets.Now();
        EXPECT_EQ(figures.port, "COM3");
        EXPECT_EQ(figures.insertions[0], c.channel1);
        EXPECT_EQ(figures.insertions[4], c.channel5);
        EXPECT_EQ(folder.Asked(), std::vector<std::string>{"LINE-3/COM3"});
        EXPECT_GE(notified, 1);
    }
}

// A replacement starts its channel from 0: after the read, and during it (the read's
// count of that channel is then left out, the jobs after the replacement kept); the
// other channels keep theirs.
TEST(ChannelSocketsTest, AReplacementStartsTheChannelFromZeroEvenDuringTheRead) {
    for (const bool duringRead : {false, true}) {
        SCOPED_TRACE(duringRead ? "during the read" : "after the read");
        FakeFolder folder(true);
        ChannelSockets sockets("records", "LINE-3", nullptr, ReaderOf(folder));
        sockets.Set("COM3");
        ASSERT_TRUE(folder.WaitAsked(1));
        EXPECT_TRUE(sockets.Now().counting);
        if (!duringRead) {
            folder.Release();
            ASSERT_TRUE(WaitCounted(sockets));
            EXPECT_EQ(sockets.Now().insertions[4], 9000u);
        }
        sockets.Replaced(4);
        sockets.JobEnded("COM3", 4, JobOutcome::Succeeded);
        sockets.JobEnded("COM3", 0, JobOutcome::Succeeded);
        if (duringRead) {
            folder.Release();
            ASSERT_TRUE(WaitCounted(sockets));
        }
        EXPECT_EQ(sockets.Now().insertions[4], 1u);
        EXPECT_EQ(sockets.Now().insertions[0], 101u);
    }
}

// A new port during the read: the first read's counts are dropped and the new port's
// are read; the same port again reads nothing.
TEST(ChannelSocketsTest, ANewPortDuringTheReadIsCountedAfresh) {
    FakeFolder folder(true);
    ChannelSockets sockets("records", "LINE-3", nullptr, ReaderOf(folder));
    sockets.Set("COM3");
    ASSERT_TRUE(folder.WaitAsked(1));
    sockets.Set("COM4");
    folder.Release();
    ASSERT_TRUE(folder.WaitAsked(2));
    folder.Release();
    ASSERT_TRUE(WaitCounted(sockets));
    ChannelSockets::Figures figures = sockets.Now();
    EXPECT_EQ(figures.port, "COM4");
    EXPECT_EQ(figures.insertions[0], 7u);
    EXPECT_EQ(figures.insertions[4], 0u);
    sockets.Set("COM4");
    EXPECT_FALSE(sockets.Now().counting);
    sockets.Close();
    EXPECT_EQ(folder.Asked(), (std::vector<std::string>{"LINE-3/COM3", "LINE-3/COM4"}));
}
