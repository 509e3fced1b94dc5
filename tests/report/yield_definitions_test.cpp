// The definitions of the figures, once, from a table of small record folders: yield,
// devices per hour, medians, runs of failures, the Pareto, hours, the scope, and what
// the reader skips. Every case runs with one and two threads and two buffer sizes,
// which must not change a figure.
#include <gtest/gtest.h>

#include "records/record_line.h"
#include "report/day_files.h"
#include "report/record_scan.h"
#include "report_test_support.h"

namespace {

// The bare rows, one after another, without the mark and header line. The S2 share among the cases
// uses this directly to show that a day file without them still has its rows counted.
std::string Rows(std::initializer_list<TestRow> rows) {
    std::string text;
    for (const TestRow& row : rows) {
        text += RowText(row);
    }
    return text;
}

// A day file as the writer leaves it when it ends on a whole row. With an empty list it is a file
// of the start alone, which must count nothing and skip nothing. A case that needs a row cut short
// appends the fragment after this text, since RowText writes whole rows.
std::string DayFileText(std::initializer_list<TestRow> rows) {
    return kRecordFileStart + Rows(rows);
}

// The other helpers wrap this one. What is not set here keeps TestRow's defaults, which the
// expected texts show as station S1, port COM3 and step status. The time is text with its own
// offset, because the hour figures use the hour as written. The default of 1000 ms is why so many
// expected medians read 1000.
TestRow At(int channel, const char* time, const char* outcome, long long ms = 1000) {
    TestRow row;
    row.channel = channel;
    row.ended = time;
    row.outcome = outcome;
    // Only a succeeded row's duration reaches a median. In the first case channel 1 has 1000, 500
    // (failed) and 3000, and its median is 2000, the mean of the two successes; the 500 may be any
    // number.
    row.durationMs = ms;
    // The conversion to std::string makes this compare the characters; a plain != between the
    // pointer and the literal would compare addresses. Interrupted and not_connected rows get the
    // reason too, yet they must not show up among the failures: the midnight case has 8 rows with
    // this reason and expects x5, for its four failed rows and the no_answer one.
    if (std::string(outcome) != "succeeded") {
        row.reason = "Verify failed";
    }
    return row;
}

// These wrappers take the row by value and hand it back changed, so they nest in any order and
// never touch a row used elsewhere. Station and port together name a group in the figures, so they
// are set together; a row without a port makes a group of its own, printed as "S1|".
TestRow With(TestRow row, const char* station, const char* port) {
    row.station = station;
    row.port = port;
    return row;
}

// The status value is part of what makes two failures the same, beside step, code and reason. In
// the case built on it, S1 has statuses 2, 3, 2 and none, giving st=2 x2 and one each for the
// others. S2 adds another 3, so in the totals st=3 becomes x2 and moves ahead of the failure
// without a status, as larger counts come first.
TestRow Status(TestRow row, const char* status) {
    row.status = status;
    return row;
}

// Lots matter to runs as well as to counts. In the lot case an L2 success at 09:02 lies between L1
// failures at 09:00, 09:01, 09:03 and 09:04. With L1 selected the run is 4/4; if the L2 row were
// let in, it would split the run and give 2/2.
TestRow Lot(TestRow row, const char* lot) {
    row.lot = lot;
    return row;
}

// One selection over a set of files and the complete figures it must give. The members are filled
// by position in kCases, so a change of their order here has to be made in every case there.
struct Case {
    const char* name;
    // Path to content; every path starts with "share", the one folder the test searches. Files of
    // the same day in different folders may hold the same attempts: in the copies case the backup
    // and st1 have the same 4 rows and the line folder the first 2 of them, so the day counts 4
    // attempts, and the next day's file makes it 5. The row cut short is still listed for each
    // file that holds it, hence 2 skipped.
    std::map<std::string, std::string> files;
    // Both ends are included, and the day is the one in the file's name. From 12-16 to 12-17
    // leaves the file of 12-18 out, while the row in the 12-16 file that ended half a minute past
    // midnight counts, under the hour 2026-12-17T00.
    std::string from;
    std::string to;
    // Lists of stations, ports and lots, in that order; a list left empty does not restrict. A row
    // must pass all of them, and the totals are taken over the selected rows only.
    YieldScope scope;
    // FiguresText's whole output, so a missing or extra line fails too. y is s / (s + f); dph is s
    // divided by the hours that have an attempt; run is the longest run of failures, then the
    // current one; an hour line gives attempts, then successes. A dash means there was nothing to
    // work the figure out from, which is not the same as 0: a station with only failures has y=0
    // but med=-.
    std::string expected;
};

const std::string kBrokenFile =
    std::string(kRecordFileStart) +
    RowText(At(1, "2026-12-17T09:00:00.000+08:00", "succeeded", 1200)) +  // line 2
    "1,2026-12-17T09:01:00.000+08:00,2026-12-17T09:01:00.000+08:00,800,S1,COM3,115200,1,"
    "failed,status,,\"Verify failed, \"\"addr 0x10\"\"\",2,5\r\n" +  // line 3
    "1,2026-12-17T09:02:00.000+08:00,2026-12-17T09:02:00.000+08:00,800,S1,COM3,115200,1,"
    "failed,status,,\"Line one\r\nline two\",2,5\r\n" +  // lines 4 and 5
    "1,2026-12-17T09:03:00.000+08:00,2026-12-17T09:03:00.000+08:00,800,S1,COM3,115200,1,"
    "exploded,status,,,2,5\r\n" +  // line 6: no such outcome
    "1,2026-12-17T09:04:00.000+08:00,2026-12-17T09:04:00.000+08:00,800,S1,COM3,115200,1,"
    "failed,status,,Verify \"x\" failed,2,5\r\n" +  // line 7: a quote in an unquoted field
    "1,2,3\r\n" +                                   // line 8
    RowText(At(1, "2026-12-17T09:05:00.000+08:00", "succeeded", 1400)) +  // line 9
    "1,2026-12-17T09:06:00.000+08:00,2026-12-17T09:06:00.000+08:00,900,S1,COM3,115200,1,"
    "succeeded,status,,,1,5";  // line 10: cut short (the writer was stopped)

// The first case, worked through for COM3: 6 attempts, of which 3 succeeded and 2 failed, since
// refused counts as a failure. The interrupted one is an attempt but stays out of the yield, so y
// is 3 / 5 = 0.6. The attempts fall in two hours, so dph is 3 / 2 = 1.5, and the median of 1000,
// 2500 and 3000 is 2500. The not_connected row has no port and stands apart, but the totals
// include it: a=7.
const Case kCases[] = {
    {"one day: outcomes apart, even and odd medians, port-less rows apart",
     {{"share/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded", 1000),
                    At(1, "2026-12-17T09:10:00.000+08:00", "failed", 500),
                    At(1, "2026-12-17T09:20:00.000+08:00", "succeeded", 3000),
                    [] {
                        // A function called on the spot, because a row with its own step, code and
                        // reason has to be built inside the braces of the list. It shows that
                        // failures are grouped by all three, printed as step|code|reason with a
                        // dash for no code.
                        TestRow r = At(2, "2026-12-17T09:30:00.000+08:00", "refused", 90);
                        r.step = "channel_check";
                        r.code = "6";
                        // Replaces the "Verify failed" that At gives to every row that did not
                        // succeed.
                        r.reason = "cmdError:Is Busy Now";
                        return r;
                    }(),
                    With(At(4, "2026-12-17T09:40:00.000+08:00", "not_connected", 0), "S1", ""),
                    At(2, "2026-12-17T10:05:00.000+08:00", "interrupted", 10),
                    At(2, "2026-12-17T10:06:00.000+08:00", "succeeded", 2500)})}},
     "",
     "",
     {},
     "S1| a=1 s=0 f=0 nc=1 in=0 y=- dph=0 med=-\n"
     "  ch4 a=1 s=0 f=0 nc=1 in=0 y=- med=- run=0/0\n"
     "  hour 2026-12-17T09 1/0\n"
     "S1|COM3 a=6 s=3 f=2 nc=0 in=1 y=0.6 dph=1.5 med=2500\n"
     "  ch1 a=3 s=2 f=1 nc=0 in=0 y=0.6667 med=2000 run=1/0\n"
     "  ch2 a=3 s=1 f=1 nc=0 in=1 y=0.5 med=2500 run=1/0\n"
     "  fail channel_check|6|cmdError:Is Busy Now x1\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 4/2\n"
     "  hour 2026-12-17T10 2/1\n"
     "TOTAL a=7 s=3 f=2 nc=1 in=1 y=0.6 dph=1.5 med=2500\n"
     "  fail channel_check|6|cmdError:Is Busy Now x1\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 5/2\n"
     "  hour 2026-12-17T10 2/1\n"
     "skipped 0\n"},

    {"runs over midnight; rows not counted in yield neither extend nor end a run",
     {{"share/records/2026-12-16.csv",
       DayFileText({At(1, "2026-12-16T23:50:00.000+08:00", "succeeded", 1000),
                    At(1, "2026-12-16T23:55:00.000+08:00", "failed"),
                    At(1, "2026-12-16T23:59:00.000+08:00", "no_answer")})},
      {"share/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T00:01:00.000+08:00", "failed"),
                    At(1, "2026-12-17T00:02:00.000+08:00", "interrupted"),
                    At(1, "2026-12-17T00:03:00.000+08:00", "failed"),
                    At(1, "2026-12-17T00:04:00.000+08:00", "not_connected"),
                    At(1, "2026-12-17T00:05:00.000+08:00", "succeeded", 2000),
                    At(1, "2026-12-17T00:06:00.000+08:00", "failed"),
                    At(1, "2026-12-17T00:07:00.000+08:00", "interrupted")})}},
     "2026-12-16",
     "2026-12-17",
     {},
     "S1|COM3 a=10 s=2 f=5 nc=1 in=2 y=0.2857 dph=1 med=1500\n"
     "  ch1 a=10 s=2 f=5 nc=1 in=2 y=0.2857 med=1500 run=4/1\n"
     "  fail status|-|Verify failed x5\n"
     "  hour 2026-12-16T23 3/1\n"
     "  hour 2026-12-17T00 7/1\n"
     "TOTAL a=10 s=2 f=5 nc=1 in=2 y=0.2857 dph=1 med=1500\n"
     "  fail status|-|Verify failed x5\n"
     "  hour 2026-12-16T23 3/1\n"
     "  hour 2026-12-17T00 7/1\n"
     "skipped 0\n"},

    {"runs follow ended across two folders of one station and port, not the folders' order",
     {{"share/a/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T10:00:00.000+08:00", "failed"),
                    At(1, "2026-12-17T10:01:00.000+08:00", "failed")})},
      {"share/b/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded"),
                    At(1, "2026-12-17T09:01:00.000+08:00", "failed")})}},
     "",
     "",
     {},
     "S1|COM3 a=4 s=1 f=3 nc=0 in=0 y=0.25 dph=0.5 med=1000\n"
     "  ch1 a=4 s=1 f=3 nc=0 in=0 y=0.25 med=1000 run=3/3\n"
     "  fail status|-|Verify failed x3\n"
     "  hour 2026-12-17T09 2/1\n"
     "  hour 2026-12-17T10 2/0\n"
     "TOTAL a=4 s=1 f=3 nc=0 in=0 y=0.25 dph=0.5 med=1000\n"
     "  fail status|-|Verify failed x3\n"
     "  hour 2026-12-17T09 2/1\n"
     "  hour 2026-12-17T10 2/0\n"
     "skipped 0\n"},

    {"runs follow ended through two folders' rows interleaved in time, not file by file",
     {{"share/console/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "failed"),
                    At(1, "2026-12-17T09:02:00.000+08:00", "failed"),
                    At(1, "2026-12-17T09:04:00.000+08:00", "failed"),
                    At(2, "2026-12-17T09:04:30.000+08:00", "failed"),
                    At(1, "2026-12-17T09:06:00.000+08:00", "failed"),
                    At(1, "2026-12-17T09:07:00.000+08:00", "failed")})},
      {"share/runner/records/2026-12-17.csv",
       DayFileText({At(2, "2026-12-17T09:01:00.000+08:00", "failed"),
                    At(1, "2026-12-17T09:03:00.000+08:00", "succeeded"),
                    At(2, "2026-12-17T09:05:00.000+08:00", "succeeded"),
                    At(2, "2026-12-17T09:08:00.000+08:00", "failed")})},
      // Another station's rows in one of the files do not take part.
      {"share/other/records/2026-12-17.csv",
       DayFileText({With(At(1, "2026-12-17T09:05:00.000+08:00", "failed"), "S2", "COM3")})}},
     "",
     "",
     {{"S1"}, {}},
     "S1|COM3 a=10 s=2 f=8 nc=0 in=0 y=0.2 dph=2 med=1000\n"
     "  ch1 a=6 s=1 f=5 nc=0 in=0 y=0.1667 med=1000 run=3/3\n"
     "  ch2 a=4 s=1 f=3 nc=0 in=0 y=0.25 med=1000 run=2/1\n"
     "  fail status|-|Verify failed x8\n"
     "  hour 2026-12-17T09 10/2\n"
     "TOTAL a=10 s=2 f=8 nc=0 in=0 y=0.2 dph=2 med=1000\n"
     "  fail status|-|Verify failed x8\n"
     "  hour 2026-12-17T09 10/2\n"
     "skipped 0\n"},

    {"runs merged over folders keep to the selected lot: another lot's success breaks none",
     {{"share/console/records/2026-12-17.csv",
       DayFileText({Lot(At(1, "2026-12-17T09:00:00.000+08:00", "failed"), "L1"),
                    Lot(At(1, "2026-12-17T09:03:00.000+08:00", "failed"), "L1")})},
      {"share/runner/records/2026-12-17.csv",
       DayFileText({Lot(At(1, "2026-12-17T09:01:00.000+08:00", "failed"), "L1"),
                    Lot(At(1, "2026-12-17T09:02:00.000+08:00", "succeeded"), "L2"),
                    Lot(At(1, "2026-12-17T09:04:00.000+08:00", "failed"), "L1")})}},
     "",
     "",
     {{}, {}, {"L1"}},
     "S1|COM3 a=4 s=0 f=4 nc=0 in=0 y=0 dph=0 med=-\n"
     "  ch1 a=4 s=0 f=4 nc=0 in=0 y=0 med=- run=4/4\n"
     "  fail status|-|Verify failed x4\n"
     "  hour 2026-12-17T09 4/0\n"
     "TOTAL a=4 s=0 f=4 nc=0 in=0 y=0 dph=0 med=-\n"
     "  fail status|-|Verify failed x4\n"
     "  hour 2026-12-17T09 4/0\n"
     "skipped 0\n"},

    {"copies: a line folder's copy of a day file (its first rows) and a backup count once",
     {{"share/backup/st1/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "failed"),
                    At(2, "2026-12-17T09:01:00.000+08:00", "succeeded"),
                    At(1, "2026-12-17T09:02:00.000+08:00", "failed"),
                    At(1, "2026-12-17T09:03:00.000+08:00", "succeeded")}) +
           "9,2026-12-17T09:04"},  // a row cut short: skipped in every file it is in
      {"share/line/st1/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "failed"),
                    At(2, "2026-12-17T09:01:00.000+08:00", "succeeded")})},
      {"share/st1/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "failed"),
                    At(2, "2026-12-17T09:01:00.000+08:00", "succeeded"),
                    At(1, "2026-12-17T09:02:00.000+08:00", "failed"),
                    At(1, "2026-12-17T09:03:00.000+08:00", "succeeded")}) +
           "9,2026-12-17T09:04"},
      // The next day's file has the same first attempt's time on another day: no copy.
      {"share/line/st1/records/2026-12-18.csv",
       DayFileText({At(1, "2026-12-18T09:00:00.000+08:00", "failed")})}},
     "",
     "",
     {},
     "S1|COM3 a=5 s=2 f=3 nc=0 in=0 y=0.4 dph=1 med=1000\n"
     "  ch1 a=4 s=1 f=3 nc=0 in=0 y=0.25 med=1000 run=2/1\n"
     "  ch2 a=1 s=1 f=0 nc=0 in=0 y=1 med=1000 run=0/0\n"
     "  fail status|-|Verify failed x3\n"
     "  hour 2026-12-17T09 4/2\n"
     "  hour 2026-12-18T09 1/0\n"
     "TOTAL a=5 s=2 f=3 nc=0 in=0 y=0.4 dph=1 med=1000\n"
     "  fail status|-|Verify failed x3\n"
     "  hour 2026-12-17T09 4/2\n"
     "  hour 2026-12-18T09 1/0\n"
     "skipped 2\n"
     "  share/backup/st1/records/2026-12-17.csv:6 row cut short\n"
     "  share/st1/records/2026-12-17.csv:6 row cut short\n"},

    {"files of one day that each hold rows the other lacks are no copies: both count whole",
     {{"share/a/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded"),
                    At(1, "2026-12-17T09:01:00.000+08:00", "failed")})},
      {"share/b/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "succeeded"),
                    At(1, "2026-12-17T09:02:00.000+08:00", "succeeded")})},
      // The same attempt's time on another channel, another port: other attempts.
      {"share/c/records/2026-12-17.csv",
       DayFileText({At(2, "2026-12-17T09:00:00.000+08:00", "succeeded"),
                    With(At(1, "2026-12-17T09:00:00.000+08:00", "succeeded"), "S1", "COM4")})}},
     "",
     "",
     {},
     "S1|COM3 a=5 s=4 f=1 nc=0 in=0 y=0.8 dph=4 med=1000\n"
     "  ch1 a=4 s=3 f=1 nc=0 in=0 y=0.75 med=1000 run=1/0\n"
     "  ch2 a=1 s=1 f=0 nc=0 in=0 y=1 med=1000 run=0/0\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 5/4\n"
     "S1|COM4 a=1 s=1 f=0 nc=0 in=0 y=1 dph=1 med=1000\n"
     "  ch1 a=1 s=1 f=0 nc=0 in=0 y=1 med=1000 run=0/0\n"
     "  hour 2026-12-17T09 1/1\n"
     "TOTAL a=6 s=5 f=1 nc=0 in=0 y=0.8333 dph=5 med=1000\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 6/5\n"
     "skipped 0\n"},

    {"failed burns grouped by their status value; a failure before the polls has none",
     {{"share/records/2026-12-17.csv",
       DayFileText(
           {Status(At(1, "2026-12-17T09:00:00.000+08:00", "failed"), "2"),
            Status(At(2, "2026-12-17T09:01:00.000+08:00", "failed"), "3"),
            Status(At(1, "2026-12-17T09:02:00.000+08:00", "failed"), "2"),
            At(2, "2026-12-17T09:03:00.000+08:00", "failed"),
            Status(With(At(1, "2026-12-17T09:04:00.000+08:00", "failed"), "S2", "COM4"), "3")})}},
     "",
     "",
     {},
     "S1|COM3 a=4 s=0 f=4 nc=0 in=0 y=0 dph=0 med=-\n"
     "  ch1 a=2 s=0 f=2 nc=0 in=0 y=0 med=- run=2/2\n"
     "  ch2 a=2 s=0 f=2 nc=0 in=0 y=0 med=- run=2/2\n"
     "  fail status|-|Verify failed st=2 x2\n"
     "  fail status|-|Verify failed x1\n"
     "  fail status|-|Verify failed st=3 x1\n"
     "  hour 2026-12-17T09 4/0\n"
     "S2|COM4 a=1 s=0 f=1 nc=0 in=0 y=0 dph=0 med=-\n"
     "  ch1 a=1 s=0 f=1 nc=0 in=0 y=0 med=- run=1/1\n"
     "  fail status|-|Verify failed st=3 x1\n"
     "  hour 2026-12-17T09 1/0\n"
     "TOTAL a=5 s=0 f=5 nc=0 in=0 y=0 dph=0 med=-\n"
     "  fail status|-|Verify failed st=2 x2\n"
     "  fail status|-|Verify failed st=3 x2\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 5/0\n"
     "skipped 0\n"},

    {"quoted reasons, a line break in a field, malformed rows and a cut last row",
     {{"share/records/2026-12-17.csv", kBrokenFile}},
     "",
     "",
     {},
     "S1|COM3 a=4 s=2 f=2 nc=0 in=0 y=0.5 dph=2 med=1300\n"
     "  ch1 a=4 s=2 f=2 nc=0 in=0 y=0.5 med=1300 run=2/0\n"
     "  fail status|-|Line one\\r\\nline two st=2 x1\n"
     "  fail status|-|Verify failed, \"addr 0x10\" st=2 x1\n"
     "  hour 2026-12-17T09 4/2\n"
     "TOTAL a=4 s=2 f=2 nc=0 in=0 y=0.5 dph=2 med=1300\n"
     "  fail status|-|Line one\\r\\nline two st=2 x1\n"
     "  fail status|-|Verify failed, \"addr 0x10\" st=2 x1\n"
     "  hour 2026-12-17T09 4/2\n"
     "skipped 4\n"
     "  share/records/2026-12-17.csv:6 outcome is not an outcome\n"
     "  share/records/2026-12-17.csv:7 stray quote\n"
     "  share/records/2026-12-17.csv:8 too few fields\n"
     "  share/records/2026-12-17.csv:10 row cut short\n"},

    {"a line's share, one station selected: totals by the same formula, not a mean of rates",
     {{"share/st1/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000-05:00", "failed")})},
      // No byte-order mark and no header: the rows still count.
      {"share/st2/records/2026-12-17.csv",
       Rows({With(At(1, "2026-12-17T08:00:00.000+08:00", "succeeded", 1000), "S2", "COM4"),
             With(At(1, "2026-12-17T08:10:00.000+08:00", "succeeded", 1000), "S2", "COM4"),
             With(At(2, "2026-12-17T08:20:00.000+08:00", "succeeded", 1000), "S2", "COM4"),
             With(At(2, "2026-12-17T08:30:00.000+08:00", "failed"), "S2", "COM4"),
             With(At(1, "2026-12-17T09:00:00.000+08:00", "succeeded", 4000), "S2", "COM5")})}},
     "",
     "",
     {{"S2"}, {}},
     "S2|COM4 a=4 s=3 f=1 nc=0 in=0 y=0.75 dph=3 med=1000\n"
     "  ch1 a=2 s=2 f=0 nc=0 in=0 y=1 med=1000 run=0/0\n"
     "  ch2 a=2 s=1 f=1 nc=0 in=0 y=0.5 med=1000 run=1/1\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T08 4/3\n"
     "S2|COM5 a=1 s=1 f=0 nc=0 in=0 y=1 dph=1 med=4000\n"
     "  ch1 a=1 s=1 f=0 nc=0 in=0 y=1 med=4000 run=0/0\n"
     "  hour 2026-12-17T09 1/1\n"
     "TOTAL a=5 s=4 f=1 nc=0 in=0 y=0.8 dph=2 med=1000\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T08 4/3\n"
     "  hour 2026-12-17T09 1/1\n"
     "skipped 0\n"},

    {"hours are local as written: -05:00 and +08:00 rows at 09 share the hour",
     {{"share/st1/records/2026-12-17.csv",
       DayFileText({At(1, "2026-12-17T09:00:00.000-05:00", "failed")})},
      {"share/st2/records/2026-12-17.csv",
       DayFileText({With(At(1, "2026-12-17T09:59:59.999+08:00", "succeeded"), "S2", "COM4")})}},
     "",
     "",
     {{}, {"COM3", "COM4"}},
     "S1|COM3 a=1 s=0 f=1 nc=0 in=0 y=0 dph=0 med=-\n"
     "  ch1 a=1 s=0 f=1 nc=0 in=0 y=0 med=- run=1/1\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 1/0\n"
     "S2|COM4 a=1 s=1 f=0 nc=0 in=0 y=1 dph=1 med=1000\n"
     "  ch1 a=1 s=1 f=0 nc=0 in=0 y=1 med=1000 run=0/0\n"
     "  hour 2026-12-17T09 1/1\n"
     "TOTAL a=2 s=1 f=1 nc=0 in=0 y=0.5 dph=1 med=1000\n"
     "  fail status|-|Verify failed x1\n"
     "  hour 2026-12-17T09 2/1\n"
     "skipped 0\n"},

    {"days chosen by the file's name; partial, log and stray files left alone",
     {{"share/records/2026-12-16.csv",
       DayFileText({At(1, "2026-12-17T00:00:30.000+08:00", "succeeded", 700)})},
      {"share/records/2026-12-17.csv", DayFileText({})},
      {"share/records/2026-12-18.csv",
       DayFileText({At(1, "2026-12-18T09:00:00.000+08:00", "failed")})},
      {"share/records/2026-12-17.csv.partial",
       DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "failed")})},
      {"share/logs/2026-12-17.log", "09:00:00 something\r\n"},
      {"share/2026-12-17.csv", DayFileText({At(1, "2026-12-17T09:00:00.000+08:00", "failed")})}},
     "2026-12-16",
     "2026-12-17",
     {},
     "S1|COM3 a=1 s=1 f=0 nc=0 in=0 y=1 dph=1 med=700\n"
     "  ch1 a=1 s=1 f=0 nc=0 in=0 y=1 med=700 run=0/0\n"
     "  hour 2026-12-17T00 1/1\n"
     "TOTAL a=1 s=1 f=0 nc=0 in=0 y=1 dph=1 med=700\n"
     "  hour 2026-12-17T00 1/1\n"
     "skipped 0\n"},

    {"an empty selection: nothing to count is empty, not zero",
     {{"share/records/2026-12-17.csv", DayFileText({})}},
     "",
     "",
     {},
     "TOTAL a=0 s=0 f=0 nc=0 in=0 y=- dph=- med=-\n"
     "skipped 0\n"},
};

TEST(YieldDefinitionsTest, FiguresOfSmallRecordFolders) {
    for (const Case& c : kCases) {
        // A fresh set for each case, so that no file of an earlier case can add to the figures of
        // this one.
        MemoryFiles files;
        files.files = c.files;
        const DayFileSearch found = FindDayFiles(files, {"share"}, c.from, c.to);
        // An ASSERT ends the whole test, so the cases after this one are not run. The message is
        // built only when the check fails, that is when there is an error, so front() is not
        // called on an empty list.
        ASSERT_TRUE(found.errors.empty()) << c.name << ": " << found.errors.front();
        // Counts the folders given that could be read, not the records folders below them, so it
        // is 1 even for a case with three of those. Without this check a search that read nothing
        // could pass for the empty selection.
        ASSERT_EQ(found.foldersRead, 1) << c.name;
        for (const int threads : {1, 2}) {
            // Day files of more than a couple of rows are longer than 256 bytes, so with the small
            // buffer rows, and in kBrokenFile quoted fields, run across the end of one read into
            // the next. The braces give both values the same type, which the list needs.
            for (const std::size_t chunk : {std::size_t{256}, RecordStream::kDefaultChunkBytes}) {
                // The scope is applied here, not in the search, so one list of files serves all
                // four runs. Runs of failures must follow the time each row ended, whichever file
                // or thread it came from. In the interleaved case channel 1 fails at 09:00 and
                // 09:02, succeeds at 09:03 in the other folder, then fails at 09:04, 09:06 and
                // 09:07: 3/3. Taken file by file it would be five failures and then the success,
                // 5/0.
                const YieldTally tally = ScanDayFiles(files, found.files, c.scope, threads, chunk);
                // EXPECT rather than ASSERT, so the remaining combinations still run. Which of
                // them fail tells a wrong definition (all four) from a fault in merging threads or
                // in reading across buffer ends.
                EXPECT_EQ(FiguresText(tally.Figures()), c.expected)
                    << c.name << " (threads " << threads << ", chunk " << chunk << ")";
            }
        }
    }
}

}  // namespace
