// The batch summary's counting and the tooltips' per-channel counts.
#include <gtest/gtest.h>

#include <bitset>
#include <initializer_list>

#include "record_test_support.h"
#include "records/batch_tally.h"
#include "records/channel_day_tally.h"

namespace {

using namespace std::chrono_literals;
using Clock = BatchTally::Clock;

// A job result that ended at the status step, whatever the outcome; the tallies are tested on
// channel and outcome.
JobResult Ended(int channelIndex, JobOutcome outcome) {
    return Result(channelIndex, outcome, JobStep::Status);
}

// The set of channels a press started: all except the given zero-based indices. An empty list
// gives every channel, and an index out of range makes reset() throw.
std::bitset<kChannelCount> AllBut(std::initializer_list<int> left) {
    std::bitset<kChannelCount> channels;
    channels.set();
    for (int i : left) {
        channels.reset(static_cast<std::size_t>(i));
    }
    return channels;
}

TEST(BatchTallyTest, SummaryComesWithTheLastJobOfThePressAndCountsEachOutcome) {
    BatchTally tally;
    const Clock::time_point press = Clock::now();
    // A job started by a channel button before the press is no part of the batch, and
    // the press started no job for its channel.
    tally.JobStarted(3);
    // Start comes before the JobStarted calls of its own jobs, and its set leaves out index 3,
    // whose job was already running. That makes a batch of 23 jobs.
    tally.Start(press, AllBut({3}));
    for (int i = 0; i < kChannelCount; ++i) {
        if (i != 3) {
            tally.JobStarted(i);
        }
    }
    std::optional<BatchSummary> summary;
    for (int i = 0; i < kChannelCount; ++i) {
        // Three of the 23 jobs end badly, at indices 4, 6 and 11, which leaves 20 successes.
        const JobOutcome outcome = i == 4    ? JobOutcome::Refused
                                   : i == 6  ? JobOutcome::Failed
                                   : i == 11 ? JobOutcome::NoAnswer
                                             : JobOutcome::Succeeded;
        // Index 3 ends in this loop too, but its end belongs to the earlier job and must not be
        // counted. Each call overwrites the summary, so what remains afterwards is the answer to
        // the last end.
        summary = tally.JobEnded(Ended(i, outcome), press + 12400ms);
        if (i < kChannelCount - 1) {
            ASSERT_FALSE(summary) << "after channel index " << i;
        }
    }
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Count(JobOutcome::Succeeded), 20) << "channel 4's earlier job not counted";
    EXPECT_EQ(summary->Count(JobOutcome::Refused), 1);
    EXPECT_EQ(summary->Count(JobOutcome::Failed), 1);
    EXPECT_EQ(summary->Count(JobOutcome::NoAnswer), 1);
    EXPECT_EQ(summary->NotSucceeded(), 3);
    EXPECT_EQ(summary->Total(), 23) << "the jobs the press started";
    EXPECT_EQ(summary->elapsed, 12400ms);
    // A further end after the summary must neither bring a second summary nor reopen the batch.
    EXPECT_FALSE(tally.JobEnded(Ended(0, JobOutcome::Succeeded), press + 13s))
        << "the batch is closed";
}

// A channel may count twice in an extended batch: 24 jobs from the first press plus 10 from the
// second make 34, and the summary waits for all of them.
TEST(BatchTallyTest, PressWhileABatchRunsExtendsItWithTheChannelsItStarted) {
    BatchTally tally;
    const Clock::time_point press = Clock::now();
    tally.Start(press, AllBut({}));
    for (int i = 0; i < kChannelCount; ++i) {
        tally.JobStarted(i);
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(tally.JobEnded(Ended(i, JobOutcome::Succeeded), press + 1s));
    }
    // The second press starts the ten channels that had ended, and no other.
    std::bitset<kChannelCount> ended;
    for (int i = 0; i < 10; ++i) {
        ended.set(static_cast<std::size_t>(i));
    }
    // The first batch still has 14 jobs open here, indices 10 to 23, so this press joins it
    // instead of opening a new one.
    tally.Start(press + 2s, ended);
    for (int i = 0; i < 10; ++i) {
        tally.JobStarted(i);
    }
    std::optional<BatchSummary> summary;
    for (int i = 10; i < kChannelCount; ++i) {
        // The last of these ends closes the first press's jobs, yet no summary may come because
        // the ten restarted jobs are still open.
        EXPECT_FALSE(tally.JobEnded(Ended(i, JobOutcome::Succeeded), press + 3s));
    }
    for (int i = 0; i < 10; ++i) {
        summary = tally.JobEnded(Ended(i, JobOutcome::Interrupted), press + 5s);
    }
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->Total(), 34);
    EXPECT_EQ(summary->Count(JobOutcome::Interrupted), 10);
    // Time runs from the first press: 5 s, not the 3 s since the second.
    EXPECT_EQ(summary->elapsed, 5s);
}

// Every channel still burning: the press started nothing, opens no batch, and the
// running jobs' ends bring no summary.
TEST(BatchTallyTest, PressThatStartedNothingOpensNoBatch) {
    BatchTally tally;
    const Clock::time_point press = Clock::now();
    for (int i = 0; i < kChannelCount; ++i) {
        tally.JobStarted(i);
    }
    // The empty braces give a bitset with no channel set, as when all channels are busy at the
    // press.
    tally.Start(press, {});
    for (int i = 0; i < kChannelCount; ++i) {
        EXPECT_FALSE(tally.JobEnded(Ended(i, JobOutcome::Succeeded), press + 1s)) << i;
    }
}

TEST(ChannelDayTallyTest, CountsAreTodaysAndTheLastOutcomeStays) {
    // A POSIX zone string counts west of Greenwich as positive, so CST-8 is eight hours ahead of
    // UTC. It is set before any ToLocalTime call, as the expected days and clock times depend on
    // it.
    SetTimeZone("CST-8");
    ChannelDayTally tally;
    JobResult refused = Ended(4, JobOutcome::Refused);
    refused.reason = "cmdError:Is Busy Now";
    tally.Add(Ended(4, JobOutcome::Succeeded), ToLocalTime(At()));
    tally.Add(Ended(4, JobOutcome::Succeeded), ToLocalTime(At()));
    // Added last and one second later, so this is the outcome that must stay as the latest; its
    // time, 09:15:03, puts At() at 09:15:02.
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

    // Only the day asked for changes, with nothing added in between: the counts drop to zero, but
    // the last outcome is still given.
    day = tally.Of(4, "2026-12-18");
    EXPECT_EQ(day.succeeded + day.notSucceeded, 0) << "nothing yet on the next day";
    EXPECT_TRUE(day.last) << "the last outcome stays";

    // The same clock time one day later. Channel 5's success of the day before must not carry
    // over, so it shows one failure and no success.
    tally.Add(Ended(5, JobOutcome::NoAnswer), ToLocalTime(At(24h)));
    EXPECT_EQ(tally.Of(4, "2026-12-18").succeeded, 0) << "a new day starts afresh";
    EXPECT_EQ(tally.Of(5, "2026-12-18").notSucceeded, 1);
    EXPECT_EQ(tally.Of(5, "2026-12-18").succeeded, 0);
}

}  // namespace
