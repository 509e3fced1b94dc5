// The insertion count of each socket, once, from a table of small records folders:
// several day files, replacements in the middle of a day, outcomes that are and are not
// insertions, other stations and ports, damaged files, and the day files a scoped count
// may leave unread. Every case runs with one and two threads, and again on real files
// with the day files' summaries made and then used.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "records/record_line.h"
#include "records/socket_file.h"
#include "report/socket_insertions.h"
#include "report/socket_summaries.h"
#include "report_test_support.h"
#include "tests/support/scratch_folder.h"

namespace {

// Sets only what decides whether and where a row is counted; the other fields keep the TestRow
// defaults.
TestRow At(int channel, const char* ended, const char* outcome, const char* station = "S1",
           const char* port = "COM3") {
    TestRow row;
    row.channel = channel;
    row.ended = ended;
    row.outcome = outcome;
    row.station = station;
    row.port = port;
    return row;
}

// Each row already ends in CRLF, so a case can append a cut row as plain text after the last whole
// one.
std::string DayFile(std::initializer_list<TestRow> rows) {
    std::string text = kRecordFileStart;
    for (const TestRow& row : rows) {
        text += RowText(row);
    }
    return text;
}

// Takes rows as raw text, not as fields, so that cases can hold damaged ones such as a channel of
// 0 or a count of -1. The fields are time, station, port, channel, operator and the insertions
// before the replacement.
std::string Sockets(std::initializer_list<const char*> rows) {
    std::string text = kSocketFileStart;
    for (const char* row : rows) {
        text += row;
        text += "\r\n";
    }
    return text;
}

// "S1|COM3|1 n=3 replaced=WHEN by=OP before=N" per socket, then "skipped=N unreadable=N".
std::string CountsText(const SocketInsertions& counted) {
    std::string out;
    for (const auto& [key, count] : counted.sockets) {
        out += key.station + "|" + key.port + "|" + std::to_string(key.channel) +
               " n=" + std::to_string(count.insertions);
        // Only a replaced socket gets this part. An empty operator name still prints "by=", as the
        // S2 case expects.
        if (count.replaced) {
            out += " replaced=" + count.replaced->when + " by=" + count.replaced->operatorName +
                   " before=" + std::to_string(count.replaced->insertionsBefore);
        }
        out += "\n";
    }
    // Only the number of unreadable entries is printed, so the expected texts don't depend on
    // paths or messages.
    return out + "skipped=" + std::to_string(counted.skippedRows) +
           " unreadable=" + std::to_string(counted.unreadable.size());
}

// The paths are relative, so the same case can run on MemoryFiles and below a scratch folder on
// disk.
struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    // Station, port and channels; the empty scope counts every socket found.
    SocketScope scope;
    // The skipped count also shows which files were read, because the day file of the 10th holds
    // one bad row, "1,2". With channels 1 and 2 in scope the earliest replacement is on the 16th,
    // so reading starts at the 15th and skipped stays 0; channel 3's replacement on the 1st is out
    // of scope and must not move that back. For a socket never replaced the file is read and
    // skipped is 1.
    std::string expected;
};

// Insertions per day, for channels 1 and 2: 1 and 1 on the 15th, 4 and 1 on the 16th, 1 and 1 on
// the 17th, so 6 and 3 in all. Many expected texts below rest on these sums, so a changed row here
// changes them too.
const std::string kThreeDays[] = {
    DayFile({At(1, "2026-12-15T09:00:00.000+08:00", "succeeded"),
             At(1, "2026-12-15T09:01:00.000+08:00", "not_connected"),
             At(2, "2026-12-15T09:02:00.000+08:00", "failed")}),
    DayFile({At(1, "2026-12-16T08:00:00.000+08:00", "refused"),
             At(1, "2026-12-16T11:59:59.999+08:00", "no_answer"),
             At(1, "2026-12-16T12:00:00.000+08:00", "succeeded"),  // at the replacement
             At(1, "2026-12-16T12:00:00.001+08:00", "failed"),
             At(2, "2026-12-16T13:00:00.000+08:00", "interrupted")}),
    DayFile({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded"),
             At(1, "2026-12-17T09:01:00.000+08:00", "not_connected"),
             At(2, "2026-12-17T09:02:00.000+08:00", "succeeded")}),
};

// With channel 1 replaced at noon on the 16th, the row at exactly 12:00:00.000 is left out and the
// one a millisecond later counts; with the row of the 17th that makes 2. Times are compared as
// instants, not as text: 23:30Z on the 16th is 07:30 on the 17th at +08:00, so only the row of
// 09:00 that day is left. In the damaged case the five skipped rows are the cut record row, three
// bad replacements and the cut replacement.
const Case kCases[] = {
    {"several day files: every outcome but not_connected is an insertion",
     {{"st/records/2026-12-15.csv", kThreeDays[0]},
      {"st/records/2026-12-16.csv", kThreeDays[1]},
      {"st/records/2026-12-17.csv", kThreeDays[2]}},
     {},
     "S1|COM3|1 n=6\nS1|COM3|2 n=3\nskipped=0 unreadable=0"},
    {"a replacement at noon counts only the rows that ended after it",
     {{"st/records/2026-12-15.csv", kThreeDays[0]},
      {"st/records/2026-12-16.csv", kThreeDays[1]},
      {"st/records/2026-12-17.csv", kThreeDays[2]},
      {"st/records/sockets.csv", Sockets({"2026-12-16T12:00:00.000+08:00,S1,COM3,1,Wang,4"})}},
     {},
     "S1|COM3|1 n=2 replaced=2026-12-16T12:00:00.000+08:00 by=Wang before=4\n"
     "S1|COM3|2 n=3\nskipped=0 unreadable=0"},
    {"the latest replacement counts, wherever it stands in the file; its offset is its own",
     {{"st/records/2026-12-16.csv", kThreeDays[1]},
      {"st/records/2026-12-17.csv", kThreeDays[2]},
      {"st/records/sockets.csv",
       Sockets({"2026-12-16T23:30:00.000Z,S1,COM3,1,Li,3",  // 07:30 on the 17th at +08:00
                "2026-12-16T09:00:00.000+08:00,S1,COM3,1,Wang,1"})}},
     {},
     "S1|COM3|1 n=1 replaced=2026-12-16T23:30:00.000Z by=Li before=3\n"
     "S1|COM3|2 n=2\nskipped=0 unreadable=0"},
    {"a socket is a station, a port and a channel: others' replacements do not apply",
     {{"st/records/2026-12-17.csv",
       DayFile({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded"),
                At(1, "2026-12-17T09:00:00.000+08:00", "succeeded", "S1", "COM4"),
                At(1, "2026-12-17T09:00:00.000+08:00", "succeeded", "S2", "COM3"),
                At(1, "2026-12-17T10:00:00.000+08:00", "failed", "S2", "COM3")})},
      {"st/records/sockets.csv", Sockets({"2026-12-17T09:30:00.000+08:00,S2,COM3,1,,2"})}},
     {},
     "S1|COM3|1 n=1\nS1|COM4|1 n=1\n"
     "S2|COM3|1 n=1 replaced=2026-12-17T09:30:00.000+08:00 by= before=2\n"
     "skipped=0 unreadable=0"},
    {"a replacement with no insertions since, and one never inserted at all",
     {{"st/records/2026-12-17.csv", DayFile({At(3, "2026-12-17T09:00:00.000+08:00", "succeeded")})},
      {"st/records/sockets.csv", Sockets({"2026-12-17T10:00:00.000+08:00,S1,COM3,3,Wang,1",
                                          "2026-12-17T10:00:00.000+08:00,S1,COM3,4,Wang,0"})}},
     {},
     "S1|COM3|3 n=0 replaced=2026-12-17T10:00:00.000+08:00 by=Wang before=1\n"
     "S1|COM3|4 n=0 replaced=2026-12-17T10:00:00.000+08:00 by=Wang before=0\n"
     "skipped=0 unreadable=0"},
    {"cut last rows (a writer that crashed) and damaged rows are skipped, never counted",
     {{"st/records/2026-12-17.csv",
       DayFile({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded")}) +
           "7,2026-12-17T09:01:00.000+08:00,2026-12-17T09:01:00.000+08:00,10,S1,COM3,115200,1,"
           "succ"},
      {"st/records/sockets.csv",
       Sockets({"2026-12-16T10:00:00.000+08:00,S1,COM3,1,Wang,5", "yesterday,S1,COM3,1,Wang,5",
                "2026-12-16T10:00:00.000+08:00,S1,COM3,0,Wang,5",
                "2026-12-16T10:00:00.000+08:00,S1,COM3,1,Wang,-1"}) +
           "2026-12-17T10:00:00.000+08:00,S1,COM3,1,Wa"}},
     {},
     "S1|COM3|1 n=1 replaced=2026-12-16T10:00:00.000+08:00 by=Wang before=5\n"
     "skipped=5 unreadable=0"},
    {"scoped to replaced sockets: day files before the day ahead of the earliest are left "
     "unread",
     {{"st/records/2026-12-10.csv", std::string(kRecordFileStart) + "1,2\r\n"},
      {"st/records/2026-12-15.csv", kThreeDays[0]},
      {"st/records/2026-12-16.csv", kThreeDays[1]},
      {"st/records/2026-12-17.csv", kThreeDays[2]},
      {"st/records/sockets.csv", Sockets({"2026-12-16T12:00:00.000+08:00,S1,COM3,1,Wang,4",
                                          "2026-12-16T06:00:00.000+08:00,S1,COM3,2,Wang,1",
                                          "2026-12-01T06:00:00.000+08:00,S1,COM3,3,Wang,1"})}},
     {"S1", "COM3", {1, 2}},
     "S1|COM3|1 n=2 replaced=2026-12-16T12:00:00.000+08:00 by=Wang before=4\n"
     "S1|COM3|2 n=2 replaced=2026-12-16T06:00:00.000+08:00 by=Wang before=1\n"
     "skipped=0 unreadable=0"},
    {"scoped to a socket never replaced: every day file is read",
     {{"st/records/2026-12-10.csv", std::string(kRecordFileStart) + "1,2\r\n"},
      {"st/records/2026-12-17.csv", kThreeDays[2]}},
     {"S1", "COM3", {2}},
     "S1|COM3|2 n=1\nskipped=1 unreadable=0"},
    {"no records folder yet: nothing, and no error", {}, {}, "skipped=0 unreadable=0"},
};

// The expected text is the same for one and two threads, so the way the files are shared out must
// not show in the counts or in their order.
TEST(SocketInsertions, CountsFromTheRecordsFolder) {
    for (const Case& c : kCases) {
        for (int threads : {1, 2}) {
            MemoryFiles files;
            files.files = c.files;
            EXPECT_EQ(CountsText(CountSocketInsertions(files, "st/records", c.scope, threads)),
                      c.expected)
                << c.name << " (" << threads << " threads)";
        }
    }
}

// Differs from the case of no records folder, which gives no error: here IsFolder says the folder
// is there and List then fails.
TEST(SocketInsertions, AFolderThatCannotBeListedIsSaid) {
    MemoryFiles files;
    files.unreadable = "st/records";
    const SocketInsertions counted = CountSocketInsertions(files, "st/records");
    EXPECT_TRUE(counted.sockets.empty());
    // Must stop the test when it fails, since the next check reads element 0.
    ASSERT_FALSE(counted.unreadable.empty());
    EXPECT_NE(counted.unreadable[0].find("permission denied"), std::string::npos)
        << counted.unreadable[0];
}

}  // namespace

// The day files' summaries kept between counts (report/socket_summaries.h), on real files:
// they give the same counts as reading, stand for a closed file only while its size and
// time match, never for today's file, and a damaged summaries file is no summaries.
class SocketSummariesTest : public ::testing::Test {
  protected:
    // Binary mode keeps the CRLF line ends as given on every platform. The stream is a temporary,
    // so the file is closed when the statement ends and a count that follows sees the whole text.
    void Write(const std::string& path, const std::string& text) {
        const std::filesystem::path file = scratch.Path() / path;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    // Replaces the file's text by one of the same size and gives it back its time: a
    // change that only reading the file again would see.
    void ChangeUnseen(const std::string& path, const std::string& from, const std::string& to) {
        // With another length the size alone would give the change away. A failed ASSERT leaves
        // only this helper; the calling test goes on.
        ASSERT_EQ(from.size(), to.size());
        const std::filesystem::path file = scratch.Path() / path;
        // Taken before the rewrite, which sets a new time.
        const auto modified = std::filesystem::last_write_time(file);
        std::ifstream in(file, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        // Changes only the first place where the text is found.
        text.replace(at, from.size(), to);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        // Has to come after the writing stream is closed, or the write would set the time anew.
        std::filesystem::last_write_time(file, modified);
    }
    // The default for today is the day after the latest day file used here, so every file counts
    // as closed and may be summarised.
    SocketInsertions Count(const SocketScope& scope = {}, int threads = 1,
                           const char* today = "2026-12-18") {
        return CountSocketInsertions(*PlatformReportFiles(), scratch.Path() / "st/records", scope,
                                     SocketCountOptions{threads, Summaries(), today});
    }
    // Lies beside "st", not in it, so the summaries are no part of the records folder and removing
    // "st" leaves them.
    std::filesystem::path Summaries() const { return scratch.Path() / "cache"; }
    std::filesystem::path SummaryFile() const {
        return SocketSummaryFile(Summaries(), scratch.Path() / "st/records");
    }

    // GoogleTest builds a new fixture object for each test, so each test has its own
    // ScratchFolder.
    ScratchFolder scratch;
};

TEST_F(SocketSummariesTest, CountsAreTheSameWhenTheSummariesAreMadeAndWhenTheyAreUsed) {
    for (const Case& c : kCases) {
        for (int threads : {1, 2}) {
            for (const auto& [path, text] : c.files) {
                Write(path, text);
            }
            // The first count finds no summaries and has to read the day files; it leaves the
            // summaries for the second.
            EXPECT_EQ(CountsText(Count(c.scope, threads)), c.expected)
                << c.name << " (made, " << threads << " threads)";
            // Nothing has changed on disk since the count before, so here the summaries can stand
            // for the day files.
            EXPECT_EQ(CountsText(Count(c.scope, threads)), c.expected)
                << c.name << " (used, " << threads << " threads)";
            // Both must go before the next round: a left-over sockets.csv or day file would be
            // counted in the next case, and left-over summaries would spoil its "made" count. A
            // path that does not exist is no error, as in the case without files.
            std::filesystem::remove_all(scratch.Path() / "st");
            std::filesystem::remove_all(Summaries());
        }
    }
}

TEST_F(SocketSummariesTest, AClosedFileIsReadAgainOnlyWhenItsSizeOrTimeChanged) {
    Write("st/records/2026-12-15.csv", kThreeDays[0]);
    Write("st/records/2026-12-16.csv", kThreeDays[1]);
    // The 15th and 16th together: 1 + 4 for channel 1 and 1 + 1 for channel 2.
    const std::string all = "S1|COM3|1 n=5\nS1|COM3|2 n=2\nskipped=0 unreadable=0";
    EXPECT_EQ(CountsText(Count()), all);
    ASSERT_TRUE(std::filesystem::exists(SummaryFile()));

    // The same size and time: the summary stands for the file, which is not read.
    ChangeUnseen("st/records/2026-12-16.csv", "refused,", "bogus!!,");
    // The refused row is now damaged, so reading the file would give n=4 and skipped=1. The old
    // text shows that it was not read.
    EXPECT_EQ(CountsText(Count()), all);

    // A new time: read again, its damaged row skipped.
    std::filesystem::last_write_time(
        scratch.Path() / "st/records/2026-12-16.csv",
        std::filesystem::last_write_time(scratch.Path() / "st/records/2026-12-16.csv") +
            std::chrono::seconds(1));
    // Channel 1 loses the refused row, 5 - 1 = 4, and that row is now the skipped one.
    EXPECT_EQ(CountsText(Count()), "S1|COM3|1 n=4\nS1|COM3|2 n=2\nskipped=1 unreadable=0");

    // A row appended: read again.
    Write("st/records/2026-12-15.csv",
          kThreeDays[0] + RowText(At(2, "2026-12-15T10:00:00.000+08:00", "succeeded")));
    // Channel 2 goes from 2 to 3. The file of the 16th is unchanged since the last count, so its
    // skipped row comes from its summary, which has to keep that number too.
    EXPECT_EQ(CountsText(Count()), "S1|COM3|1 n=4\nS1|COM3|2 n=3\nskipped=1 unreadable=0");
}

TEST_F(SocketSummariesTest, TodaysFileIsAlwaysRead) {
    Write("st/records/2026-12-17.csv", kThreeDays[2]);
    EXPECT_EQ(CountsText(Count({}, 1, "2026-12-17")),
              "S1|COM3|1 n=1\nS1|COM3|2 n=1\nskipped=0 unreadable=0");
    // Both texts are 13 characters long. The four extra commas give the row too many fields, so it
    // is skipped; as it was no insertion before, n stays 1 and only skipped tells that the file
    // was read.
    ChangeUnseen("st/records/2026-12-17.csv", "not_connected", "succeeded,,,,");
    EXPECT_EQ(CountsText(Count({}, 1, "2026-12-17")),
              "S1|COM3|1 n=1\nS1|COM3|2 n=1\nskipped=1 unreadable=0");
}

TEST_F(SocketSummariesTest, AReplacementAfterTheSummariesCountsFromItsInstant) {
    Write("st/records/2026-12-15.csv", kThreeDays[0]);
    Write("st/records/2026-12-16.csv", kThreeDays[1]);
    Write("st/records/2026-12-17.csv", kThreeDays[2]);
    EXPECT_EQ(CountsText(Count()), "S1|COM3|1 n=6\nS1|COM3|2 n=3\nskipped=0 unreadable=0");
    // At noon of a summarised day (its file read again), and before a whole day (its
    // summary counts nothing).
    Write("st/records/sockets.csv", Sockets({"2026-12-16T12:00:00.000+08:00,S1,COM3,1,Wang,4",
                                             "2026-12-14T12:00:00.000+08:00,S1,COM3,2,Wang,9"}));
    // Channel 1 keeps the row just after noon on the 16th and the one on the 17th. Channel 2 was
    // replaced before the first day file, so its rows of all three days count.
    const std::string expected =
        "S1|COM3|1 n=2 replaced=2026-12-16T12:00:00.000+08:00 by=Wang before=4\n"
        "S1|COM3|2 n=3 replaced=2026-12-14T12:00:00.000+08:00 by=Wang before=9\n"
        "skipped=0 unreadable=0";
    // The summaries stay in place through these rounds, so the replacements are applied to day
    // files already summarised. The scoped count has to give the same, since its earliest
    // replacement, on the 14th, is before all three files.
    for (int threads : {1, 2}) {
        EXPECT_EQ(CountsText(Count({}, threads)), expected) << threads << " threads";
        EXPECT_EQ(CountsText(Count({"S1", "COM3", {1, 2}}, threads)), expected)
            << threads << " threads, scoped";
    }
}

TEST_F(SocketSummariesTest, ADamagedSummariesFileIsCountedAfreshAndWrittenAgain) {
    Write("st/records/2026-12-16.csv", kThreeDays[1]);
    const std::string expected = "S1|COM3|1 n=4\nS1|COM3|2 n=1\nskipped=0 unreadable=0";
    EXPECT_EQ(CountsText(Count()), expected);
    std::ifstream in(SummaryFile(), std::ios::binary);
    // Kept whole, to be compared byte for byte with the file written later.
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The summary claims 40 insertions: a file cut short must not stand for anything.
    std::string lying = good;
    // Were the cut file believed, channel 1 would show n=40 instead of 4, so the next count tells
    // whether it was used.
    lying.replace(lying.find(",4,"), 3, ",40,");
    std::ofstream(SummaryFile(), std::ios::binary | std::ios::trunc)
        << lying.substr(0, lying.rfind("end,"));
    EXPECT_EQ(CountsText(Count()), expected);
    std::ifstream again(SummaryFile(), std::ios::binary);
    // Shows that the damaged file was replaced, and that the same day files give the same bytes
    // each time.
    EXPECT_EQ(
        std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
        good);
}

TEST(SocketSummaries, OnlyTheWholeTextOfItsOwnFolderReadsBack) {
    SocketSummaries summaries;
    FileSummary day;
    day.stamp = {1234, -5};
    day.skipped = 2;
    // The comma and the quote in the names would break the row apart unless they are written
    // quoted and read back so.
    day.sockets[{"LINE,3", "COM\"3", 7}] = {9, 1000, 2000};
    // Negative numbers have to survive the round trip as well.
    day.sockets[{"LINE,3", "COM4", 1000}] = {1, -3, -3};
    summaries["/r/records/2026-12-16.csv"] = day;
    // A day without sockets must come back as an entry of its own, not vanish.
    summaries["/r/records/2026-12-17.csv"] = FileSummary{{0, 0}, 0, {}};
    const std::string text = SocketSummariesText("/r/records", summaries);
    EXPECT_EQ(ParseSocketSummaries(text, "/r/records"), summaries);
    EXPECT_TRUE(ParseSocketSummaries(text, "/other/records").empty());
    // Tries every shorter length, down to only the last byte missing. A cut text must give nothing
    // at all, not the days that stand before the cut.
    for (std::size_t length = 0; length < text.size(); ++length) {
        EXPECT_TRUE(ParseSocketSummaries(text.substr(0, length), "/r/records").empty())
            << "cut at " << length << ": " << text.substr(0, length);
    }
    // Two records folders can share one summaries folder without writing over each other's file.
    EXPECT_NE(SocketSummaryFile("/c", "/r/records"), SocketSummaryFile("/c", "/r2/records"));
}
