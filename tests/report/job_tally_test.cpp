// The lots and operators tables from a small line with known figures: rows of two lots
// over two stations and days, with and without the job's columns, read with one and two
// threads; the selection by lot, product and operator.
#include <gtest/gtest.h>

#include <cstdio>

#include "records/record_line.h"
#include "report/day_files.h"
#include "report/record_scan.h"
#include "report_test_support.h"

namespace {

// Takes just the fields that the groups, the scope and the counts depend on; the rest stay as
// TestRow sets them.
TestRow Job(const char* station, const char* ended, const char* outcome, const char* lot,
            const char* product, const char* operatorName) {
    TestRow row;
    row.station = station;
    row.ended = ended;
    row.outcome = outcome;
    row.lot = lot;
    row.product = product;
    row.operatorName = operatorName;
    return row;
}

// Writes one line for each group, so that a whole table is compared as one string and a wrong
// order, a missing group or an extra one shows up as well as a wrong figure.
std::string GroupsText(const std::vector<JobGroupFigures>& groups) {
    std::string text;
    const auto names = [](const std::vector<std::string>& list) {
        std::string joined;
        for (const std::string& name : list) {
            // The comma goes before each name but the first, so an empty list gives [] and two
            // names give [P-A,P-B].
            joined += (joined.empty() ? "" : ",") + name;
        }
        return "[" + joined + "]";
    };
    for (const JobGroupFigures& g : groups) {
        char rates[64];
        // A rate without a value prints as -1, which cannot be mistaken for a real rate of 0. Four
        // significant digits turn 2/3 into 0.6667.
        std::snprintf(rates, sizeof rates, " y=%.4g dph=%.4g", g.yield.value_or(-1),
                      g.devicesPerHour.value_or(-1));
        text += g.name + " " + names(g.products) + " " + names(g.stations) + " " + g.firstEnded +
                ".." + g.lastEnded + " a=" + std::to_string(g.counts.attempts) +
                " s=" + std::to_string(g.counts.succeeded) +
                " f=" + std::to_string(g.counts.failed) +
                " nc=" + std::to_string(g.counts.notConnected) +
                " in=" + std::to_string(g.counts.interrupted) + rates + "\n";
    }
    return text;
}

TEST(JobTallyTest, LotsAndOperatorsOfASmallLine) {
    // This row has no lot and no operator, so it belongs to no group in either table, yet it is
    // one of the 8 attempts in the totals at the end.
    TestRow old = Job("S1", "2026-12-16T11:00:00.000+08:00", "succeeded", "", "", "");
    old.jobColumns = false;
    const std::string oldStart =
        "\xEF\xBB\xBF"
        "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,"
        "status,polls\r\n";
    MemoryFiles files;
    // The file starts with the 14-column header and changes to the newer one after its first row.
    // Its rows are not in order of time: 11:00 comes before 09:00, so first and last ended cannot
    // be taken from the position in the file.
    files.files["line/S1/records/2026-12-16.csv"] =
        oldStart + RowText(old) + kRecordHeaderRow +
        RowText(Job("S1", "2026-12-16T09:00:00.000+08:00", "succeeded", "L1", "P-A", "Wang")) +
        RowText(Job("S1", "2026-12-16T09:30:00.000+08:00", "failed", "L1", "P-A", "Wang")) +
        RowText(Job("S1", "2026-12-16T10:15:00.000+08:00", "succeeded", "L1", "P-B", "Li"));
    // L1, Li and Wang also occur in the other file, so their groups have to be put together from
    // two files, with both stations and both days in them.
    files.files["line/S2/records/2026-12-17.csv"] =
        kRecordFileStart +
        RowText(Job("S2", "2026-12-17T08:00:00.000+08:00", "succeeded", "L1", "P-A", "Li")) +
        RowText(Job("S2", "2026-12-17T08:10:00.000+08:00", "not_connected", "L1", "P-A", "Li")) +
        RowText(Job("S2", "2026-12-17T08:20:00.000+08:00", "succeeded", "L2", "P-C", "Wang")) +
        RowText(Job("S2", "2026-12-17T08:30:00.000+08:00", "interrupted", "L2", "P-C", "Wang"));
    const DayFileSearch found = FindDayFiles(files, {"line"}, "", "");
    // Every figure below needs both files, so a failed search ends the test here.
    ASSERT_EQ(found.files.size(), 2u);

    // Yield leaves out not connected and interrupted attempts. L1 has 5 attempts, 3 succeeded, 1
    // failed and 1 not connected, so 3 / (3 + 1) = 0.75. Wang has 4, with 2 succeeded, 1 failed
    // and 1 interrupted, so 2 / 3 = 0.6667. For L1, dph=1 agrees with 3 good devices in three
    // separate clock hours: 09 and 10 on the first day, 08 on the second.
    const struct {
        const char* name;
        // In the braces below the stations come first, the lots third, the products fourth and the
        // operators fifth. An empty list does not restrict, and lists that are filled must all
        // match, as with S1 and Li together.
        YieldScope scope;
        std::string lots;
        std::string operators;
    } cases[] = {
        {"every row",
         {},
         "L1 [P-A,P-B] [S1,S2] 2026-12-16T09:00:00.000+08:00..2026-12-17T08:10:00.000+08:00 "
         "a=5 s=3 f=1 nc=1 in=0 y=0.75 dph=1\n"
         "L2 [P-C] [S2] 2026-12-17T08:20:00.000+08:00..2026-12-17T08:30:00.000+08:00 "
         "a=2 s=1 f=0 nc=0 in=1 y=1 dph=1\n",
         "Li [P-A,P-B] [S1,S2] 2026-12-16T10:15:00.000+08:00..2026-12-17T08:10:00.000+08:00 "
         "a=3 s=2 f=0 nc=1 in=0 y=1 dph=1\n"
         "Wang [P-A,P-C] [S1,S2] 2026-12-16T09:00:00.000+08:00..2026-12-17T08:30:00.000+08:00 "
         "a=4 s=2 f=1 nc=0 in=1 y=0.6667 dph=1\n"},
        {"one lot",
         {{}, {}, {"L2"}, {}, {}},
         "L2 [P-C] [S2] 2026-12-17T08:20:00.000+08:00..2026-12-17T08:30:00.000+08:00 "
         "a=2 s=1 f=0 nc=0 in=1 y=1 dph=1\n",
         "Wang [P-C] [S2] 2026-12-17T08:20:00.000+08:00..2026-12-17T08:30:00.000+08:00 "
         "a=2 s=1 f=0 nc=0 in=1 y=1 dph=1\n"},
        {"a product",
         {{}, {}, {}, {"P-A"}, {}},
         "L1 [P-A] [S1,S2] 2026-12-16T09:00:00.000+08:00..2026-12-17T08:10:00.000+08:00 "
         "a=4 s=2 f=1 nc=1 in=0 y=0.6667 dph=1\n",
         "Li [P-A] [S2] 2026-12-17T08:00:00.000+08:00..2026-12-17T08:10:00.000+08:00 "
         "a=2 s=1 f=0 nc=1 in=0 y=1 dph=1\n"
         "Wang [P-A] [S1] 2026-12-16T09:00:00.000+08:00..2026-12-16T09:30:00.000+08:00 "
         "a=2 s=1 f=1 nc=0 in=0 y=0.5 dph=1\n"},
        {"an operator on one station",
         {{"S1"}, {}, {}, {}, {"Li"}},
         "L1 [P-B] [S1] 2026-12-16T10:15:00.000+08:00..2026-12-16T10:15:00.000+08:00 "
         "a=1 s=1 f=0 nc=0 in=0 y=1 dph=1\n",
         "Li [P-B] [S1] 2026-12-16T10:15:00.000+08:00..2026-12-16T10:15:00.000+08:00 "
         "a=1 s=1 f=0 nc=0 in=0 y=1 dph=1\n"},
        {"a lot none has", {{}, {}, {"L9"}, {}, {}}, "", ""},
    };
    for (const auto& c : cases) {
        // With two threads the parts of L1 may be counted apart and then joined. The text must
        // equal that of one thread, the order of groups and names included.
        for (int threads : {1, 2}) {
            const YieldFigures figures =
                ScanDayFiles(files, found.files, c.scope, threads).Figures();
            EXPECT_EQ(GroupsText(figures.lots), c.lots) << c.name << ", threads " << threads;
            EXPECT_EQ(GroupsText(figures.operators), c.operators)
                << c.name << ", threads " << threads;
        }
    }
    // The totals follow the selection; the row without a lot counts only without one.
    EXPECT_EQ(ScanDayFiles(files, found.files, {}, 1).Figures().totals.counts.attempts, 8);
    // L1 has 3 rows in the first file and 2 in the second. The row without a lot drops out as soon
    // as a lot is asked for.
    EXPECT_EQ(ScanDayFiles(files, found.files, {{}, {}, {"L1"}, {}, {}}, 1)
                  .Figures()
                  .totals.counts.attempts,
              5);
}

}  // namespace
