// The serial adapter pulled while 24 jobs poll: the simulator behind the
// pseudo-terminal is killed outright, which hangs the line up as a vanished device
// does (status queries, reads and writes fail). Every job must end, and once a new
// simulator is back on the same path, closing and reopening the port and rebinding
// the link make jobs work again.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "job_sequence.h"
#include "journal_host.h"
#include "serial/serial.h"
#include "simulator_process.h"
#include "tests/support/poll_until.h"

namespace {

using namespace std::chrono_literals;

const char* const kSerialException = "Serial port exception...";
const char* const kTimeout = "Timeout...";

// A fresh folder for the station's stable device path (the simulator's --link).
class DevicePath {
  public:
    DevicePath() {
        char folderTemplate[] = "/tmp/orvalen-pulled-XXXXXX";
        if (::mkdtemp(folderTemplate) != nullptr) {
            folder = folderTemplate;
            path = folder + "/ttyStation";
        }
    }
    ~DevicePath() {
        std::remove(path.c_str());
        ::rmdir(folder.c_str());
    }

    std::string folder;
    std::string path;
};

int JobsShowing(const JournalHost& host, ChannelState state) {
    int count = 0;
    for (const JobJournal& job : host.Journals()) {
        for (auto e = job.events.rbegin(); e != job.events.rend(); ++e) {
            if (e->kind == JobEvent::State) {
                count += e->state == state;
                break;
            }
        }
    }
    return count;
}

// Reads the jobs from `first` on; each must be legal and end as `expected`. A failure
// must name the link's report of the vanished line.
void ExpectJobs(const JournalHost& host, std::size_t first, JobEnding expected) {
    const std::vector<JobJournal> journals = host.Journals();
    ASSERT_EQ(journals.size(), first + kChannelCount);
    for (std::size_t j = first; j < journals.size(); ++j) {
        SCOPED_TRACE(journals[j].Describe());
        const JobReading reading = ReadJob(journals[j]);
        ASSERT_EQ(reading.problem, "");
        EXPECT_STREQ(JobEndingName(reading.ending), JobEndingName(expected));
        if (expected != JobEnding::Succeeded) {
            EXPECT_TRUE(reading.linkReport == kSerialException || reading.linkReport == kTimeout)
                << reading.linkReport;
        }
    }
}

TEST(AdapterPulledPty, JobsEndAndWorkAgainAfterReopeningOnANewSimulator) {
    DevicePath device;
    ASSERT_FALSE(device.path.empty());
    serial::Serial port;  // outlives the host, whose jobs use it
    JournalHost host;
    port.setPort(device.path);
    port.setBaudRate(115200);
    port.setTimeouts({1, 100, 0, 0, 0});
    {
        // Burns that outlast the test: every job keeps polling until the line goes.
        SimulatorProcess first({"--link", device.path, "--burn-ms", "600000"});
        port.open();
        host.Bind(&port);
        RequestAllChannels(host);
        ASSERT_TRUE(
            PollUntil(30s, [&] { return JobsShowing(host, CHANNEL_BUSY) == kChannelCount; }));

        ASSERT_EQ(::kill(first.Pid(), SIGKILL), 0);
        ASSERT_TRUE(host.WaitForWorkers(30s)) << "jobs hang on a vanished line";
        ExpectJobs(host, 0, JobEnding::StatusFailed);

        // Presses while the adapter is out fail at the link check, one by one.
        RequestAllChannels(host);
        ASSERT_TRUE(host.WaitForWorkers(30s));
        ExpectJobs(host, kChannelCount, JobEnding::LinkFailed);
    }  // reaps the killed simulator

    SimulatorProcess second({"--link", device.path, "--burn-ms", "50"});
    host.Bind(nullptr);
    port.close();
    port.open();
    host.Bind(&port);
    RequestAllChannels(host);
    ASSERT_TRUE(host.WaitForWorkers(60s));
    ExpectJobs(host, 2 * kChannelCount, JobEnding::Succeeded);
    EXPECT_TRUE(host.Strays().empty());

    const auto summary = second.Stop();
    EXPECT_EQ(SimulatorProcess::Count(summary, "requests.link"), kChannelCount);
    EXPECT_EQ(SimulatorProcess::Count(summary, "invalid_frames"), 0);
    EXPECT_EQ(SimulatorProcess::Count(summary, "overlaps"), 0);
}

}  // namespace
