// A lot's progress from a records folder: the lot's rows over every day file, with and
// without the job's columns, written by the record writer across days and restarts.
#include <gtest/gtest.h>

#include <chrono>

#include "records/day_file.h"
#include "records/record_line.h"
#include "report/lot_progress.h"
#include "report_test_support.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace std::chrono_literals;

// The byte-order mark and the 14-column header, without the job's columns, as an earlier version
// began its day files.
const std::string kOldStart =
    "\xEF\xBB\xBF"
    "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,status,"
    "polls\r\n";

TestRow Of(std::string lot, std::string outcome) {
    TestRow row;
    row.lot = std::move(lot);
    row.outcome = std::move(outcome);
    return row;
}

// Joins rows without any header, so that a case can put a header between two groups of them, or
// leave it out.
std::string Rows(const std::vector<TestRow>& rows) {
    std::string text;
    for (const TestRow& row : rows) {
        text += RowText(row);
    }
    return text;
}

// The reasons for unreadable files follow the counts, so a case that expects none also fails when
// one is reported.
std::string ProgressText(const LotProgress& p) {
    std::string text = "good=" + std::to_string(p.good) +
                       " attempts=" + std::to_string(p.attempts) +
                       " failed=" + std::to_string(p.failed);
    for (const std::string& why : p.unreadable) {
        text += " | " + why;
    }
    return text;
}

// Day files that are listed but gone when opened: moved away by an archiving tool
// between the listing and the read.
class MovedAway : public MemoryFiles {
  public:
    // The path of the file to lose, with forward slashes, because it is compared with
    // generic_string(). Left empty, it matches no file.
    std::string gone;
    // Only the opening is overridden. The listing still comes from MemoryFiles and names the file,
    // which gives the state between listing and reading.
    std::string Open(const std::filesystem::path& file, std::unique_ptr<Reader>& reader) override {
        if (file.generic_string() == gone) {
            return gone + ": opening failed: no such file";
        }
        return MemoryFiles::Open(file, reader);
    }
};

TEST(LotProgressTest, CountsTheLotsRowsInEveryDayFile) {
    const std::string day1 = "st/records/2026-12-16.csv";
    const std::string day2 = "st/records/2026-12-17.csv";
    // A row from before there were lots: it is written without the job's columns, to go under the
    // old header.
    TestRow old = Of("", "succeeded");
    old.jobColumns = false;
    // Lots are compared whole, so L10 is not L1. Of not_connected, interrupted, no_answer and
    // refused, all four are attempts but only the last two are failures, hence attempts=4
    // failed=2. A file that cannot be opened is named after the counts and does not stop the
    // others from being counted.
    const struct {
        const char* name;
        std::map<std::string, std::string> files;
        std::string gone;
        std::string expected;
    } cases[] = {
        {"a lot over two days",
         {{day1, kRecordFileStart + Rows({Of("L1", "succeeded"), Of("L1", "failed")})},
          {day2, kRecordFileStart + Rows({Of("L1", "succeeded"), Of("L1", "succeeded")})}},
         "",
         "good=3 attempts=4 failed=1"},
        {"other lots and rows without a lot",
         {{day2, kRecordFileStart + Rows({Of("L1", "succeeded"), Of("L2", "succeeded"),
                                          Of("", "succeeded"), Of("L10", "succeeded")})}},
         "",
         "good=1 attempts=1 failed=0"},
        {"not connected and interrupted are attempts, not failures",
         {{day2, kRecordFileStart + Rows({Of("L1", "not_connected"), Of("L1", "interrupted"),
                                          Of("L1", "no_answer"), Of("L1", "refused")})}},
         "",
         "good=0 attempts=4 failed=2"},
        {"an earlier version's file holds no lot",
         {{day1, kOldStart + Rows({old, old})},
          {day2, kOldStart + Rows({old}) + kRecordHeaderRow + Rows({Of("L1", "succeeded")})}},
         "",
         "good=1 attempts=1 failed=0"},
        {"other files beside the day files are left alone",
         {{day2, kRecordFileStart + Rows({Of("L1", "succeeded")})},
          {day2 + ".partial", Rows({Of("L1", "succeeded")})},
          {"st/records/2026-12-17.log", "L1"},
          {"st/records/sub/2026-12-15.csv", kRecordFileStart + Rows({Of("L1", "succeeded")})}},
         "",
         "good=1 attempts=1 failed=0"},
        {"a file gone when read is named, the rest counted",
         {{day1, kRecordFileStart + Rows({Of("L1", "succeeded")})},
          {day2, kRecordFileStart + Rows({Of("L1", "succeeded")})}},
         day1,
         "good=1 attempts=1 failed=0 | " + day1 + ": opening failed: no such file"},
        {"no records folder readable",
         {},
         "",
         "good=0 attempts=0 failed=0 | st/records/: "
         "listing failed: no such folder"},
    };
    for (const auto& c : cases) {
        MovedAway files;
        files.files = c.files;
        // Empty in all cases but one, where the first day's file is listed and then fails to open.
        files.gone = c.gone;
        EXPECT_EQ(ProgressText(ReadLotProgress(files, "st/records", "L1")), c.expected) << c.name;
    }
}

TEST(LotProgressTest, YieldIsGoodOverRowsCountedInYield) {
    // Without any row there is nothing to divide by, so there is no value at all rather than a 0.
    EXPECT_FALSE(LotProgress{}.YieldFraction());
    // The braces hold good, attempts and failed, in that order. Three attempts with no good and no
    // failed one also leave the divisor at 0.
    EXPECT_FALSE((LotProgress{0, 3, 0, {}}.YieldFraction())) << "only not connected or interrupted";
    // 3 good and 1 failed give 3 / 4 = 0.75. The fifth attempt is neither and is left out;
    // dividing by all 5 would give 0.6.
    EXPECT_DOUBLE_EQ(*(LotProgress{3, 5, 1, {}}.YieldFraction()), 0.75);
}

// The end is derived from the start, so that started, ended and duration agree. The real clock
// does no harm here: the day file is chosen by the day handed to write, not by these times.
JobResult Attempt(int channelIndex, JobOutcome outcome) {
    JobResult result;
    result.channelIndex = channelIndex;
    result.outcome = outcome;
    result.step = JobStep::Status;
    result.started = std::chrono::system_clock::now();
    result.ended = result.started + 1500ms;
    result.duration = 1500ms;
    result.polls = 3;
    return result;
}

// The record writer's files on the disk: a day begun by an earlier version, upgraded
// by the first row with a job; a second writer (a restart) going on with the lot; the
// next day. The progress counts what the writers wrote.
TEST(LotProgressTest, ReadsWhatTheWritersWroteAcrossARestartAndDays) {
    ScratchFolder scratch;
    const std::filesystem::path folder = scratch.Path() / "records";
    // On the disk, a folder that does not exist yet gives zeros and no message, unlike the
    // unreadable folder of the in-memory test, which is reported.
    EXPECT_EQ(ProgressText(ReadLotProgress(folder, "L7")), "good=0 attempts=0 failed=0")
        << "no folder yet: nothing done";
    // The earlier version's file is written by hand before any DayFiles exists, so its folder has
    // to be made here.
    std::filesystem::create_directories(folder);
    {
        // Binary mode keeps each CR LF as it stands; text mode on Windows would put another CR
        // before the LF.
        std::FILE* old = std::fopen((folder / "2026-12-16.csv").string().c_str(), "wb");
        ASSERT_NE(old, nullptr);
        const std::string text = kOldStart + Rows({Of("", "succeeded")});
        std::fwrite(text.data(), 1, text.size(), old);
        // Closed, and so flushed, before the writers open the same file for the first day.
        std::fclose(old);
    }
    // One context serves all the writes below, so every row they add carries lot L7.
    AttemptContext context{"S1", "COM3", 115200, {}};
    context.job.lot = "L7";
    // The comma and the quotes need quoting in a CSV field. If they were written bare, the fields
    // after them would shift.
    context.job.product = "P, \"rev B\"";
    context.job.operatorName = "李四";
    // The row's text is built in the callback because its number is known only once AppendRow
    // hands it over. The ASSERT returns from this lambda alone, which therefore must return void;
    // the test itself goes on after a failure.
    const auto write = [&](DayFiles& days, const std::string& day, JobOutcome outcome) {
        std::optional<std::uint64_t> number;
        const DayFiles::Append done = days.AppendRow(day, number, [&](std::uint64_t n) {
            return RecordLine(n, Attempt(0, outcome), context);
        });
        ASSERT_EQ(done.error, "") << day;
    };
    {
        // The braces end the first writer before the second one starts on the same folder, as a
        // restart does. Nothing but the files on the disk carries over between the two.
        DayFiles first(folder, PlatformRecordFiles(), 5s);
        write(first, "2026-12-16", JobOutcome::Succeeded);
        write(first, "2026-12-16", JobOutcome::Failed);
    }
    {
        DayFiles restarted(folder, PlatformRecordFiles(), 5s);
        // Goes on in the day file that the first writer left, which has to keep the rows already
        // in it.
        write(restarted, "2026-12-16", JobOutcome::Succeeded);
        write(restarted, "2026-12-17", JobOutcome::Succeeded);
        write(restarted, "2026-12-17", JobOutcome::NotConnected);
    }
    // The 16th holds succeeded, failed and succeeded, the 17th succeeded and not connected: 3
    // good, 5 attempts, 1 failed. The row that was there from the start has no lot and is not
    // among them.
    EXPECT_EQ(ProgressText(ReadLotProgress(folder, "L7")), "good=3 attempts=5 failed=1");
    // The files are readable but hold no row of L8, which is no error.
    EXPECT_EQ(ProgressText(ReadLotProgress(folder, "L8")), "good=0 attempts=0 failed=0");
}

}  // namespace
