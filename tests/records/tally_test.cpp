// The batch summary's counting and the tooltips' per-channel counts.
#include <gtest/gtest.h>

#include "record_test_support.h"
#include "records/batch_tally.h"
#include "records/channel_tally.h"

namespace {

using namespace std::chrono_literals;
using Clock = BatchTally::Clock;

JobResult Ended(int channelIndex, JobOutcome outcome) {
    return Result(channelIndex, outcome, JobStep::Status);
}

TEST(BatchTallyTest, SummaryComesWithTheLastJobOfThePressAndCountsEachOutcome) {
    BatchTally tally;
    const Clock::time_point press = Clock::now();
    // A job started by a channel button before the press is no part of the batch.
    tally.JobStarted(3);
    tally.Start(press);
    for (int i = 0; i < kChannelCount; ++i) {
        tally.JobStarted(i);
    }
    EXPECT_FALSE(tally.JobEnded(Ended(3, JobOutcome::Succeeded), press + 1s))
        << "the earlier job of channel 4 ended; the batch's job of channel 4 still runs";
    std::optional<BatchSummary> summary;
    for (int i = 0; i < kChannelCount; ++i) {
        const JobOutcome outcome = i == 4    ? JobOutcome::Refused
                                   : i == 6  ? JobOutcome::Failed
                                   : i == 11 ? JobOutcome::NoAnswer
                                             : JobOutcome::Succeeded;
        summary = tally.JobEnded(Ended(i, outcome), press + 12400ms);
        if (i < kChannelCount - 1) {
            ASSERT_FALSE(summary) << "after channel index " << i;
        }
    }
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Count(JobOutcome::Succeeded), 21);
    EXPECT_EQ(summary->Count(JobOutcome::Refused), 1);
    EXPECT_EQ(summary->Count(JobOutcome::Failed), 1);
    EXPECT_EQ(summary->Count(JobOutcome::NoAnswer), 1);
    EXPECT_EQ(summary->NotSucceeded(), 3);
    EXPECT_EQ(summary->Total(), 24);
    EXPECT_EQ(summary->elapsed, 12400ms);
    EXPECT_FALSE(tally.JobEnded(Ended(0, JobOutcome::Succeeded), press + 13s))
        << "the batch is closed";
}

TEST(BatchTallyTest, PressWhileABatchRunsExtendsItAndTimesFromTheFirstPress) {
    BatchTally tally;
    const Clock::time_point press = Clock::now();
    tally.Start(press);
    for (int i = 0; i < kChannelCount; ++i) {
        tally.JobStarted(i);
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(tally.JobEnded(Ended(i, JobOutcome::Succeeded), press + 1s));
    }
    tally.Start(press + 2s);  // the second press: 24 more jobs
    for (int i = 0; i < kChannelCount; ++i) {
        tally.JobStarted(i);
    }
    std::optional<BatchSummary> summary;
    for (int i = 10; i < kChannelCount; ++i) {
        EXPECT_FALSE(tally.JobEnded(Ended(i, JobOutcome::Succeeded), press + 3s));
    }
    for (int i = 0; i < kChannelCount; ++i) {
        summary = tally.JobEnded(Ended(i, JobOutcome::Interrupted), press + 5s);
    }
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Total(), 48);
    EXPECT_EQ(summary->Count(JobOutcome::Interrupted), 24);
    EXPECT_EQ(summary->elapsed, 5s);
}

TEST(ChannelTallyTest, CountsAreTodaysAndTheLastOutcomeStays) {
    SetTimeZone("CST-8");
    ChannelTally tally;
    JobResult refused = Ended(4, JobOutcome::Refused);
    refused.reason = "cmdError:Is Busy Now";
    tally.Add(Ended(4, JobOutcome::Succeeded), ToLocalTime(At()));
    tally.Add(Ended(4, JobOutcome::Succeeded), ToLocalTime(At()));
    tally.Add(refused, ToLocalTime(At(1s)));
    tally.Add(Ended(5, JobOutcome::Succeeded), ToLocalTime(At()));

    ChannelDay day = tally.Of(4, "2026-12-17");
    EXPECT_EQ(day.succeeded, 2);
    EXPECT_EQ(day.notSucceeded, 1);
    ASSERT_TRUE(day.last);
    EXPECT_EQ(day.last->outcome, JobOutcome::Refused);
    EXPECT_EQ(day.last->reason, "cmdError:Is Busy Now");
    EXPECT_EQ(TimeOfDayText(day.last->ended), "09:15:03");
    EXPECT_EQ(tally.Of(5, "2026-12-17").succeeded, 1) << "channels count apart";

    day = tally.Of(4, "2026-12-18");
    EXPECT_EQ(day.succeeded + day.notSucceeded, 0) << "nothing yet on the next day";
    EXPECT_TRUE(day.last) << "the last outcome stays";

    tally.Add(Ended(5, JobOutcome::NoAnswer), ToLocalTime(At(24h)));
    EXPECT_EQ(tally.Of(4, "2026-12-18").succeeded, 0) << "a new day starts afresh";
    EXPECT_EQ(tally.Of(5, "2026-12-18").notSucceeded, 1);
    EXPECT_EQ(tally.Of(5, "2026-12-18").succeeded, 0);
}

}  // namespace
