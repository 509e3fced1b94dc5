// The collector's parts that need no database: COPY text and what the database can
// hold, the command line, the back-off.
#include <gtest/gtest.h>

#include <string>

#include "collect/backoff.h"
#include "collect/collect_options.h"
#include "collect/copy_text.h"
#include "linedb/pg_connection.h"
#include "linedb/secret_mask.h"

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
    row.lot = "L\t1";
    row.operatorName = "张\\三";
    std::string out;
    AppendCopyRow(out, 9, row);
    EXPECT_EQ(out,
              "9\t12\t2026-12-17 09:15:02.123+08:00\t480\t2026-12-17 09:15:04.005-05:30\t-330\t"
              "2000\tST\\\\1\t\t\\N\t3\trefused\tchannel_check\t6\ta\\tb\\r\\nc\t\\N\t0\t"
              "2026-12-17 09:15:02.123\t2026-12-17 09:15:04.005\tL\\t1\t\t张\\\\三\n");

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
        const char* why = "";  // in the reason, when not storable
    };
    // Texts at and past the longest that is stored.
    static const std::string kLongest(kLongestKeyText, 'L');
    static const std::string kTooLong(kLongestKeyText + 1, 'L');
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
        {"station of the longest", [](RecordRow& r) { r.station = kLongest; }, true},
        {"station past the longest", [](RecordRow& r) { r.station = kTooLong; }, false,
         "a station or port name longer than 1000 bytes"},
        {"port past the longest", [](RecordRow& r) { r.port = kTooLong; }, false,
         "a station or port name longer than 1000 bytes"},
        {"job texts of the longest",
         [](RecordRow& r) { r.lot = r.product = r.operatorName = kLongest; }, true},
        {"lot past the longest", [](RecordRow& r) { r.lot = kTooLong; }, false,
         "a lot longer than 1000 bytes"},
        {"product past the longest", [](RecordRow& r) { r.product = kTooLong; }, false,
         "a product longer than 1000 bytes"},
        {"operator past the longest", [](RecordRow& r) { r.operatorName = kTooLong; }, false,
         "an operator longer than 1000 bytes"},
        {"reason of any length", [](RecordRow& r) { r.reason = kTooLong; }, true},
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
        EXPECT_NE(why.find(c.why), std::string_view::npos) << c.name << ": " << why;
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
        {{"--init-db", "dbname=line"}, nullptr},
        {{"--init-db", "dbname=line", "--collector-role", "c", "--reader-role", "r"}, nullptr},
        {{"--init-db", ""}, "--init-db"},
        {{"--init-db", "dbname=line", "f"}, "FOLDER"},
        {{"--init-db", "dbname=line", "--db", "dbname=line"}, "--db"},
        {{"--db", "dbname=line", "f", "--collector-role", "c"}, "--init-db"},
        {{"--db", "dbname=line", "f", "--keep-months", "1"}, nullptr},
        {{"--db", "dbname=line", "f", "--keep-months", "0"}, "0"},
        {{"--db", "dbname=line", "f", "--keep-months", "1.5"}, "1.5"},
        {{"--init-db", "dbname=line", "--keep-months", "3"}, "--keep-months"},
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
    EXPECT_EQ(parsed.options.keepMonths, std::nullopt);
    const char* keep[] = {"orvalen-collect", "--db", "x", "f", "--keep-months", "13"};
    EXPECT_EQ(ParseCollectCommandLine(6, keep).options.keepMonths, 13);
}

TEST(StorableDay, OnlyDaysOfTheCalendar) {
    struct Case {
        const char* day;
        bool storable;
    };
    const Case cases[] = {
        {"2026-12-17", true},  {"2026-11-31", false}, {"2026-02-29", false}, {"2028-02-29", true},
        {"2100-02-29", false}, {"2000-02-29", true},  {"0000-01-01", false}, {"9999-12-31", true},
        {"2026-13-01", false}, {"2026-00-10", false}, {"2026-01-00", false}, {"2026-1-01", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StorableDay(c.day), c.storable) << c.day;
    }
}

// What libpq and the server say is shown without the connection text's password, in
// every form the text can carry one.
TEST(SecretMask, PasswordsOfTheConnectionTextNeverShow) {
    struct Case {
        const char* connection;
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"postgresql://u:Secr3t%ZZpw@host/db", "invalid percent-encoded token: \"Secr3t%ZZpw\"",
         "invalid percent-encoded token: \"***\""},
        {"postgresql://u:p%40ss@host/db", "user u with p@ss and p%40ss", "user u with *** and ***"},
        {"postgres://u:a@b@host/db?sslmode=x", "bad host \"b@host\" for a@b",
         "bad host \"b@host\" for ***"},
        {"postgresql://host/db?user=u&password=hunter22&sslmode=bad",
         "invalid sslmode value: \"bad\" (hunter22)", "invalid sslmode value: \"bad\" (***)"},
        {"host=h password='s3 cr\\'et' dbname=d", "missing \"=\" after \"s3 cr'et\"",
         "missing \"=\" after \"***\""},
        {"host=h password = plain dbname=d", "connection to \"h\" failed: plain",
         "connection to \"h\" failed: ***"},
        // A message quoting a password= setting of its own is masked too.
        {"service=line3", "bad setting password=abc in the file",
         "bad setting password=*** in the file"},
        {"host=h dbname=d", "no password supplied", "no password supplied"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MaskSecrets(c.message, ConnectionSecrets(c.connection)), c.shown) << c.connection;
    }
}

// Which errors are tried again (the connection gone, or the server could not do the work
// for now), which are the database's setup, and which are the data's own (the rows are
// then noted as refused, for good).
TEST(PgError, TransientSetupOrTheDatasOwn) {
    struct Case {
        bool connectionLost;
        const char* sqlstate;
        bool transient;
        bool disconnected;
        bool setup;
    };
    const Case cases[] = {
        // The connection gone: a new one is needed.
        {true, "", true, true, false},
        {false, "08006", true, true, false},
        {false, "57P01", true, true, false},  // admin shutdown
        {false, "57P03", true, true, false},  // cannot connect now
        // The server could not do the work for now, on a connection that still serves.
        {false, "40001", true, false, false},  // serialization failure
        {false, "40P01", true, false, false},  // deadlock
        {false, "53100", true, false, false},  // disk full
        {false, "53200", true, false, false},  // out of memory
        {false, "53300", true, false, false},  // too many connections
        {false, "57014", true, false, false},  // query cancelled: an admin, a statement time-out
        {false, "58030", true, false, false},  // I/O error
        {false, "58P01", true, false, false},  // undefined file
        {false, "55P03", true, false, false},  // lock not available
        // The database's setup.
        {false, "42501", false, false, true},
        {false, "42P01", false, false, true},
        {false, "3F000", false, false, true},
        {false, "28000", false, false, true},
        // The data's own, and what is not known to be anything else.
        {false, "22008", false, false, false},
        {false, "54000", false, false, false},  // program limit exceeded: an index row too big
        {false, "23505", false, false, false},
        {false, "23514", false, false, false},
        {false, "55000", false, false, false},  // object not in prerequisite state
        {false, "57000", false, false, false},  // operator intervention, not a cancel
        {false, "", false, false, false},
    };
    for (const Case& c : cases) {
        const PgError error("x", c.connectionLost, c.sqlstate);
        SCOPED_TRACE(std::string(c.sqlstate) + (c.connectionLost ? " (connection lost)" : ""));
        EXPECT_EQ(error.Transient(), c.transient);
        EXPECT_EQ(error.Disconnected(), c.disconnected);
        EXPECT_EQ(error.OfTheSetup(), c.setup);
    }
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
