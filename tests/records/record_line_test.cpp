// The row of an attempt: every field exactly, for each outcome; RFC 4180 quoting read
// back by our reader and by Python's csv module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "record_test_support.h"
#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_line.h"
#include "records/record_writer.h"

namespace {

using std::chrono::milliseconds;

// One attempt and the row it must give; the same cases serve the direct RecordLine test and the
// round trip through a written file.
struct RowCase {
    const char* name;
    JobResult result;
    AttemptContext context;
    std::string row;  // without the CRLF
};

// Fills in four fields that Result leaves at their defaults. An empty code or status must show as
// an empty field, while a status of 0 shows as 0.
JobResult With(JobResult r, std::optional<int> code, std::string reason, std::optional<int> status,
               int polls) {
    r.code = code;
    r.reason = std::move(reason);
    r.status = status;
    r.polls = polls;
    return r;
}

// The rows assume record number 7 and a zone of +08:00, so CST-8 must be set before they are
// compared. channelIndex counts from 0 and the row's channel from 1: index 6, starting at
// 09:15:02.123 and lasting 12400 ms, gives channel 7 and an end of 09:15:14.523.
std::vector<RowCase> RowCases() {
    // No job is given here, so lot, product and operator, the last three fields, stay empty.
    const AttemptContext station{"LINE-3", "COM24", 115200};
    return {
        {"succeeded",
         With(Result(6, JobOutcome::Succeeded, JobStep::Status, 0, 12400), {}, "", 1, 4), station,
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:14.523+08:00,12400,LINE-3,COM24,"
         "115200,7,succeeded,status,,,1,4,,,"},
        {"failed with status 2",
         With(Result(23, JobOutcome::Failed, JobStep::Status), {}, "", 2, 2), station,
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:03.623+08:00,1500,LINE-3,COM24,"
         "115200,24,failed,status,,,2,2,,,"},
        {"channel check refused with code 6",
         With(Result(4, JobOutcome::Refused, JobStep::ChannelCheck, 0, 30), 6,
              "cmdError:Is Busy Now", {}, 0),
         station,
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:02.153+08:00,30,LINE-3,COM24,"
         "115200,5,refused,channel_check,6,cmdError:Is Busy Now,,0,,,"},
        {"status query unanswered",
         With(Result(11, JobOutcome::NoAnswer, JobStep::Status), {}, "Timeout...", {}, 1), station,
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:03.623+08:00,1500,LINE-3,COM24,"
         "115200,12,no_answer,status,,Timeout...,,1,,,"},
        {"not connected: port and baud empty",
         With(Result(0, JobOutcome::NotConnected, JobStep::LinkCheck, 0, 0), {},
              "SerialPort Not connect", {}, 0),
         AttemptContext{"LINE-3", "", 115200},
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:02.123+08:00,0,LINE-3,,,1,"
         "not_connected,link_check,,SerialPort Not connect,,0,,,"},
        {"interrupted while polling, status 0 seen",
         With(Result(2, JobOutcome::Interrupted, JobStep::Status), {}, "", 0, 9), station,
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:03.623+08:00,1500,LINE-3,COM24,"
         "115200,3,interrupted,status,,,0,9,,,"},
        {"comma, quote, line break and Chinese are quoted",
         With(Result(9, JobOutcome::Refused, JobStep::ChannelStart), {},
              "bad \"reply\", twice\r\nthen 通道", {}, 0),
         AttemptContext{"工位,2", "\\\\.\\COM10", 9600},
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:03.623+08:00,1500,\"工位,2\","
         "\\\\.\\COM10,9600,10,refused,channel_start,,\"bad \"\"reply\"\", twice\r\nthen 通道\",,"
         "0,,,"},
        {"the job's lot, product and operator, quoted where they need it",
         With(Result(0, JobOutcome::Succeeded, JobStep::Status, 0, 12400), {}, "", 1, 4),
         AttemptContext{"LINE-3", "COM24", 115200, {"WO-88,A", "板 \"B\" rev2", "张三", 500}},
         "7,2026-12-17T09:15:02.123+08:00,2026-12-17T09:15:14.523+08:00,12400,LINE-3,COM24,"
         "115200,1,succeeded,status,,,1,4,\"WO-88,A\",\"板 \"\"B\"\" rev2\",张三"},
    };
}

class RecordLineTest : public testing::Test {
  protected:
    // POSIX TZ strings count hours west of Greenwich as positive, so CST-8 means UTC+8. This runs
    // once for the suite, so a test that changes the zone has to put it back.
    static void SetUpTestSuite() { SetTimeZone("CST-8"); }
};

TEST_F(RecordLineTest, EachOutcomeGivesItsRowFieldForField) {
    for (const RowCase& c : RowCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecordLine(7, c.result, c.context), c.row + "\r\n");
        // Read back alone, the line must still be one row, even where the reason holds a quoted
        // CRLF that a plain split on line ends would cut in two.
        const CsvParse parse = ParseCsv(RecordLine(7, c.result, c.context));
        ASSERT_EQ(parse.rows.size(), 1u);
        EXPECT_EQ(parse.rows[0].size(), std::size_t(kRecordFieldCount));
        EXPECT_FALSE(parse.malformed);
    }
}

// The printed sign is the reverse of the one in TZ: NST+3:30 lies west, so 01:15:02 UTC less 3:30
// is 21:45:02 on the day before, at -03:30.
TEST_F(RecordLineTest, TimesCarryTheOffsetInForceWithItsSign) {
    const struct {
        const char* tz;
        const char* expected;
    } cases[] = {
        {"CST-8", "2026-12-17T09:15:02.123+08:00"},
        {"UTC0", "2026-12-17T01:15:02.123+00:00"},
        {"NST+3:30", "2026-12-16T21:45:02.123-03:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        SetTimeZone(c.tz);
        EXPECT_EQ(IsoTimestamp(ToLocalTime(At())), c.expected);
    }
    SetTimeZone("CST-8");
    // 1123 ms before At() is exactly 09:15:01, which must still show three digits of milliseconds.
    EXPECT_EQ(IsoTimestamp(ToLocalTime(At(milliseconds(-123 - 1000)))),
              "2026-12-17T09:15:01.000+08:00");
}

TEST_F(RecordLineTest, WrittenFileReadsBackThroughPythonsCsvModule) {
    ScratchFolder scratch;
    std::vector<RowCase> cases = RowCases();
    {
        RecordWriterOptions options;
        options.folder = scratch.Path();
        RecordWriter writer(options);
        for (const RowCase& c : cases) {
            writer.Add(c.result, c.context);
        }
        ASSERT_TRUE(writer.Flush(milliseconds(10000)));
    }
    // The file is named after the local day on which an attempt ends, the 17th for every case
    // here.
    const auto file = scratch.Path() / "records" / "2026-12-17.csv";
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    const auto rows = PythonCsvRows(file);
    ASSERT_EQ(rows.size(), cases.size() + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "started", "ended", "duration_ms",
                                                 "station", "port", "baud", "channel", "outcome",
                                                 "step", "code", "reason", "status", "polls", "lot",
                                                 "product", "operator"}));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // ParseCsv takes the quoting off the expected row, so it can be compared with the plain
        // fields that Python returns.
        std::vector<std::string> expected = ParseCsv(cases[i].row + "\r\n").rows.at(0);
        // A new folder numbers from 1, so the 7 in the case's row gives way to the position in the
        // list.
        expected[0] = std::to_string(i + 1);
        EXPECT_EQ(rows[i + 1], expected);
        // From here on the fields are compared with the input itself, without ParseCsv in between.
        EXPECT_EQ(rows[i + 1][11], cases[i].result.reason) << "the reason round-trips";
        EXPECT_EQ(rows[i + 1][4], cases[i].context.station);
        EXPECT_EQ(rows[i + 1][14], cases[i].context.job.lot);
        EXPECT_EQ(rows[i + 1][15], cases[i].context.job.product);
        EXPECT_EQ(rows[i + 1][16], cases[i].context.job.operatorName);
    }
    EXPECT_EQ(ParseCsv(bytes).rows.size(), cases.size() + 1) << "our reader agrees";
}

// A row counts only once a CRLF outside quotes ends it. A quote as the last byte settles nothing,
// since the next byte could be a second quote that makes it a literal one.
TEST(CsvTest, ReaderFindsTheEndOfTheLastCompleteRow) {
    const struct {
        const char* name;
        std::string text;
        std::size_t rows;
        // Bytes up to the end of the last whole row, a BOM included. In the completed quoted case
        // the first row takes 5 bytes and the second 10, its inner CRLF counted, which gives 15.
        std::size_t complete;
    } cases[] = {
        {"empty", "", 0, 0},
        {"BOM only", "\xEF\xBB\xBF", 0, 3},
        {"two whole rows", "a,b\r\nc,d\r\n", 2, 10},
        {"row without its line break", "a,b\r\nc,d", 1, 5},
        {"line break inside an open quote", "a,b\r\n1,\"x\r\ny", 1, 5},
        {"quoted line break completed", "a,b\r\n1,\"x\r\ny\"\r\n", 2, 15},
        {"closing quote is the last byte", "a,b\r\n1,\"x\"", 1, 5},
        {"CR alone ends nothing", "a,b\r", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CsvParse parse = ParseCsv(c.text);
        EXPECT_EQ(parse.rows.size(), c.rows);
        EXPECT_EQ(parse.completeLength, c.complete);
    }
}

}  // namespace
