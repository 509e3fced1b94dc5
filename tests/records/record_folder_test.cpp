// The record folder under floor events, with the platform's real file calls (natively
// and under Wine): folders and files moved away or deleted between two writes, file
// layers that fail half-way, several writers on one folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/csv.h"
#include "records/day_file.h"
#include "records/record_line.h"
#include "records/record_writer.h"
#include "records/socket_file.h"
#include "tests/records/pass_through_files.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed afterwards.
class Scratch {
  public:
    // The random suffix keeps test programs running at the same time out of each other's folders.
    Scratch() {
        std::random_device random;
        path = fs::temp_directory_path() / ("orvalen-folder-" + std::to_string(random()));
        fs::create_directories(path);
    }
    ~Scratch() {
        // The overload with an error code doesn't throw for a file that can't be deleted; an
        // exception leaving a destructor would end the whole test program.
        std::error_code error;
        fs::remove_all(path, error);
    }
    fs::path path;
};

// 2026-12-17T01:15:02.123Z plus offset.
std::chrono::system_clock::time_point At(std::chrono::milliseconds offset = {}) {
    // The moment is fixed, so a test can't cross midnight while it runs.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797470102)) + 123ms + offset;
}

// A failed result whose reason identifies the row when the file is read back. The offset moves
// start and end together, so the duration stays 1500 ms.
JobResult Result(int channelIndex, const std::string& reason, long offsetMs = 0) {
    JobResult r;
    r.channelIndex = channelIndex;
    r.outcome = JobOutcome::Failed;
    r.step = JobStep::Status;
    r.reason = reason;
    r.started = At(std::chrono::milliseconds(offsetMs));
    r.ended = r.started + 1500ms;
    r.duration = 1500ms;
    return r;
}

// Binary mode keeps the BOM and every CR LF as they are on disk. A file that can't be opened reads
// as an empty string, so a comparison with expected text fails instead of the read.
std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The day comes from local time: 01:15 UTC is still 16 December in a zone two hours behind UTC.
// Tests that go through RecordWriter therefore compute the file name instead of writing it out.
std::string DayOfAt() {
    return DayName(ToLocalTime(At()));
}

// What a day file holds, checked: BOM and header first, one header, whole rows of 14
// fields.
struct DayRows {
    std::vector<std::uint64_t> numbers;
    std::vector<std::string> reasons;
};

// Parses a day file and gives back the number and reason of each row after the header, in file
// order. The checks are EXPECTs, so one bad row is reported and the rest are still read.
DayRows CheckedRows(const fs::path& file) {
    DayRows out;
    const std::string text = ReadFile(file);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
    // header's first field must follow the BOM directly.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBFrecord,", 0), 0u) << file << " starts with BOM and header";
    const CsvParse parse = ParseCsv(text);
    // The parser's complete length stops short of the text when the last row has no end, so
    // equality means nothing is left over.
    EXPECT_EQ(parse.completeLength, text.size()) << file << " ends on a partial row";
    EXPECT_FALSE(parse.malformed) << file;
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        const auto& row = parse.rows[i];
        EXPECT_EQ(row.size(), std::size_t(kRecordFieldCount)) << file << " row " << i;
        // Guards the indexing below: row[11] would read past the end of a shorter row.
        if (row.size() == std::size_t(kRecordFieldCount)) {
            EXPECT_NE(row[0], "record") << file << ": a second header at row " << i;
            out.numbers.push_back(std::stoull(row[0]));
            // Counting from 0, field 11 is the reason: record is 0, channel is 7, code is 10.
            out.reasons.push_back(row[11]);
        }
    }
    return out;
}

const AttemptContext kStation{"LINE-3", "COM24", 115200};

RecordWriterOptions Options(const fs::path& folder) {
    RecordWriterOptions options;
    options.folder = folder;
    // A short retry interval, so that a failed write is tried again many times over within the 10
    // s that the tests give Flush.
    options.retryInterval = 20ms;
    return options;
}

// Writes rows "<prefix>1".."<prefix>count" and log lines, and waits for the disk.
void WriteRows(RecordWriter& writer, const std::string& prefix, int count) {
    // Row i starts i milliseconds after At(), and its log line carries the same text as its
    // reason, so both files can be checked against one name. Callers call Flush before they look
    // at the disk.
    for (int i = 1; i <= count; ++i) {
        writer.Add(Result(i - 1, prefix + std::to_string(i), i), kStation);
        writer.AppendLogLine(At(std::chrono::milliseconds(i)), prefix + std::to_string(i));
    }
}

// One disturbance and what it must lead to. The numbers and firstStays describe the day file at
// its usual path, not a copy that the event moved elsewhere.
struct FloorEvent {
    const char* name;
    // Done to the station folder between the two batches.
    void (*act)(const fs::path& station, const std::string& day);
    // The numbers of the second batch in the day file that holds it.
    std::vector<std::uint64_t> secondNumbers;
    // Whether the day file still holds the first batch.
    bool firstStays;
};

// The first batch takes 1 to 3. The second goes on from 4 as long as either the lock file or the
// day file is left to tell the last number; it starts again at 1 only in the events that take both
// away. The lambdas capture nothing, which lets them convert to the plain function pointer in act.
const FloorEvent kFloorEvents[] = {
    {"records folder removed",
     [](const fs::path& station, const std::string&) { fs::remove_all(station / "records"); },
     {1, 2, 3},
     false},
    {"station folder renamed (moved to a stick)",
     [](const fs::path& station, const std::string&) {
         // The new place is beside the station folder but still inside the scratch folder, so it
         // is cleaned up with the rest.
         fs::rename(station, station.parent_path() / "moved");
     },
     {1, 2, 3},
     false},
    {"day file deleted: the lock file keeps the numbering",
     [](const fs::path& station, const std::string& day) {
         fs::remove(station / "records" / (day + ".csv"));
     },
     {4, 5, 6},
     false},
    {"day file moved away and the lock file deleted: a new series",
     [](const fs::path& station, const std::string& day) {
         // The file leaves the records folder altogether; left there under a day's name, it could
         // still be counted for the numbering.
         fs::rename(station / "records" / (day + ".csv"), station.parent_path() / "away.csv");
         fs::remove(station / "records" / kRecordLockName);
     },
     {1, 2, 3},
     false},
    {"lock file deleted: numbering from the files",
     [](const fs::path& station, const std::string&) {
         fs::remove(station / "records" / kRecordLockName);
     },
     {4, 5, 6},
     true},
    {"logs folder removed",
     [](const fs::path& station, const std::string&) { fs::remove_all(station / "logs"); },
     {4, 5, 6},
     true},
};

TEST(RecordFolder, FloorEventsBetweenTwoBatchesLoseNoRowAndWriteNoneTwice) {
    for (const FloorEvent& event : kFloorEvents) {
        SCOPED_TRACE(event.name);
        Scratch scratch;
        const fs::path station = scratch.path / "station";
        const std::string day = DayOfAt();
        const fs::path dayFile = station / "records" / (day + ".csv");
        const fs::path logFile = station / "logs" / (day + ".log");
        {
            // The writer lives in a block of its own, so it is destroyed before the files are read
            // and before Scratch deletes the folder.
            RecordWriter writer(Options(station));
            WriteRows(writer, "a", 3);
            // The first batch has to be on disk before the event acts; otherwise the event could
            // find nothing to remove, and the first rows could land after it.
            ASSERT_TRUE(writer.Flush(10s));
            event.act(station, day);
            WriteRows(writer, "b", 3);
            ASSERT_TRUE(writer.Flush(10s)) << "the folder is made again at once";
        }
        const DayRows rows = CheckedRows(dayFile);
        std::vector<std::uint64_t> expected;
        std::vector<std::string> reasons;
        // With the lock file deleted, for example, the file must hold 1, 2, 3 and then 4, 5, 6.
        // With the records folder removed it holds only the second batch, numbered 1, 2, 3.
        if (event.firstStays) {
            expected = {1, 2, 3};
            reasons = {"a1", "a2", "a3"};
        }
        expected.insert(expected.end(), event.secondNumbers.begin(), event.secondNumbers.end());
        reasons.insert(reasons.end(), {"b1", "b2", "b3"});
        EXPECT_EQ(rows.numbers, expected);
        EXPECT_EQ(rows.reasons, reasons);
        const std::string log = ReadFile(logFile);
        // The last line of the second batch is enough to show that logging went on, whether the
        // log file was kept or made anew.
        EXPECT_NE(log.find(" b3\r\n"), std::string::npos) << log;
        // The lock file ends up with the last number issued and its day, such as "6" and
        // "2026-12-17", each on its own CR LF line. This holds also for the events that deleted
        // it.
        EXPECT_EQ(ReadFile(station / "records" / kRecordLockName),
                  std::to_string(expected.back()) + "\r\n" + day + "\r\n");
    }
}

// The platform's file calls, with one append that fails once armed: it writes only
// part of the bytes, or all of them and then reports the flush failing.
class FailingAppend : public PassThroughFiles {
  public:
    enum Mode { WritesHalf, FlushFails };
    explicit FailingAppend(Mode mode) : mode(mode) {}

    std::string Append(const fs::path& file, std::string_view bytes, bool toDisk) override {
        // The exchange comes first, so the first append after arming clears the flag whatever file
        // it is for; the failure happens only if that file is a .csv. One arming thus gives at
        // most one failure, even with calls from several threads.
        if (!armed.exchange(false) || file.extension() != ".csv") {
            return real->Append(file, bytes, toDisk);
        }
        // The half is rounded down: of 101 bytes, 50 are written. The bytes go to the real file,
        // so the retry meets the same content as after a real failure.
        const std::string_view written =
            mode == WritesHalf ? bytes.substr(0, bytes.size() / 2) : bytes;
        // A real error is passed on without being counted, so failures counts only the staged
        // ones.
        if (std::string error = real->Append(file, written, toDisk); !error.empty()) {
            return error;
        }
        ++failures;
        // When the flush fails, the whole row is in the file although the caller gets an error.
        // Only a look at the file tells the two modes apart.
        return file.string() + (mode == WritesHalf ? ": writing failed: disk full (28)"
                                                   : ": flushing failed: I/O error (5)");
    }

    std::atomic<bool> armed{false};
    std::atomic<int> failures{0};

  private:
    Mode mode;
};

TEST(RecordFolder, AFailedAppendIsRetriedWithoutAFragmentOrASecondCopy) {
    struct Case {
        FailingAppend::Mode mode;
        const char* name;
        bool partialFile;  // the fragment goes to .partial
    };
    for (const Case& c : {Case{FailingAppend::WritesHalf, "half the row written", true},
                          Case{FailingAppend::FlushFails, "the flush fails", false}}) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        auto files = std::make_shared<FailingAppend>(c.mode);
        RecordWriterOptions options = Options(scratch.path);
        options.files = files;
        const fs::path dayFile = scratch.path / "records" / (DayOfAt() + ".csv");
        {
            RecordWriter writer(options);
            WriteRows(writer, "a", 2);
            ASSERT_TRUE(writer.Flush(10s));
            // Armed only after the first batch is flushed, so the failure hits a file that already
            // has a header and two whole rows.
            files->armed = true;
            WriteRows(writer, "b", 2);
            ASSERT_TRUE(writer.Flush(10s)) << "retried after the failure";
            EXPECT_EQ(files->failures, 1);
            // Four rows were added and four are counted: the failed try of b1 doesn't count as a
            // written record.
            EXPECT_EQ(writer.Counts().writtenRecords, 4u);
        }
        const DayRows rows = CheckedRows(dayFile);
        EXPECT_EQ(rows.reasons, (std::vector<std::string>{"a1", "a2", "b1", "b2"}));
        EXPECT_EQ(rows.numbers, (std::vector<std::uint64_t>{1, 2, 3, 4}))
            << "the row keeps its number across the retry";
        fs::path aside = dayFile;
        // += on a path adds text without a separator, giving "<day>.csv.partial" beside the day
        // file; /= would name something inside it.
        aside += ".partial";
        // After a failed flush the row is found whole, so there is nothing to set aside.
        EXPECT_EQ(fs::exists(aside), c.partialFile);
        if (c.partialFile) {
            // The fragment starts with 3 because a1 and a2 took 1 and 2, and b1 was the row being
            // appended.
            EXPECT_EQ(ReadFile(aside).rfind("3,", 0), 0u) << "the fragment of row 3";
        }
    }
}

TEST(RecordFolder, AHalfWrittenFirstRowOfANewFileLeavesBomAndHeaderOnce) {
    Scratch scratch;
    auto files = std::make_shared<FailingAppend>(FailingAppend::WritesHalf);
    // Armed before any call, so the cut falls on the new day file before it holds one whole row.
    files->armed = true;
    DayFiles days(scratch.path, files, 5s);
    // Empty means that no number has been issued yet. AppendRow fills it in, and passing the same
    // variable again marks the call as a retry of the same row.
    std::optional<std::uint64_t> number;
    const auto line = [](std::uint64_t n) { return RecordLine(n, Result(0, "only"), kStation); };
    EXPECT_FALSE(days.AppendRow("2026-12-17", number, line).error.empty());
    // The number is issued although the append failed; the retry below has to use it again rather
    // than take 2.
    ASSERT_EQ(number, std::optional<std::uint64_t>(1));
    const DayFiles::Append again = days.AppendRow("2026-12-17", number, line);
    EXPECT_TRUE(again.error.empty()) << again.error;
    EXPECT_EQ(again.setAside.size(), 1u);
    const DayRows rows = CheckedRows(scratch.path / "2026-12-17.csv");
    EXPECT_EQ(rows.numbers, (std::vector<std::uint64_t>{1}));
}

// A day file begun by an earlier version (header up to polls) gets the header with the
// job's columns once, appended before its first row that has them, by whichever writer
// comes first (here a writer started again in between); the file is only appended to.
TEST(RecordFolder, AnEarlierVersionsDayFileGetsTheNewHeaderOnceBeforeItsFirstNewRow) {
    // Written out in full rather than built from the current constants, since this layout must
    // stay the same when the current header changes.
    const std::string oldHeader =
        "\xEF\xBB\xBF"
        "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,"
        "status,polls\r\n";
    const std::string oldRow =
        "1,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:03.623+08:00,1500,LINE-3,COM24,115200,"
        "1,failed,status,,old,,0\r\n";
    AttemptContext withJob = kStation;
    withJob.job = {"L-1", "P", "O", {}};
    // Gives the same bytes for the same number, so it can serve both as the callback that
    // AppendRow calls and as the way to build the expected text.
    const auto row = [&](std::uint64_t n) {
        return RecordLine(n, Result(1, "new", static_cast<long>(n)), withJob);
    };
    // Each case gives the file's content before and what must be left of it. In the case with the
    // cut row, "2,2026-12" goes from the day file but its 2 counts as used, so the first new row
    // is 3 and not 2.
    const struct {
        const char* name;
        std::string before;
        std::string kept;  // what of before stays in the file
        bool upgraded;
        std::uint64_t first;  // the first new row's number (past a cut row's too)
    } cases[] = {
        {"old header and a row", oldHeader + oldRow, oldHeader + oldRow, true, 2},
        {"old header alone", oldHeader, oldHeader, true, 1},
        {"old header, a row and one cut short", oldHeader + oldRow + "2,2026-12",
         oldHeader + oldRow, true, 3},
        {"upgraded already", oldHeader + oldRow + kRecordHeaderRow,
         oldHeader + oldRow + kRecordHeaderRow, false, 2},
        {"the current header", kRecordFileStart + oldRow, kRecordFileStart + oldRow, false, 2},
        {"empty", "", kRecordFileStart, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        const fs::path file = scratch.path / "2026-12-17.csv";
        {
            // Binary mode again, so that CR LF isn't translated on Windows; the block closes the
            // file before DayFiles opens it.
            std::ofstream out(file, std::ios::binary);
            out << c.before;
        }
        // Two separate DayFiles stand for a writer started again. The second knows of the header
        // only from the file, and must not add another. Each has an empty number, so it takes the
        // next one.
        for (int writer = 0; writer < 2; ++writer) {
            DayFiles days(scratch.path, PlatformRecordFiles(), 5s);
            std::optional<std::uint64_t> number;
            ASSERT_EQ(days.AppendRow("2026-12-17", number, row).error, "");
        }
        // The comparison is byte for byte. For the old header with one row, it is that text, the
        // new header row, then rows 2 and 3.
        const std::string expected =
            c.kept + (c.upgraded ? kRecordHeaderRow : "") + row(c.first) + row(c.first + 1);
        EXPECT_EQ(ReadFile(file), expected);
    }
}

// A row whose append failed is tried again with the bytes and into the day file of its
// first try, however it would be made now (a time zone or the clock changed between).
TEST(RecordFolder, ARetriedRowIsTheBytesOfItsFirstTry) {
    for (const FailingAppend::Mode mode : {FailingAppend::WritesHalf, FailingAppend::FlushFails}) {
        SCOPED_TRACE(mode == FailingAppend::WritesHalf ? "half written" : "flush failed");
        Scratch scratch;
        auto files = std::make_shared<FailingAppend>(mode);
        files->armed = true;
        DayFiles days(scratch.path, files, 5s);
        std::optional<std::uint64_t> number;
        // Counts how often the callback is asked for a row, which shows whether the retry made the
        // row anew.
        int renderings = 0;
        const auto line = [&](std::uint64_t n) {
            // Each rendering differs, as the local time does after a time zone change.
            ++renderings;
            // The first rendering says "try1" and starts one hour after At(); a second would say
            // "try2" and start two hours after, so a row made again can't pass for the first.
            return RecordLine(
                n, Result(0, "try" + std::to_string(renderings), renderings * 3600000L), kStation);
        };
        EXPECT_NE(days.AppendRow("2026-12-17", number, line).error, "");
        // The retry names the next day, as it would after midnight or a change of clock, but the
        // row must still go into the file of the 17th.
        const DayFiles::Append again = days.AppendRow("2026-12-18", number, line);
        EXPECT_EQ(again.error, "");
        // After the failed flush the whole row is found in the file, so the retry reports it as
        // written instead of appending a copy. After the half write it has to be appended.
        EXPECT_EQ(again.alreadyWritten, mode == FailingAppend::FlushFails);
        const DayRows rows = CheckedRows(scratch.path / "2026-12-17.csv");
        EXPECT_EQ(rows.reasons, (std::vector<std::string>{"try1"}));
        EXPECT_FALSE(fs::exists(scratch.path / "2026-12-18.csv"));
        // One rendering for two tries: the retry used the bytes kept from the first.
        EXPECT_EQ(renderings, 1);
    }
}

// The platform's file calls, with replacing the day file failing a number of times.
class FailingReplace : public PassThroughFiles {
  public:
    // Counts down, so setting failures to 3 makes three replacements of a .csv file fail and lets
    // the fourth through. Other files go straight to the platform.
    std::string Replace(const fs::path& file, std::string_view bytes) override {
        if (file.extension() == ".csv" && failures > 0) {
            --failures;
            return file.string() + ": renaming failed: Permission denied (errno 13)";
        }
        return real->Replace(file, bytes);
    }

    std::atomic<int> failures{0};
};

TEST(RecordFolder, ACutRowIsSetAsideOnceWhenTheFileCannotBeCutBackAtFirst) {
    Scratch scratch;
    const fs::path dayFile = scratch.path / "2026-12-17.csv";
    // The row breaks off without a line end, but its number can still be read, so 2 counts as
    // taken.
    const std::string fragment = "2,2026-12-17 01:15:02.123,COM";
    // The unnamed stream closes at the end of the statement, so the content is on file before
    // DayFiles reads it.
    std::ofstream(dayFile, std::ios::binary)
        << kRecordFileStart << RecordLine(1, Result(0, "whole"), kStation) << fragment;
    auto files = std::make_shared<FailingReplace>();
    files->failures = 3;
    DayFiles days(scratch.path, files, 5s);
    std::optional<std::uint64_t> number;
    const auto line = [](std::uint64_t n) { return RecordLine(n, Result(1, "next"), kStation); };
    // Three tries use up the three failures. Each meets the same cut row, since the day file
    // couldn't be replaced.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(days.AppendRow("2026-12-17", number, line).error, "") << "try " << i;
    }
    const DayFiles::Append append = days.AppendRow("2026-12-17", number, line);
    EXPECT_EQ(append.error, "");
    // Four tries saw the fragment but it is set aside once, ended with CR LF so that a later
    // fragment would start on its own line.
    EXPECT_EQ(ReadFile(scratch.path / "2026-12-17.csv.partial"), fragment + "\r\n");
    EXPECT_EQ(CheckedRows(dayFile).reasons, (std::vector<std::string>{"whole", "next"}));
    EXPECT_EQ(number, std::optional<std::uint64_t>(3)) << "the fragment's number is not reissued";
}

// sockets.csv as another tool or a crash may have left it: the next replacement finds
// BOM and header once, the whole rows kept, a cut row set aside beside the file.
TEST(RecordFolder, SocketReplacementsAreAppendedAsWholeRowsUnderOneHeader) {
    const SocketReplacementRow earlier{At(), "S1", "COM3", 4, "Wang", 9876};
    // One minute later and without an operator, so the two rows can't be mistaken for each other,
    // and an empty field is written too.
    const SocketReplacementRow next{At(60000ms), "S1", "COM3", 5, "", 12};
    const std::string earlierRow = SocketReplacementLine(earlier);
    const std::string nextRow = SocketReplacementLine(next);
    // Twenty bytes can't reach the row's end: the part from its first comma on is already 22 bytes
    // long.
    const std::string cut = earlierRow.substr(0, 20);
    const struct {
        const char* name;
        // An optional keeps "no file yet" apart from a file that exists but is empty.
        std::optional<std::string> before;  // nothing: no file yet
        std::string after;
        std::string setAside;  // sockets.csv.partial; empty: none
    } cases[] = {
        {"no file yet", std::nullopt, kSocketFileStart + nextRow, ""},
        {"only the BOM of a first write that was cut", std::string("\xEF\xBB\xBF"),
         kSocketFileStart + nextRow, ""},
        {"whole rows", kSocketFileStart + earlierRow, kSocketFileStart + earlierRow + nextRow, ""},
        {"a row cut mid-way by another writer", kSocketFileStart + earlierRow + cut,
         kSocketFileStart + earlierRow + nextRow, cut + "\r\n"},
    };
    for (const auto& c : cases) {
        Scratch scratch;
        const fs::path file = scratch.path / "records" / kSocketFileName;
        // Without a file the records folder isn't made either, so the first case also needs the
        // call to create it.
        if (c.before) {
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << *c.before;
        }
        const DayFiles::Append append =
            AppendSocketReplacements(*PlatformRecordFiles(), scratch.path / "records", {next}, 5s);
        EXPECT_EQ(append.error, "") << c.name;
        EXPECT_EQ(ReadFile(file), c.after) << c.name;
        const fs::path partial = file.string() + ".partial";
        // A missing file counts as empty here, which matches the cases where nothing is set aside.
        EXPECT_EQ(fs::exists(partial) ? ReadFile(partial) : "", c.setAside) << c.name;
        EXPECT_EQ(append.setAside.size(), c.setAside.empty() ? 0u : 1u) << c.name;
    }
    // Compared from the first comma on, because the time before it depends on the local zone.
    // Channel 4 in the struct is written as 5: the struct counts from 0, the file from 1.
    EXPECT_EQ(earlierRow.substr(earlierRow.find(',')), ",S1,COM3,5,Wang,9876\r\n");
}

// Writers in threads of one process, each with its own file handles and lock handle:
// the lock serialises them as it does processes.
TEST(RecordFolder, FourWritersInOneFolderNumberUniquelyUnderOneHeader) {
    Scratch scratch;
    constexpr int kWriters = 4;
    constexpr int kRounds = 3;
    std::vector<std::thread> threads;
    std::atomic<int> flushed{0};
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            // Each thread makes its own writer, so the writers share nothing but the folder.
            RecordWriter writer(Options(scratch.path));
            for (int round = 0; round < kRounds; ++round) {
                for (int channel = 0; channel < 24; ++channel) {
                    // Reasons such as "w2r0c17" occur once in the whole run, so a row written
                    // twice or lost shows up in the set below. The rows share one start time and
                    // so one day file.
                    writer.Add(
                        Result(channel, "w" + std::to_string(w) + "r" + std::to_string(round) +
                                            "c" + std::to_string(channel)),
                        kStation);
                }
                // A fatal assertion would only leave this lambda, so successes are counted and
                // checked after the join: 4 writers times 3 rounds make 12.
                if (writer.Flush(60s)) {
                    ++flushed;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(flushed, kWriters * kRounds);
    const DayRows rows = CheckedRows(scratch.path / "records" / (DayOfAt() + ".csv"));
    std::vector<std::uint64_t> sorted = rows.numbers;
    // Sorting drops the order but keeps duplicates, so a repeated number still breaks the
    // comparison with 1 to 288 (4 x 3 x 24).
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint64_t> all(kWriters * kRounds * 24);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i + 1;
    }
    EXPECT_EQ(sorted, all) << "every number once, none missing";
    EXPECT_EQ(std::set<std::string>(rows.reasons.begin(), rows.reasons.end()).size(), all.size())
        << "every row once";
}

TEST(RecordFolder, TheLockWaitIsBoundedWhileAnotherWriterHoldsIt) {
    Scratch scratch;
    auto files = PlatformRecordFiles();
    std::unique_ptr<RecordLock> held;
    // Takes the lock directly, as another writer would, under the name that DayFiles uses in this
    // folder.
    ASSERT_EQ(files->Lock(scratch.path / kRecordLockName, 1s, held), "");
    // The wait is limited to 50 ms, so the append gives up while the lock is still held.
    DayFiles days(scratch.path, files, 50ms);
    std::optional<std::uint64_t> number;
    const DayFiles::Append blocked = days.AppendRow("2026-12-17", number, [](std::uint64_t n) {
        return RecordLine(n, Result(0, "x"), kStation);
    });
    EXPECT_NE(blocked.error.find("another writer held it"), std::string::npos) << blocked.error;
    EXPECT_FALSE(number) << "no number is issued without the lock";
    // Destroying the lock object releases the lock; the same DayFiles must then succeed, and the
    // refused try has used up no number.
    held.reset();
    const DayFiles::Append freed = days.AppendRow("2026-12-17", number, [](std::uint64_t n) {
        return RecordLine(n, Result(0, "x"), kStation);
    });
    EXPECT_EQ(freed.error, "");
    EXPECT_EQ(number, std::optional<std::uint64_t>(1));
}

TEST(RecordFolder, NumberingNeverReissuesANumberOfAnyDayFile) {
    // Bare rows in which only the leading number matters to this test.
    const std::string row7 = "7,x,,0,S,P,1,1,failed,status,,,,\r\n";
    const std::string row30 = "30,x,,0,S,P,1,1,failed,status,,,,\r\n";
    // The lock file's text and the day files found at the start, with the number that the next row
    // must get.
    struct Case {
        const char* name;
        const char* lockText;  // nullptr: no lock file
        // Rows after the header, by day file; 2026-12-17 is the row's day.
        std::vector<std::pair<std::string, std::string>> days;
        std::uint64_t next;
    };
    // The expected number is one more than the highest that the lock file or the day files show.
    // With the restored backup that is 31, from 2, 7 and 30. In the last two cases the older file
    // holds the 30, so looking at the newest alone would give 8 and lead to numbers used before.
    const Case cases[] = {
        {"empty folder", nullptr, {}, 1},
        {"lock file ahead of the day file (today's rows moved away)",
         "40\r\n2026-12-17\r\n",
         {},
         41},
        {"today's file ahead of the lock file", "2\r\n2026-12-17\r\n", {{"2026-12-17", row7}}, 8},
        {"lock file restored from a backup: yesterday's file is ahead",
         "2\r\n2026-12-10\r\n",
         {{"2026-12-10", row7}, {"2026-12-16", row30}},
         31},
        {"lock file of an older writer (no day): the newest day file counts",
         "2\r\n",
         {{"2026-12-16", row30}},
         31},
        {"lock file unreadable: every day file counts",
         "garbage",
         {{"2026-12-01", row30}, {"2026-12-16", row7}},
         31},
        {"no lock file: every day file counts",
         nullptr,
         {{"2026-12-01", row30}, {"2026-12-16", row7}},
         31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch scratch;
        // A null pointer leaves the file out altogether, which is a different case from a file
        // whose text can't be read.
        if (c.lockText != nullptr) {
            std::ofstream(scratch.path / kRecordLockName, std::ios::binary) << c.lockText;
        }
        for (const auto& [day, rows] : c.days) {
            std::ofstream(scratch.path / (day + ".csv"), std::ios::binary)
                << kRecordFileStart << rows;
        }
        DayFiles days(scratch.path, PlatformRecordFiles(), 5s);
        std::optional<std::uint64_t> number;
        const DayFiles::Append append = days.AppendRow("2026-12-17", number, [](std::uint64_t n) {
            return RecordLine(n, Result(0, "x"), kStation);
        });
        EXPECT_EQ(append.error, "");
        EXPECT_EQ(number, std::optional<std::uint64_t>(c.next));
        // The file is compared whole, so its old text must be replaced rather than added to:
        // "garbage" becomes "31" and the row's day.
        EXPECT_EQ(ReadFile(scratch.path / kRecordLockName),
                  std::to_string(c.next) + "\r\n2026-12-17\r\n");
    }
}

}  // namespace
