// The writer's durability: numbering across restarts and days, a partial last row set
// aside, a writer killed mid-burst, folders that cannot be written, the memory bound,
// and the log mirror.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "record_test_support.h"
#include "records/csv.h"
#include "records/record_writer.h"
#include "tests/records/pass_through_files.h"
#include "tests/support/poll_until.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const AttemptContext kStation{"LINE-3", "COM24", 115200};

// Collects the writer's reports (they arrive on the writer thread).
class Reports {
  public:
    std::function<void(const WriterReport&)> Callback() {
        return [this](const WriterReport& report) {
            std::lock_guard<std::mutex> hold(lock);
            reports.push_back(report);
        };
    }
    std::vector<WriterReport> Of(WriterReport::Kind kind) const {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<WriterReport> out;
        for (const WriterReport& r : reports) {
            if (r.kind == kind) {
                out.push_back(r);
            }
        }
        return out;
    }

  private:
    mutable std::mutex lock;
    std::vector<WriterReport> reports;
};

// The record numbers of a day file, checking that every row is complete.
std::vector<long> Numbers(const fs::path& file) {
    const std::string text = ReadFile(file);
    const CsvParse parse = ParseCsv(text);
    EXPECT_EQ(parse.completeLength, text.size()) << file << " ends on a partial row";
    EXPECT_FALSE(parse.malformed) << file;
    std::vector<long> numbers;
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        EXPECT_EQ(parse.rows[i].size(), std::size_t(kRecordFieldCount)) << "row " << i;
        numbers.push_back(std::stol(parse.rows[i][0]));
    }
    if (!parse.rows.empty()) {
        EXPECT_EQ(parse.rows[0][0], "record") << "the header comes first";
    }
    return numbers;
}

std::vector<long> Range(long first, long last) {
    std::vector<long> out;
    for (long n = first; n <= last; ++n) {
        out.push_back(n);
    }
    return out;
}

class RecordWriterTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { SetTimeZone("CST-8"); }

    RecordWriterOptions Options() {
        RecordWriterOptions options;
        options.folder = scratch.Path() / "station";
        options.retryInterval = 20ms;
        options.report = reports.Callback();
        return options;
    }
    fs::path DayFile(const char* day) { return scratch.Path() / "station" / "records" / day; }

    // Writes count records ending startMs apart, in a writer of its own.
    void WriteRun(int count, long startMs = 0) {
        RecordWriter writer(Options());
        for (int i = 0; i < count; ++i) {
            writer.Add(Result(i % 24, JobOutcome::Succeeded, JobStep::Status, startMs + i),
                       kStation);
        }
        ASSERT_TRUE(writer.Flush(10s));
    }

    ScratchFolder scratch;
    Reports reports;
};

TEST_F(RecordWriterTest, NumberingContinuesAcrossRestartsAndDays) {
    WriteRun(3);
    WriteRun(2);
    // 2026-12-17T15:59:59.999Z is the last millisecond of the 17th at +08:00.
    const long lastOfDay =
        (15 * 3600 + 59 * 60 + 59 - (1 * 3600 + 15 * 60 + 2)) * 1000L + 999 - 123;
    {
        RecordWriter writer(Options());
        JobResult late = Result(0, JobOutcome::Failed, JobStep::Status, lastOfDay - 5000, 5000);
        writer.Add(late, kStation);  // ends 23:59:59.999: the 17th
        late.ended += 1ms;           // ends at midnight: the 18th
        writer.Add(late, kStation);
        ASSERT_TRUE(writer.Flush(10s));
    }
    WriteRun(1, lastOfDay + 60000);
    EXPECT_EQ(Numbers(DayFile("2026-12-17.csv")), Range(1, 6));
    EXPECT_EQ(Numbers(DayFile("2026-12-18.csv")), Range(7, 8));
    const std::string text = ReadFile(DayFile("2026-12-18.csv"));
    EXPECT_EQ(text.find("record,"), 3u) << "a new day's file starts with BOM and header";
    EXPECT_EQ(text.find("record,", 4), std::string::npos) << "one header per file";
}

TEST_F(RecordWriterTest, PartialLastRowIsSetAsideAndNumberingGoesOn) {
    WriteRun(4);
    const fs::path file = DayFile("2026-12-17.csv");
    const std::string whole = ReadFile(file);
    // A crash inside a quoted reason: the tail even holds a line break.
    const std::string cut =
        "5,2026-12-17T09:15:02.123+08:00,,0,LINE-3,COM24,115200,3,refused,"
        "channel_check,,\"broken\r\nrea";
    std::ofstream(file, std::ios::binary | std::ios::app) << cut;

    WriteRun(1);
    EXPECT_EQ(Numbers(file), (std::vector<long>{1, 2, 3, 4, 6}))
        << "5 stays with the row set aside";
    EXPECT_EQ(ReadFile(file).substr(0, whole.size()), whole);
    fs::path aside = file;
    aside += ".partial";
    EXPECT_EQ(ReadFile(aside), cut + "\r\n");
    ASSERT_EQ(reports.Of(WriterReport::SetAside).size(), 1u);
    EXPECT_EQ(reports.Of(WriterReport::SetAside)[0].path, aside.string());
    EXPECT_TRUE(PythonCsvRows(file).size() == 6u) << "header and five rows";
}

TEST_F(RecordWriterTest, WriterKilledMidBurstLeavesAValidFileAndTheNextStartContinues) {
    const fs::path file = DayFile("2026-12-17.csv");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A burst that does not end: 24 threads adding records as fast as they can.
        RecordWriter writer(Options());
        std::vector<std::thread> threads;
        for (int t = 0; t < 24; ++t) {
            threads.emplace_back([&writer, t] {
                for (int i = 0;; ++i) {
                    writer.Add(Result(t, JobOutcome::Succeeded, JobStep::Status, i), kStation);
                    std::this_thread::sleep_for(1ms);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        ::_exit(0);
    }
    // Kill it once it has written some rows, at whatever point the writer is.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline &&
           (!fs::exists(file) || fs::file_size(file) < 20000)) {
        std::this_thread::sleep_for(5ms);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(fs::exists(file));

    const std::string killed = ReadFile(file);
    const CsvParse parse = ParseCsv(killed);
    const std::size_t rowsBefore = parse.rows.size() - 1;
    ASSERT_GT(rowsBefore, 20u);

    WriteRun(2);
    const std::vector<long> numbers = Numbers(file);
    ASSERT_EQ(numbers.size(), rowsBefore + 2);
    // Rows of the killed run are 1..n in order; the next run goes on after n (or after a
    // partial row's number, set aside). A kill between giving out n + 1 (the lock file)
    // and appending its row skips that number: it is never given twice.
    EXPECT_EQ(std::vector<long>(numbers.begin(), numbers.end() - 2), Range(1, long(rowsBefore)));
    const std::string lock = ReadFile(DayFile("records.lock"));
    const long issued = std::stol(lock);
    const bool partial = parse.completeLength < killed.size();
    const long expectedNext = long(rowsBefore) + (partial ? 2 : 1);
    EXPECT_TRUE(numbers[rowsBefore] == expectedNext ||
                (!partial && numbers[rowsBefore] == expectedNext + 1))
        << numbers[rowsBefore] << " after " << rowsBefore << " rows";
    EXPECT_EQ(numbers[rowsBefore + 1], numbers[rowsBefore] + 1);
    EXPECT_EQ(issued, numbers[rowsBefore + 1]) << "the lock file holds the last number given";
    PythonCsvRows(file);
}

TEST_F(RecordWriterTest, UnwritableFolderIsReportedOnceAndItsRecordsWrittenLater) {
    // The station folder's place is taken by a regular file: nothing can be created
    // below it (root included), as with a share gone or a path that is wrong.
    const fs::path station = scratch.Path() / "station";
    std::ofstream(station) << "in the way";
    {
        RecordWriter writer(Options());
        for (int i = 0; i < 5; ++i) {
            writer.Add(Result(i, JobOutcome::Succeeded, JobStep::Status, i), kStation);
            writer.AppendLogLine(At(std::chrono::milliseconds(i)), "通道 " + std::to_string(i + 1));
        }
        EXPECT_FALSE(writer.Flush(300ms)) << "nothing can be written";
        ASSERT_TRUE(PollUntil(10s, [&] { return !reports.Of(WriterReport::CannotWrite).empty(); }));
        const WriterCounts kept = writer.Counts();
        EXPECT_EQ(kept.keptRecords, 5u);
        EXPECT_EQ(kept.keptLines, 5u);
        EXPECT_EQ(kept.writtenRecords, 0u);

        const auto failures = reports.Of(WriterReport::CannotWrite);
        ASSERT_EQ(failures.size(), 1u) << "one report for the outage, not one per retry";
        EXPECT_NE(failures[0].error.find(station.string()), std::string::npos) << failures[0].error;
        EXPECT_NE(failures[0].error.find("Not a directory"), std::string::npos)
            << failures[0].error;

        fs::remove(station);  // the folder comes back
        writer.Add(Result(5, JobOutcome::Failed, JobStep::Status, 5), kStation);
        ASSERT_TRUE(writer.Flush(10s));
        const auto again = reports.Of(WriterReport::WritingAgain);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].records, 5u) << "the five kept during the outage";
        EXPECT_EQ(again[0].droppedRecords, 0u);
    }
    EXPECT_EQ(Numbers(DayFile("2026-12-17.csv")), Range(1, 6));
    const std::string log = ReadFile(scratch.Path() / "station" / "logs" / "2026-12-17.log");
    EXPECT_EQ(log,
              "09:15:02 通道 1\r\n09:15:02 通道 2\r\n09:15:02 通道 3\r\n09:15:02 通道 4\r\n"
              "09:15:02 通道 5\r\n");
}

// Platform files that fail while `failing` is set: a full disk.
class FullDisk : public PassThroughFiles {
  public:
    std::string Append(const fs::path& file, std::string_view bytes, bool toDisk) override {
        if (failing) {
            return file.string() + ": writing failed: No space left on device (errno 28)";
        }
        return real->Append(file, bytes, toDisk);
    }
    std::atomic<bool> failing{false};
};

TEST_F(RecordWriterTest, PastTheMemoryBoundTheNewestAreDroppedAndCounted) {
    auto disk = std::make_shared<FullDisk>();
    RecordWriterOptions options = Options();
    options.files = disk;
    options.keptRecordLimit = 3;
    options.keptLineLimit = 2;
    {
        RecordWriter writer(options);
        writer.Add(Result(0, JobOutcome::Succeeded, JobStep::Status), kStation);
        ASSERT_TRUE(writer.Flush(10s));
        disk->failing = true;
        for (int i = 1; i <= 5; ++i) {
            writer.Add(Result(i, JobOutcome::Succeeded, JobStep::Status, i), kStation);
            writer.AppendLogLine(At(), "line " + std::to_string(i));
        }
        ASSERT_TRUE(PollUntil(10s, [&] {
            const WriterCounts c = writer.Counts();
            return c.droppedRecords + c.droppedLines == 5;
        }));
        EXPECT_FALSE(writer.Flush(100ms)) << "the kept ones wait for the disk";
        ASSERT_EQ(reports.Of(WriterReport::Dropped).size(), 1u) << "reported at the first drop";
        EXPECT_EQ(writer.Counts().droppedRecords, 0u + 2);
        EXPECT_EQ(writer.Counts().droppedLines, 0u + 3);
        EXPECT_EQ(writer.Counts().keptRecords, 3u);

        disk->failing = false;
        writer.Add(Result(6, JobOutcome::Succeeded, JobStep::Status, 6), kStation);
        ASSERT_TRUE(writer.Flush(10s));
        const auto again = reports.Of(WriterReport::WritingAgain);
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(again[0].records, 3u) << "the three kept during the outage";
        EXPECT_EQ(again[0].lines, 2u);
        EXPECT_EQ(again[0].droppedRecords, 2u);
        EXPECT_EQ(again[0].droppedLines, 3u);
    }
    EXPECT_EQ(Numbers(DayFile("2026-12-17.csv")), Range(1, 5));
    const auto rows = PythonCsvRows(DayFile("2026-12-17.csv"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[4][7], "4") << "kept records are written in order";
    EXPECT_EQ(rows[5][7], "7") << "then the one that came after the outage";
}

TEST_F(RecordWriterTest, ClosingWithRecordsStillKeptReportsThem) {
    const fs::path station = scratch.Path() / "station";
    std::ofstream(station) << "in the way";
    {
        RecordWriter writer(Options());
        writer.Add(Result(0, JobOutcome::Succeeded, JobStep::Status), kStation);
        const WriterEnd end = writer.CloseBy(std::chrono::steady_clock::now() + 1s);
        EXPECT_TRUE(end.settled);
        EXPECT_EQ(end.recordsNotWritten, 1u);
        EXPECT_TRUE(writer.WaitClosed(0ms));
    }
    const auto lost = reports.Of(WriterReport::NotWritten);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_EQ(lost[0].records, 1u);
    EXPECT_NE(lost[0].error.find(station.string()), std::string::npos);
}

// A records folder whose parent is missing (a share that is not mounted): the default
// folder is made with its parents; a folder given by the user is not, its rows wait in
// memory, and they are written once the parent is there.
TEST_F(RecordWriterTest, AGivenFoldersParentIsNeverMade) {
    for (const bool makeParents : {true, false}) {
        SCOPED_TRACE(makeParents ? "the default folder" : "a folder given");
        ScratchFolder scratch;
        const fs::path share = scratch.Path() / "share";
        RecordWriterOptions options = Options();
        options.folder = share / "station";
        options.makeParents = makeParents;
        RecordWriter writer(options);
        writer.Add(Result(0, JobOutcome::Succeeded, JobStep::Status), kStation);
        EXPECT_EQ(writer.Flush(2s), makeParents);
        EXPECT_EQ(fs::exists(share), makeParents);
        if (!makeParents) {
            EXPECT_EQ(writer.Counts().keptRecords, 1u);
            fs::create_directory(share);  // mounted
            ASSERT_TRUE(writer.Flush(10s));
        }
        EXPECT_EQ(Numbers(share / "station" / "records" / "2026-12-17.csv"), Range(1, 1));
    }
}

// What the writer's files see of an end: its waits for the folder's lock that begin
// once the end has begun, and whether the end has returned.
struct EndEvents {
    std::mutex lock;
    std::condition_variable changed;
    bool ending = false;       // under lock
    int locksTriedInEnd = 0;   // under lock
    bool endReturned = false;  // under lock
};

class LockWatch : public PassThroughFiles {
  public:
    explicit LockWatch(EndEvents& events) : events(events) {}
    std::string Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                     std::unique_ptr<RecordLock>& lock) override {
        {
            std::lock_guard<std::mutex> hold(events.lock);
            if (events.ending) {
                ++events.locksTriedInEnd;
                events.changed.notify_all();
            }
        }
        return real->Lock(file, bound, lock);
    }

  private:
    EndEvents& events;
};

// Another writer holds the folder's lock while this one ends, and lets it go while the
// end waits for it, near the end's deadline, or only after the end has returned. The
// end's count and the rows on the disk agree, and still agree well after the lock is
// free with the writer object alive: what the end abandoned is never written later. A
// lock held past the end does not hold the end up: it returns while the lock is held.
TEST_F(RecordWriterTest, AnEndsCountIsTheTruthAfterTheLockIsReleased) {
    enum class Release { WhileTheEndWaits, NearTheDeadline, AfterTheEnd };
    const struct {
        const char* name;
        Release release;
        std::chrono::milliseconds deadline;       // of the end, from its start
        std::optional<std::uint64_t> notWritten;  // nothing: either way, as long as it agrees
    } cases[] = {
        {"released while the end waits", Release::WhileTheEndWaits, 30s, 0},
        {"released near the deadline", Release::NearTheDeadline, 600ms, std::nullopt},
        {"held past the end", Release::AfterTheEnd, 600ms, 3},
    };
    // A hang's guard for the other writer's waits, not a measure.
    constexpr auto kGuard = 60s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        EndEvents events;
        RecordWriterOptions options = Options();
        options.folder = folder.Path();
        options.lockBound = 200ms;
        options.files = std::make_shared<LockWatch>(events);
        const fs::path records = folder.Path() / "records";
        fs::create_directories(records);
        std::unique_ptr<RecordLock> held;
        ASSERT_EQ(PlatformRecordFiles()->Lock(records / "records.lock", 1s, held), "");
        RecordWriter writer(options);
        for (int i = 0; i < 3; ++i) {
            writer.Add(Result(i, JobOutcome::Succeeded, JobStep::Status, i), kStation);
        }
        {
            std::lock_guard<std::mutex> hold(events.lock);
            events.ending = true;
        }
        const auto start = std::chrono::steady_clock::now();
        bool heldThroughTheEnd = false;
        std::thread other([&] {
            std::unique_lock<std::mutex> hold(events.lock);
            switch (c.release) {
                case Release::WhileTheEndWaits:
                    events.changed.wait_for(hold, kGuard,
                                            [&] { return events.locksTriedInEnd > 0; });
                    break;
                case Release::NearTheDeadline:
                    events.changed.wait_until(hold, start + c.deadline - 20ms,
                                              [&] { return events.endReturned; });
                    break;
                case Release::AfterTheEnd:
                    heldThroughTheEnd =
                        events.changed.wait_for(hold, kGuard, [&] { return events.endReturned; });
                    break;
            }
            hold.unlock();
            held.reset();
        });
        const WriterEnd end = writer.CloseBy(start + c.deadline);
        {
            std::lock_guard<std::mutex> hold(events.lock);
            events.endReturned = true;
        }
        events.changed.notify_all();
        other.join();
        EXPECT_TRUE(end.settled);
        if (c.release == Release::AfterTheEnd) {
            EXPECT_TRUE(heldThroughTheEnd) << "the end waited for the lock past its deadline";
        }
        if (c.notWritten) {
            EXPECT_EQ(end.recordsNotWritten, *c.notWritten);
        }
        const auto onDisk = [&] {
            return fs::exists(records / "2026-12-17.csv")
                       ? Numbers(records / "2026-12-17.csv").size()
                       : std::size_t{0};
        };
        EXPECT_EQ(onDisk() + end.recordsNotWritten, 3u);
        EXPECT_TRUE(writer.WaitClosed(0ms)) << "the writer has ended: it writes nothing later";
        // The lock is free and the writer lives on: a writer that finished abandoned rows
        // would do it within many of its retry intervals.
        writer.Retry();
        std::this_thread::sleep_for(options.retryInterval * 50 + options.lockBound * 2);
        EXPECT_EQ(onDisk() + end.recordsNotWritten, 3u) << "later";
    }
}

TEST_F(RecordWriterTest, LogMirrorEndsALineCutShortAndKeepsOneLinePerLine) {
    const fs::path logs = scratch.Path() / "station" / "logs";
    fs::create_directories(logs);
    std::ofstream(logs / "2026-12-17.log", std::ios::binary) << "09:00:00 cut sh";
    {
        RecordWriter writer(Options());
        writer.AppendLogLine(At(), "two\r\nlines");
        LocalTime next = ToLocalTime(At(24h));
        writer.AppendLogLine(next, "tomorrow");
        ASSERT_TRUE(writer.Flush(10s));
    }
    EXPECT_EQ(ReadFile(logs / "2026-12-17.log"), "09:00:00 cut sh\r\n09:15:02 two  lines\r\n");
    EXPECT_EQ(ReadFile(logs / "2026-12-18.log"), "09:15:02 tomorrow\r\n");
}

}  // namespace
