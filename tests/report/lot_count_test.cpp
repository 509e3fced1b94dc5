// The console's count of the current lot: the folder's figures read on a thread of their
// own, the lot's jobs added as they end, a change of lot during the read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "gated_reads.h"
#include "report/lot_count.h"

namespace {

using namespace std::chrono_literals;

// A reader of made-up figures per lot that holds each read until released (when gated),
// and notes the lots it was asked for.
class FakeFolder : public GatedReads {
  public:
    using GatedReads::GatedReads;

    LotCount::FolderCount Read(std::string_view lot) {
        Enter(std::string(lot));
        LotCount::FolderCount progress;
        if (lot == "L1") {
            progress.good = 3412;
            progress.failed = 113;
        } else if (lot == "L2") {
            progress.good = 7;
        }
        return progress;
    }
};

LotCount::Reader ReaderOf(FakeFolder& folder) {
    return
        [&folder](const std::filesystem::path&, std::string_view lot) { return folder.Read(lot); };
}

// Waits (bounded) until the count is no longer reading.
bool WaitCounted(const LotCount& count) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (count.Now().counting) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(LotCount, TheFoldersFiguresThenTheLotsJobsAsTheyEnd) {
    FakeFolder folder(false);
    LotCount count("records", nullptr, ReaderOf(folder));
    count.Set("L1");
    ASSERT_TRUE(WaitCounted(count));
    const struct {
        const char* lot;
        JobOutcome outcome;
        std::uint64_t good;
        std::uint64_t failed;
    } cases[] = {
        {"L1", JobOutcome::Succeeded, 3413, 113},    {"L1", JobOutcome::Failed, 3413, 114},
        {"L1", JobOutcome::Refused, 3413, 115},      {"L1", JobOutcome::NoAnswer, 3413, 116},
        {"L1", JobOutcome::NotConnected, 3413, 116}, {"L1", JobOutcome::Interrupted, 3413, 116},
        {"L2", JobOutcome::Succeeded, 3413, 116},    {"", JobOutcome::Succeeded, 3413, 116},
        {"l1", JobOutcome::Succeeded, 3413, 116},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lot) + " " + std::to_string(static_cast<int>(c.outcome)));
        count.JobEnded(c.lot, c.outcome);
        const LotCount::Figures now = count.Now();
        EXPECT_EQ(now.lot, "L1");
        EXPECT_EQ(now.good, c.good);
        EXPECT_EQ(now.failed, c.failed);
    }
    count.Set("L1");  // the same lot: no second read
    EXPECT_EQ(count.Now().good, 3413u);
    EXPECT_EQ(folder.Asked(), std::vector<std::string>{"L1"});
}

// A job of the lot that ends while the folder is read is added on top; a change of lot
// during the read drops the old lot's figures and reads the new one.
TEST(LotCount, JobsDuringTheReadAddAndAChangeOfLotCountsTheNewOne) {
    FakeFolder folder(true);
    std::atomic<int> notified{0};
    LotCount count(
        "records", [&] { ++notified; }, ReaderOf(folder));
    count.Set("L1");
    ASSERT_TRUE(folder.WaitAsked(1));
    EXPECT_TRUE(count.Now().counting);
    count.JobEnded("L1", JobOutcome::Succeeded);
    folder.Release();
    ASSERT_TRUE(WaitCounted(count));
    EXPECT_EQ(count.Now().good, 3413u);

    count.Set("L1-OLD");
    ASSERT_TRUE(folder.WaitAsked(2));
    count.JobEnded("L1-OLD", JobOutcome::Succeeded);
    count.Set("L2");
    folder.Release();  // L1-OLD's read ends after the change
    ASSERT_TRUE(folder.WaitAsked(3));
    EXPECT_TRUE(count.Now().counting);
    EXPECT_EQ(count.Now().good, 0u);
    folder.Release();
    ASSERT_TRUE(WaitCounted(count));
    const LotCount::Figures now = count.Now();
    EXPECT_EQ(now.lot, "L2");
    EXPECT_EQ(now.good, 7u);
    EXPECT_EQ(now.failed, 0u);
    EXPECT_EQ(folder.Asked(), (std::vector<std::string>{"L1", "L1-OLD", "L2"}));
    EXPECT_GE(notified.load(), 2);

    count.Set("");
    EXPECT_FALSE(count.Now().counting);
    count.JobEnded("", JobOutcome::Succeeded);
    EXPECT_EQ(count.Now().good, 0u);
    EXPECT_EQ(folder.Asked().size(), 3u) << "no lot: nothing read";
}
