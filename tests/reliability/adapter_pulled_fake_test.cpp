// The serial adapter pulled while 24 jobs run, over the fake device: from one request
// on, its status query, reads and writes fail as a vanished device's do, nothing
// answers, and opening it finds no device. Every job must end with the link's
// "Serial port exception...", and once the device is back, closing and reopening the
// port and rebinding the link make jobs work again.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channels/channel_dispatch.h"
#include "channels/channel_table.h"
#include "job_sequence.h"
#include "journal_host.h"
#include "protocol/package.h"
#include "serial/serial.h"
#include "tests/support/fake_serial.h"

namespace {

using namespace std::chrono_literals;

const char* const kPortName = "COM9";
// What a Win32 port gives once its USB adapter is gone.
constexpr unsigned long kErrorBadCommand = 22;
// Status 0 answers before each verdict, so that the jobs are mid-burn when it goes.
constexpr int kPollsBeforeVerdict = 5;

// Answers like the controller: CMD_ACK to link, check and start; CMD_STATUS_REPLY with
// status 0 kPollsBeforeVerdict times per burn, then 1. At request number pullAt the
// device vanishes; nothing answers from then on.
class VanishingController {
  public:
    VanishingController(fake_serial::Device& device, long pullAt) : device(device), pullAt(pullAt) {
        device.OnWrite([this](fake_serial::Device& d, const std::vector<std::uint8_t>& bytes) {
            Answer(d, bytes);
        });
    }

    // The device is back: everything works again, every burn starts afresh.
    void Return() {
        std::lock_guard<std::mutex> hold(lock);
        pulled = false;
        polls.clear();
        device.Heal();
    }

    long Requests() const {
        std::lock_guard<std::mutex> hold(lock);
        return requests;
    }

  private:
    void Answer(fake_serial::Device& d, const std::vector<std::uint8_t>& bytes) {
        std::lock_guard<std::mutex> hold(lock);
        ++requests;
        if (requests == pullAt) {
            pulled = true;
            d.Fail(fake_serial::Operation::BytesWaiting, kErrorBadCommand, -1);
            d.Fail(fake_serial::Operation::Read, kErrorBadCommand, -1);
            d.Fail(fake_serial::Operation::Write, kErrorBadCommand, -1);
            d.Fail(fake_serial::Operation::Open, fake_serial::kErrorNotFound, -1);
        }
        if (pulled) {
            return;
        }
        const Package request = ParsePackage(bytes);
        const std::uint8_t index = request.data[0];
        Package reply;
        if (request.command == CMD_STATUS_QUERY) {
            const std::uint8_t status = polls[index]++ < kPollsBeforeVerdict ? 0 : 1;
            const std::uint8_t data[2] = {index, status};
            reply = MakePackage(CMD_STATUS_REPLY, data);
        } else {
            const std::uint8_t data[1] = {0};
            reply = MakePackage(CMD_ACK, data);
            if (request.command == CMD_CHANNEL_START) {
                polls[index] = 0;
            }
        }
        d.Receive(SerializePackage(reply));
    }

    fake_serial::Device& device;
    const long pullAt;
    mutable std::mutex lock;  // guards the members below; the write hook runs on workers
    long requests = 0;
    bool pulled = false;
    std::map<std::uint8_t, int> polls;
};

std::vector<JobReading> ReadJobs(const JournalHost& host, std::size_t first) {
    std::vector<JobReading> readings;
    const std::vector<JobJournal> journals = host.Journals();
    for (std::size_t j = first; j < journals.size(); ++j) {
        readings.push_back(ReadJob(journals[j]));
        EXPECT_EQ(readings.back().problem, "") << journals[j].Describe();
    }
    return readings;
}

TEST(AdapterPulledFake, JobsEndWithSerialExceptionsAndWorkAgainAfterReopening) {
    fake_serial::ResetAll();
    fake_serial::Device& device = fake_serial::DeviceNamed(kPortName);
    // A round is 24 * (3 + kPollsBeforeVerdict + 1) requests. The line is handed over in
    // turn, so the jobs advance together: pull it just after the first verdicts came
    // (24 * 8 requests), so that some burns ended and the rest are cut.
    VanishingController controller(device, 24 * (3 + kPollsBeforeVerdict) + 8);
    serial::Serial port(kPortName, 115200, serial::TimeoutSettings{1, 100, 0, 0, 0});
    JournalHost host;
    host.Bind(&port);

    RequestAllChannels(host);
    ASSERT_TRUE(host.WaitForWorkers(30s)) << "jobs hang on a vanished device";
    std::vector<JobReading> round = ReadJobs(host, 0);
    ASSERT_EQ(round.size(), static_cast<std::size_t>(kChannelCount));
    int cutShort = 0;
    for (const JobReading& job : round) {
        if (job.ending != JobEnding::Succeeded) {
            ++cutShort;
            EXPECT_EQ(job.linkReport, "Serial port exception...") << JobEndingName(job.ending);
        }
    }
    EXPECT_GT(cutShort, 0);
    EXPECT_LT(cutShort, kChannelCount) << "the device vanished before any burn ended";

    // While it is gone: every job fails at the link check, and reopening fails.
    RequestAllChannels(host);
    ASSERT_TRUE(host.WaitForWorkers(30s));
    for (const JobReading& job : ReadJobs(host, kChannelCount)) {
        EXPECT_STREQ(JobEndingName(job.ending), JobEndingName(JobEnding::LinkFailed));
        EXPECT_EQ(job.linkReport, "Serial port exception...");
    }
    host.Bind(nullptr);
    port.close();
    try {
        port.open();
        ADD_FAILURE() << "opened a device that is gone";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("does not exist"), std::string::npos) << e.what();
    }

    controller.Return();
    port.open();
    host.Bind(&port);
    RequestAllChannels(host);
    ASSERT_TRUE(host.WaitForWorkers(30s));
    const std::vector<JobReading> again = ReadJobs(host, 2 * kChannelCount);
    ASSERT_EQ(again.size(), static_cast<std::size_t>(kChannelCount));
    for (const JobReading& job : again) {
        EXPECT_STREQ(JobEndingName(job.ending), JobEndingName(JobEnding::Succeeded));
    }
    EXPECT_TRUE(host.Strays().empty());
}

}  // namespace
