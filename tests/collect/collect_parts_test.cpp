// The collector's parts that need no database: COPY text and what the database can
// hold, the command line, the back-off.
#include <gtest/gtest.h>

#include "collect/backoff.h"
#include "collect/collect_options.h"
#include "collect/copy_text.h"

namespace {

RecordTime Time(std::string_view text) {
    RecordTime time;
    EXPECT_TRUE(ParseRecordTime(text, time)) << text;
    return time;
}

TEST(CopyText, EscapesAndNulls) {
    RecordRow row;
    row.record = 12;
    row.started = Time("2026-12-17T09:15:02.123+08:00");
    row.ended = Time("2026-12-17T09:15:04.005-05:30");
    row.durationMs = 2000;
    row.station = "ST\\1";
    row.port = "";
    row.channel = 3;
    row.outcome = JobOutcome::Refused;
    row.step = JobStep::ChannelCheck;
    row.code = 6;
    row.reason = "a\tb\r\nc";
    row.polls = 0;
    std::string out;
    AppendCopyRow(out, 9, row);
    EXPECT_EQ(out,
              "9\t12\t2026-12-17 09:15:02.123+08:00\t480\t2026-12-17 09:15:04.005-05:30\t-330\t"
              "2000\tST\\\\1\t\t\\N\t3\trefused\tchannel_check\t6\ta\\tb\\r\\nc\t\\N\t0\t"
              "2026-12-17 09:15:02.123\t2026-12-17 09:15:04.005\n");

    // A time in UTC written with Z keeps offset 0.
    row.started = Time("2026-12-17T01:15:02.5Z");
    out.clear();
    AppendCopyRow(out, 1, row);
    EXPECT_NE(out.find("\t2026-12-17 01:15:02.500+00:00\t0\t"), std::string::npos) << out;
}

TEST(CopyText, RowsTheDatabaseCannotHoldAsWritten) {
    struct Case {
        const char* name;
        void (*change)(RecordRow&);
        bool storable;
    };
    const Case cases[] = {
        {"plain", [](RecordRow&) {}, true},
        {"first day of year 1", [](RecordRow& r) { r.started = Time("0001-01-01T00:00:00.000Z"); },
         true},
        {"year 0", [](RecordRow& r) { r.started = Time("0000-06-01T00:00:00.000Z"); }, false},
        {"before year 1 in UTC",
         [](RecordRow& r) { r.ended = Time("0001-01-01T00:30:00.000+01:00"); }, false},
        {"last day of 9999", [](RecordRow& r) { r.ended = Time("9999-12-31T23:59:59.999Z"); },
         true},
        {"past 9999 in UTC", [](RecordRow& r) { r.ended = Time("9999-12-31T23:00:00.000-02:00"); },
         false},
        {"offset 15:59", [](RecordRow& r) { r.started = Time("2026-12-17T09:15:02.123+15:59"); },
         true},
        {"offset 16:00", [](RecordRow& r) { r.started = Time("2026-12-17T09:15:02.123-16:00"); },
         false},
        {"station not UTF-8", [](RecordRow& r) { r.station = "ST\xFF"; }, false},
        {"reason with NUL", [](RecordRow& r) { r.reason = std::string_view("a\0b", 3); }, false},
        {"record past bigint", [](RecordRow& r) { r.record = 1ull << 63; }, false},
        {"largest bigint record", [](RecordRow& r) { r.record = (1ull << 63) - 1; }, true},
    };
    for (const Case& c : cases) {
        RecordRow row;
        row.started = Time("2026-12-17T09:15:02.123+08:00");
        row.ended = row.started;
        row.station = "ST";
        c.change(row);
        std::string_view why;
        EXPECT_EQ(StorableRow(row, why), c.storable) << c.name;
        EXPECT_EQ(why.empty(), c.storable) << c.name;
    }
}

TEST(CopyText, StorableTextIsUtf8WithoutNul) {
    struct Case {
        std::string text;
        bool storable;
    };
    const Case cases[] = {
        {"", true},
        {"COM3", true},
        {"\xE9\x80\x9A\xE9\x81\x93", true},  // 通道
        {"\xF0\x9F\x94\xA5", true},          // U+1F525
        {std::string("a\0b", 3), false},
        {"\xFF", false},
        {"\xC3", false},              // cut
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StorableText(c.text), c.storable) << ::testing::PrintToString(c.text);
    }
}

TEST(CollectCommandLine, UsageErrorsNameTheOptionAndValue) {
    struct Case {
        std::vector<const char*> args;
        const char* mentions;  // nullptr: accepted
    };
    const Case cases[] = {
        {{"--db", "dbname=line", "f"}, nullptr},
        {{"--db", "dbname=line", "f", "g", "--watch", "2.5"}, nullptr},
        {{"--db", "dbname=line", "f", "--once", "--wait-db", "0"}, nullptr},
        {{"f"}, "--db"},
        {{"--db", "", "f"}, "--db"},
        {{"--db", "dbname=line"}, "FOLDER"},
        {{"--db", "dbname=line", "f", "--watch", "0"}, "0"},
        {{"--db", "dbname=line", "f", "--watch", "soon"}, "soon"},
        {{"--db", "dbname=line", "f", "--watch", "5", "--once"}, "--once"},
        {{"--db", "dbname=line", "f", "--wait-db", "31"}, "31"},
        {{"--db", "dbname=line", "f", "--colour"}, "--colour"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"orvalen-collect"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const CollectCommandLine line =
            ParseCollectCommandLine(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(::testing::PrintToString(c.args));
        if (c.mentions == nullptr) {
            EXPECT_FALSE(line.exitCode.has_value()) << line.err;
            continue;
        }
        EXPECT_EQ(line.exitCode, kExitUsage);
        EXPECT_NE(line.err.find(c.mentions), std::string::npos) << line.err;
    }
    const char* watch[] = {"orvalen-collect", "--db", "x", "f", "--watch", "2.5", "--wait-db", "4"};
    const CollectCommandLine parsed = ParseCollectCommandLine(8, watch);
    EXPECT_EQ(parsed.options.watch, std::chrono::milliseconds(2500));
    EXPECT_EQ(parsed.options.waitDb, std::chrono::milliseconds(4000));
    EXPECT_EQ(parsed.options.folders, std::vector<std::string>{"f"});
}

TEST(Backoff, DoublesUpToTheLongestAndStartsAgain) {
    using std::chrono::milliseconds;
    Backoff backoff(milliseconds(500), milliseconds(3000));
    std::vector<long long> waits;
    for (int i = 0; i < 5; ++i) {
        waits.push_back(backoff.Next().count());
    }
    EXPECT_EQ(waits, (std::vector<long long>{500, 1000, 2000, 3000, 3000}));
    backoff.Reset();
    EXPECT_EQ(backoff.Next().count(), 500);
}

}  // namespace
