// The insertion count of each socket, once, from a table of small records folders:
// several day files, replacements in the middle of a day, outcomes that are and are not
// insertions, other stations and ports, damaged files, and the day files a scoped count
// may leave unread. Every case runs with one and two threads.
#include <gtest/gtest.h>

#include "records/record_line.h"
#include "records/socket_file.h"
#include "report/socket_insertions.h"
#include "report_test_support.h"

namespace {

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

std::string DayFile(std::initializer_list<TestRow> rows) {
    std::string text = kRecordFileStart;
    for (const TestRow& row : rows) {
        text += RowText(row);
    }
    return text;
}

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
        if (count.replaced) {
            out += " replaced=" + count.replaced->when + " by=" + count.replaced->operatorName +
                   " before=" + std::to_string(count.replaced->insertionsBefore);
        }
        out += "\n";
    }
    return out + "skipped=" + std::to_string(counted.skippedRows) +
           " unreadable=" + std::to_string(counted.unreadable.size());
}

struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    SocketScope scope;
    std::string expected;
};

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

TEST(SocketInsertions, AFolderThatCannotBeListedIsSaid) {
    MemoryFiles files;
    files.unreadable = "st/records";
    const SocketInsertions counted = CountSocketInsertions(files, "st/records");
    EXPECT_TRUE(counted.sockets.empty());
    ASSERT_FALSE(counted.unreadable.empty());
    EXPECT_NE(counted.unreadable[0].find("permission denied"), std::string::npos)
        << counted.unreadable[0];
}

}  // namespace
