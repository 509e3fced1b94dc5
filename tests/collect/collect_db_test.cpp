// orvalen-collect against a real PostgreSQL of the tests' own: rows stored once,
// appended rows added, conflicts and rows that do not parse reported once, a killed
// collector and a restarted server losing nothing.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "child_process.h"
#include "postgres_environment.h"
#include "records/csv.h"
#include "records/day_file.h"
#include "records/line_copy.h"
#include "records/record_line.h"
#include "tests/support/poll_until.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment and deletes it, so this pointer is only for looking at it.
auto* const kEnvironment = static_cast<PostgresEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment(ORVALEN_TEST_POSTGRES_DIR)));

PostgresServer* Server() {
    return kEnvironment->Server();
}

// One attempt's fields, in the record's column order.
struct Row {
    // The defaults make one consistent succeeded attempt: it ends 2.500 seconds after its start,
    // as durationMs says. Tests copy it and change just the fields they are about.
    std::string record = "1";
    std::string started = "2026-12-17T09:15:02.123+08:00";
    std::string ended = "2026-12-17T09:15:04.623+08:00";
    std::string durationMs = "2500";
    std::string station = "ST-01";
    std::string port = "COM3";
    std::string baud = "115200";
    std::string channel = "1";
    std::string outcome = "succeeded";
    std::string step = "status";
    std::string code;
    std::string reason;
    std::string status = "1";
    std::string polls = "4";
    // lot, product, operator; none: a row of an earlier version, without the columns
    std::vector<std::string> job;

    // Gives 14 fields without a job and 17 with one, in the order of the header's columns. The
    // row's text brings its own line end, so callers join rows with nothing between them.
    std::string Line() const {
        std::vector<std::string> fields = {record, started, ended,   durationMs, station,
                                           port,   baud,    channel, outcome,    step,
                                           code,   reason,  status,  polls};
        fields.insert(fields.end(), job.begin(), job.end());
        return CsvRow(fields);
    }
};

// The row of attempt i of a generated day: every key different.
Row Generated(const std::string& station, int day, int i) {
    Row row;
    row.record = std::to_string(i + 1);
    row.station = station;
    // Channels run from 1 to 24 and the time moves on by one second after each 24 attempts, so
    // channel and second together tell attempts of a day apart. Attempt 30 is channel 7 at
    // 00:00:01.030, attempt 5999 is channel 24 at 00:04:09.999.
    row.channel = std::to_string(i % 24 + 1);
    char time[64];
    std::snprintf(time, sizeof(time), "2026-11-%02dT%02d:%02d:%02d.%03d+08:00", day,
                  i / 24 / 3600 % 24, i / 24 / 60 % 60, i / 24 % 60, i % 1000);
    row.started = time;
    row.ended = time;
    // Attempts 0, 7, 14 and so on fail, with status 2. Tests that need a particular outcome or
    // lines of equal length have to keep this in mind when they choose i.
    row.outcome = i % 7 == 0 ? "failed" : "succeeded";
    row.status = i % 7 == 0 ? "2" : "1";
    return row;
}

void Append(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // Append mode keeps the bytes already there, which lets a test write the start of a row now
    // and the rest after a pass.
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << bytes;
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Header() {
    return kRecordFileStart;
}

// Gives each test a database of its own with the collector's tables already made. The collector
// runs as a separate process and is judged by its exit code, its output and what the tables hold;
// conn is the test's own session for looking at them and for disturbing them.
class CollectDb : public ::testing::Test {
  protected:
    void SetUp() override {
        // Without a server, the test stops here and does not go on to use a null pointer.
        ASSERT_NE(Server(), nullptr);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // PostgreSQL folds unquoted names to lower case, and the name is used unquoted in ALTER
        // DATABASE below, so it has to be lower case from the start. PostgreSQL also cuts names
        // after 63 bytes, which leaves 55 for the test's name after the prefix.
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        database = "collect_" + name;
        ASSERT_EQ(Server()->MakeDatabase(database), "");
        conn = PQconnectdb(Server()->ConnectionString(database).c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        // By default libpq prints notices to stderr, where they would mix with the test's output.
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
        // The tables made by the database's owner, who also collects here.
        const ChildExit init = RunChild(ORVALEN_COLLECT_PATH,
                                        {"--init-db", Server()->ConnectionString(database),
                                         "--collector-role", "orvalen", "--reader-role", "orvalen"},
                                        seconds(60));
        ASSERT_EQ(init.code, 0) << init.err;
    }
    // Tests that stop the server set conn to null in between; PQfinish accepts that, so an
    // assertion failing at that point still tears down properly.
    void TearDown() override { PQfinish(conn); }

    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args = {"--db", Server()->ConnectionString(database)};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Runs the collector to its end. The 120 seconds guard against a hang; a test that must tell a
    // hang from a failure looks at killed.
    ChildExit Collect(std::vector<std::string> more,
                      std::optional<RunAs> user = std::nullopt) const {
        return RunChild(ORVALEN_COLLECT_PATH, Args(std::move(more)), seconds(120), user);
    }

    // For statements that return no rows: one that does, such as UPDATE with RETURNING, ends with
    // another status and would fail here, so it goes through Query. All calls use the same
    // session, so BEGIN, LOCK and COMMIT sent one by one belong together.
    void Exec(const std::string& sql) {
        PGresult* result = PQexec(conn, sql.c_str());
        EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK)
            << sql << ": " << PQresultErrorMessage(result);
        PQclear(result);
    }

    // The rows of a query, each as its columns' texts joined by '|' (NULL as "null").
    std::vector<std::string> Query(const std::string& sql) {
        std::vector<std::string> rows;
        PGresult* result = PQexec(conn, sql.c_str());
        // A failed query marks the test as failed but does not stop it. Its result has no rows, so
        // the loop is passed over and the caller gets an empty list.
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result);
        }
        for (int r = 0; r < PQntuples(result); ++r) {
            std::string row;
            for (int c = 0; c < PQnfields(result); ++c) {
                row += c > 0 ? "|" : "";
                row += PQgetisnull(result, r, c) ? "null" : PQgetvalue(result, r, c);
            }
            rows.push_back(row);
        }
        PQclear(result);
        return rows;
    }

    std::string Scalar(const std::string& sql) {
        const std::vector<std::string> rows = Query(sql);
        // Any number of rows but one gives a text such as "(0 rows)", which cannot match an
        // expected value by accident and shows in the failure what came back.
        return rows.size() == 1 ? rows.front() : "(" + std::to_string(rows.size()) + " rows)";
    }

    long long Count(const std::string& table) {
        // A failed query makes Scalar return "(0 rows)", on which stoll throws, so a missing table
        // is not taken for an empty one.
        return std::stoll(Scalar("SELECT count(*) FROM " + table));
    }

    // The stored rows' count, or -1 before the collector made its tables.
    long long StoredRows() {
        // Does not go through Query, which would turn a poll that comes too early into a test
        // failure.
        PGresult* result = PQexec(conn, "SELECT count(*) FROM attempts");
        const long long count =
            PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoll(PQgetvalue(result, 0, 0)) : -1;
        PQclear(result);
        return count;
    }

    std::string database;
    PGconn* conn = nullptr;
    ScratchFolder scratch;
};

// Follows two stations' files through three passes: first with a row cut off in the middle, then
// unchanged, then with that row completed and another appended.
TEST_F(CollectDb, TwoPassesStoreEachRowOnceAndAppendedRowsAreAdded) {
    const fs::path line = scratch.Path() / "line";
    const fs::path first = line / "st1" / "records" / "2026-12-17.csv";
    const fs::path second = line / "st2" / "records" / "2026-12-18.csv";
    Row plain;
    Row notConnected;
    notConnected.record = "2";
    notConnected.channel = "2";
    notConnected.port = "";
    notConnected.baud = "";
    notConnected.outcome = "not_connected";
    notConnected.step = "link_check";
    notConnected.status = "";
    notConnected.polls = "0";
    // Quotes, a comma and a line break inside one field have to come back from the database
    // exactly as written here.
    notConnected.reason = "Port \"COM3\", gone\r\nfor good";
    Row refused;
    refused.record = "3";
    refused.channel = "3";
    refused.outcome = "refused";
    refused.step = "channel_check";
    refused.code = "6";
    refused.reason = "cmdError:Is Busy Now";
    refused.status = "";
    Row west;
    west.station = "ST-02";
    west.started = "2026-12-18T23:59:59.999-05:30";
    west.ended = "2026-12-18T23:59:59.999-05:30";
    Row cut = west;
    cut.record = "2";
    cut.channel = "5";
    const std::string cutLine = cut.Line();
    Append(first, Header() + plain.Line() + notConnected.Line() + refused.Line());
    // The last row stops after 20 bytes without a line end, so it must wait. The first pass stores
    // 3 rows of the first file and 1 of the second, which makes 4.
    Append(second, Header() + west.Line() + cutLine.substr(0, 20));

    ChildExit pass = Collect({line.string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(pass.err, "");
    EXPECT_EQ(StoredRows(), 4);

    // A pass without an option and one with --once both end by themselves; nothing has changed on
    // disk, so there is nothing new to store.
    pass = Collect({line.string(), "--once"});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_NE(pass.out.find("0 new rows"), std::string::npos) << pass.out;
    EXPECT_EQ(StoredRows(), 4);

    Row later = plain;
    later.record = "4";
    // Another start makes this a new attempt. With the start of plain it would be the same attempt
    // met again, whatever its record number.
    later.started = "2026-12-17T10:00:00.000+08:00";
    // Completes the cut row with exactly the bytes left out before; together with the row appended
    // to the first file this makes the 2 new rows.
    Append(second, cutLine.substr(20));
    Append(first, later.Line());
    pass = Collect({line.string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_NE(pass.out.find("2 new rows"), std::string::npos) << pass.out;
    EXPECT_EQ(StoredRows(), 6);

    // Typed columns, times with the offset they were written with, no NULL port.
    EXPECT_EQ(Scalar("SELECT port, baud, code, reason, status, polls, started_offset, "
                     "started_local, line FROM attempts WHERE channel = 2"),
              "|null|null|Port \"COM3\", gone\r\nfor good|null|0|480|2026-12-17 "
              "09:15:02.123|3");
    EXPECT_EQ(Scalar("SELECT code, reason, step FROM attempts WHERE channel = 3"),
              "6|cmdError:Is Busy Now|channel_check");
    // An offset of -05:30 is -330 minutes, and 23:59:59.999 plus 5:30 is 05:29:59.999 UTC on the
    // next day. Start and end are equal in this row, so the 2500 can only be the row's own figure
    // and not a difference of the times.
    EXPECT_EQ(Scalar("SELECT ended_offset, ended_local, ended AT TIME ZONE 'UTC', duration_ms "
                     "FROM attempts WHERE station = 'ST-02' AND channel = 1"),
              "-330|2026-12-18 23:59:59.999|2026-12-19 05:29:59.999|2500");
    EXPECT_EQ(Scalar("SELECT file FROM attempts WHERE channel = 5"), second.string());
    // read_bytes reaches the full size of both files, the completed row included.
    EXPECT_EQ(
        Query("SELECT day, read_bytes, rows, skipped_rows FROM record_files ORDER BY path"),
        (std::vector<std::string>{"2026-12-17|" + std::to_string(fs::file_size(first)) + "|4|0",
                                  "2026-12-18|" + std::to_string(fs::file_size(second)) + "|2|0"}));
}

// A station's day file begun by an earlier version (14 columns) and upgraded mid-day by
// the record writer, forwarded to the line folder and collected before, between and
// after: every row reaches the line copy and the database once, with its job.
TEST_F(CollectDb, DayFileUpgradedMidDayIsForwardedAndCollectedRowByRow) {
    const fs::path local = scratch.Path() / "station" / "records";
    const fs::path copy = scratch.Path() / "line" / "ST-01" / "records" / "2026-12-17.csv";
    const std::shared_ptr<RecordFiles> files = PlatformRecordFiles();
    fs::create_directories(copy.parent_path());
    // Returns how many rows this call carried over, not how many the copy holds, so a call with
    // nothing new gives 0.
    const auto forward = [&] {
        const LineCopyResult forwarded = ForwardToLineCopy(*files, local / "2026-12-17.csv", copy,
                                                           LineCopyKind::DayFile, "ST-01");
        EXPECT_EQ(forwarded.error, "");
        return forwarded.rows;
    };
    const auto collect = [&] {
        const ChildExit pass = Collect({(scratch.Path() / "line").string()});
        EXPECT_EQ(pass.code, 0) << pass.err;
    };
    // Spelled out because kRecordFileStart has the job's columns too. The first three bytes are
    // the UTF-8 byte order mark.
    const std::string oldHeader =
        "\xEF\xBB\xBF"
        "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,"
        "status,polls\r\n";
    Row first;
    Row second = first;
    second.record = "2";
    second.channel = "2";
    Append(local / "2026-12-17.csv", oldHeader + first.Line() + second.Line());
    EXPECT_EQ(forward(), 2u);
    collect();

    // The new version's writer: its first row upgrades the file.
    DayFiles days(local, files, std::chrono::seconds(5));
    // Writes one row as the station does, through DayFiles, with a reason that needs quoting.
    const auto write = [&](int channel, const std::vector<std::string>& job) {
        Row row;
        row.channel = std::to_string(channel);
        row.reason = "job, \"quoted\"";
        row.job = job;
        std::optional<std::uint64_t> number;
        // The writer hands the row's number to the callback, which builds the line from it. The
        // numbers go on after the two old rows: the query below finds 3, 4 and 5.
        const DayFiles::Append done = days.AppendRow("2026-12-17", number, [&](std::uint64_t n) {
            row.record = std::to_string(n);
            return row.Line();
        });
        EXPECT_EQ(done.error, "");
    };
    write(3, {"L7", "板 A, rev \"2\"", "张三"});
    EXPECT_EQ(forward(), 1u) << "the appended header is no row";
    write(4, {"L7", "P", "李四"});
    // Row 4 is in the station's file but has not been forwarded yet, so this pass meets only row 3
    // as new. The next forward then carries rows 4 and 5 together and returns 2.
    collect();
    write(5, {"", "", ""});
    EXPECT_EQ(forward(), 2u);
    collect();
    EXPECT_EQ(forward(), 0u);
    collect();

    const std::string localBytes = ReadFile(local / "2026-12-17.csv");
    EXPECT_EQ(ReadFile(copy), localBytes);
    // The 7 line ends are the old header, 2 old rows, the new header and 3 new rows.
    EXPECT_EQ(std::count(localBytes.begin(), localBytes.end(), '\n'), 7) << localBytes;
    EXPECT_NE(localBytes.find(std::string("\r\n") + kRecordHeaderRow + "3,"), std::string::npos)
        << "the header with the job's columns stands before the first row that has them";
    // Rows without the job's columns and a row whose job fields are empty read the same: three
    // empty texts, not NULL.
    EXPECT_EQ(
        Query("SELECT channel, record, lot, product, operator FROM attempts ORDER BY channel"),
        (std::vector<std::string>{"1|1|||", "2|2|||", "3|3|L7|板 A, rev \"2\"|张三",
                                  "4|4|L7|P|李四", "5|5|||"}));
    // The second header inside the file counts neither as a row nor as a skipped one, which leaves
    // 2 old and 3 new rows.
    EXPECT_EQ(Query("SELECT rows, skipped_rows, cut_bytes FROM record_files"),
              (std::vector<std::string>{"5|0|0"}));
    EXPECT_EQ(Count("refused_rows"), 0);
    EXPECT_EQ(Count("conflicts"), 0);
}

// Stores one attempt, then offers copies of it that differ in one field each. Differences in the
// attempt's results are conflicts, differences in record, baud or polls are not, and the stored
// row stays as it was in both cases.
TEST_F(CollectDb, RowWithOtherResultsIsReportedOnceAndNeverOverwritten) {
    const Row stored;
    Append(scratch.Path() / "station" / "records" / "2026-12-17.csv", Header() + stored.Line());
    ASSERT_EQ(Collect({scratch.Path().string()}).code, 0);

    struct Case {
        const char* name;
        // A pointer to the member lets the table name the field to change; the loop applies it to
        // its copy of the stored row.
        std::string Row::*field;
        const char* value;
        bool conflict;
    };
    const Case cases[] = {
        {"outcome", &Row::outcome, "failed", true},
        {"step", &Row::step, "channel_start", true},
        {"code", &Row::code, "6", true},
        {"reason", &Row::reason, "Timeout...", true},
        {"status", &Row::status, "2", true},
        {"ended", &Row::ended, "2026-12-17T09:15:04.624+08:00", true},
        {"duration_ms", &Row::durationMs, "2501", true},
        {"record", &Row::record, "77", false},
        {"baud", &Row::baud, "9600", false},
        {"polls", &Row::polls, "5", false},
        // The same instant written with another offset is the same start.
        {"started, other offset", &Row::started, "2026-12-17T01:15:02.123+00:00", false},
    };
    // The database is not cleared between the cases, so the expected number of conflicts adds up.
    long long conflicts = 0;
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Row again = stored;
        again.*c.field = c.value;
        const fs::path file =
            scratch.Path() / ("copy" + std::to_string(folder++)) / "records" / "2026-12-17.csv";
        // The files of earlier cases stay in the folder and are seen by each later pass. A case
        // without a conflict still expects exit code 0, so an old conflict must not be reported
        // again.
        Append(file, Header() + again.Line());
        const ChildExit pass = Collect({scratch.Path().string()});
        conflicts += c.conflict ? 1 : 0;
        EXPECT_EQ(pass.code, c.conflict ? 1 : 0) << pass.err;
        // For a conflict the message has to be the very first thing on stderr, at position 0;
        // otherwise it must not appear at all.
        EXPECT_EQ(pass.err.find(file.string() + ":2: other results"),
                  c.conflict ? 0 : std::string::npos)
            << pass.err;
        EXPECT_EQ(Count("conflicts"), conflicts);
    }
    EXPECT_EQ(Query("SELECT record, outcome, step, code, reason, status, duration_ms, baud, "
                    "polls FROM attempts"),
              std::vector<std::string>{"1|succeeded|status|null||1|2500|115200|4"});

    // Met again, in its file or in another copy: not reported again.
    Row outcome = stored;
    // The same difference as in the first case, in a file not seen before: the conflict is already
    // noted, so the pass ends with 0 and the count stays.
    outcome.outcome = "failed";
    Append(scratch.Path() / "late" / "records" / "2026-12-17.csv", Header() + outcome.Line());
    const ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(pass.err, "");
    EXPECT_EQ(Count("conflicts"), conflicts);
}

TEST_F(CollectDb, RowsThatDoNotParseAreNamedAndCountedPerFile) {
    const fs::path file = scratch.Path() / "records" / "2026-12-17.csv";
    Row good;
    Row second = good;
    second.channel = "2";
    Row badTime = good;
    badTime.started = "2026-12-17 09:15:02";
    Row badOutcome = good;
    badOutcome.outcome = "exploded";
    Row notUtf8 = good;
    // The byte 0xFF never occurs in UTF-8.
    notUtf8.station = "ST\xff";
    // A line ending without CR is a row that does not parse.
    const std::string bareFeed = "1,2,3\n";
    // The order fixes the line numbers expected below: the header is 1, the good row 2, the four
    // that do not parse 3 to 6, the one that is not UTF-8 7, and the second good row 8.
    Append(file, Header() + good.Line() + badTime.Line() + "a,b,c\r\n" + bareFeed +
                     badOutcome.Line() + notUtf8.Line() + second.Line());

    ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 1);
    for (const char* line : {":3: ", ":4: ", ":5: ", ":6: "}) {
        EXPECT_NE(pass.err.find(file.string() + line + "row skipped"), std::string::npos)
            << line << "\n"
            << pass.err;
    }
    // It parses, but the database cannot hold it as written.
    EXPECT_NE(pass.err.find(file.string() + ":7: row not stored: text that is not UTF-8"),
              std::string::npos)
        << pass.err;
    EXPECT_NE(pass.out.find("4 that do not parse, 1 that could not be stored"), std::string::npos)
        << pass.out;
    // All 7 rows are counted as read, 5 of them as skipped: the 4 that do not parse and the 1 that
    // could not be stored.
    EXPECT_EQ(Scalar("SELECT rows, skipped_rows FROM record_files"), "7|5");
    EXPECT_EQ(Query("SELECT channel, line FROM attempts ORDER BY line"),
              (std::vector<std::string>{"1|2", "2|8"}));

    // Bad rows make the pass that reads them end with 1. This pass has nothing new to read, so it
    // ends with 0 and the counts stay.
    pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(Scalar("SELECT rows, skipped_rows FROM record_files"), "7|5");
}

// One pass reads file after file with the same reader: what one file left behind (an
// unfinished last row, its skipped rows) must not reach the next.
TEST_F(CollectDb, FilesOfOnePassKeepTheirOwnRowsAndNames) {
    const fs::path first = scratch.Path() / "ST-01" / "records" / "2026-12-17.csv";
    const fs::path second = scratch.Path() / "ST-02" / "records" / "2026-12-17.csv";
    Row a;
    Row bad = a;
    bad.outcome = "exploded";
    Row late = a;
    late.channel = "3";
    const std::string lateLine = late.Line();
    const std::size_t half = lateLine.size() / 2;
    // The first file ends in half a row, directly before the reader goes on to the second file.
    // Were the half kept, it would run into the second file's first bytes.
    Append(first, Header() + a.Line() + bad.Line() + lateLine.substr(0, half));
    Row b = a;
    b.station = "ST-02";
    Row badB = b;
    badB.started = "yesterday";
    // The bad row comes first here and second in the other file, so a line number or a skipped row
    // carried over from one file to the next would show.
    Append(second, Header() + badB.Line() + b.Line());

    ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 1) << pass.err;
    EXPECT_NE(pass.err.find(first.string() + ":3: row skipped"), std::string::npos) << pass.err;
    EXPECT_NE(pass.err.find(second.string() + ":2: row skipped"), std::string::npos) << pass.err;
    // Each file has 3 finished lines: the header, a good row and a bad one. The half row at the
    // end of the first file counts neither in rows nor in read_lines.
    EXPECT_EQ(Query("SELECT path, rows, skipped_rows, read_lines FROM record_files ORDER BY path"),
              (std::vector<std::string>{first.string() + "|2|1|3", second.string() + "|2|1|3"}));
    EXPECT_EQ(Query("SELECT station, channel, file, line FROM attempts ORDER BY station"),
              (std::vector<std::string>{"ST-01|1|" + first.string() + "|2",
                                        "ST-02|1|" + second.string() + "|3"}));

    // The unfinished row, once complete, is read whole by the next pass.
    Append(first, lateLine.substr(half));
    pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(Query("SELECT channel, line FROM attempts WHERE station = 'ST-01' ORDER BY line"),
              (std::vector<std::string>{"1|2", "3|4"}));
}

// Replaces a file that was already read by another of the same name, first by a shorter one, then
// by a longer one. Size alone would give away the first but not the second, which could pass for
// the old file with rows appended.
TEST_F(CollectDb, FileSetAsideIsToldFromTheOneThatTakesItsName) {
    const fs::path file = scratch.Path() / "records" / "2026-12-17.csv";
    std::string rows;
    for (int i = 0; i < 3; ++i) {
        rows += Generated("ST", 17, i).Line();
    }
    Append(file, Header() + rows);
    ASSERT_EQ(Collect({scratch.Path().string()}).code, 0);

    struct Case {
        const char* name;
        std::vector<int> attempts;  // generated attempts of the file that takes the name
        long long stored;           // rows in the database after the pass
    };
    // The counts build on each other. Attempts 0 to 2 are stored at first; {0, 5} adds one and
    // makes 4, {6, 7, 8, 9} adds four and makes 8.
    const Case cases[] = {
        {"shorter", {0, 5}, 4},                   // one met again, one new
        {"longer, other rows", {6, 7, 8, 9}, 8},  // its bytes differ where reading stopped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file set aside stays in the same folder during the pass. The query below finds a
        // single row in record_files, so under this name it is not taken for a day file.
        fs::rename(file, file.string() + ".aside");
        std::string replacement;
        for (int i : c.attempts) {
            replacement += Generated("ST", 17, i).Line();
        }
        Append(file, Header() + replacement);
        const ChildExit pass = Collect({scratch.Path().string()});
        EXPECT_EQ(pass.code, 0) << pass.err;
        EXPECT_NE(pass.err.find("not the file read before"), std::string::npos) << pass.err;
        EXPECT_EQ(StoredRows(), c.stored);
        // What is kept about the file starts over with the replacement: its own size and its own 2
        // or 4 rows, with nothing added from the file before.
        EXPECT_EQ(Scalar("SELECT read_bytes, rows FROM record_files"),
                  std::to_string(fs::file_size(file)) + "|" + std::to_string(c.attempts.size()));
        fs::remove(file.string() + ".aside");
    }
}

// Enough rows, in day files of their own (a transaction each), that an import is
// still going when the first file is stored. The number of rows.
constexpr int kFiles = 24;
// Raise this if an import ends before the tests can interrupt it; they check for that and fail
// with a message.
constexpr int kRowsPerFile = 6000;
// 24 files of 6,000 rows make 144,000.
constexpr long long kAll = static_cast<long long>(kFiles) * kRowsPerFile;
// Each file is one day of November 2026, so kFiles must not go above 30. The day is part of each
// start, which keeps attempts with the same i in different files apart.
void WriteManyDays(const fs::path& folder) {
    for (int day = 1; day <= kFiles; ++day) {
        std::string text = Header();
        for (int i = 0; i < kRowsPerFile; ++i) {
            text += Generated("ST", day, i).Line();
        }
        char name[32];
        std::snprintf(name, sizeof(name), "2026-11-%02d.csv", day);
        Append(folder / "records" / name, text);
    }
}

// A kill gives the collector no chance to finish or tidy up, so the next pass has only what was
// committed to go by.
TEST_F(CollectDb, KilledMidImportAndStartedAgainStoresEveryRowOnce) {
    WriteManyDays(scratch.Path());
    long long before = 0;
    {
        ChildProcess collector(ORVALEN_COLLECT_PATH, Args({scratch.Path().string()}));
        ASSERT_TRUE(PollUntil(seconds(120), [&] {
            before = StoredRows();
            // Also ends when the collector does, so one that fails at the start does not cost the
            // whole 120 seconds.
            return before > 0 || !collector.Running();
        }));
        collector.Signal(SIGKILL);
        collector.Wait(seconds(30));
    }
    ASSERT_GT(before, 0);
    // With nothing stored yet or everything stored already, the kill would have interrupted
    // nothing and the test would prove nothing.
    ASSERT_LT(before, kAll) << "the import ended before it was killed";

    const ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(StoredRows(), kAll);
    // The files' own counts must give 144,000 as well. Were a file's progress and its rows not
    // kept in step across the kill, rows would be missing here or counted twice.
    EXPECT_EQ(Scalar("SELECT sum(rows), sum(skipped_rows) FROM record_files"),
              std::to_string(kAll) + "|0");
    EXPECT_EQ(Count("conflicts"), 0);
}

// SIGTERM mid-import: the piece being read is committed, the pass ends with 130, and
// the next pass goes on from there.
TEST_F(CollectDb, StoppedMidImportCommitsWhatItReadAndEndsWith130) {
    WriteManyDays(scratch.Path());
    ChildProcess collector(ORVALEN_COLLECT_PATH, Args({scratch.Path().string()}));
    ASSERT_TRUE(PollUntil(seconds(120), [&] { return StoredRows() > 0 || !collector.Running(); }));
    collector.Signal(SIGTERM);
    // Wait gives -1 for a child that a signal ended, so 130 shows that the collector caught
    // SIGTERM and left by itself.
    EXPECT_EQ(collector.Wait(seconds(60)), 130) << collector.Stderr();
    // Read after the collector's end, so the number no longer moves and can be compared with the
    // files' counts below.
    const long long stored = StoredRows();
    ASSERT_LT(stored, kAll) << "the import ended before it was stopped";
    EXPECT_NE(collector.Stdout().find("stopped"), std::string::npos) << collector.Stdout();
    EXPECT_EQ(Scalar("SELECT sum(rows) FROM record_files"), std::to_string(stored));

    const ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(StoredRows(), kAll);
}

// A single pass that loses the server midway waits for it (--wait-db) and ends the
// pass, each row stored once.
TEST_F(CollectDb, ServerRestartedDuringASinglePassLosesNothing) {
    WriteManyDays(scratch.Path());
    ChildProcess collector(ORVALEN_COLLECT_PATH, Args({scratch.Path().string()}));
    long long before = 0;
    ASSERT_TRUE(PollUntil(seconds(120), [&] {
        before = StoredRows();
        return before > 0 || !collector.Running();
    }));
    // Stopping the server would break this session too, so it is closed first and opened anew
    // after the start. The null in between is what TearDown finds if an assertion here fails.
    PQfinish(conn);
    conn = nullptr;
    ASSERT_EQ(Server()->Stop(), "");
    ASSERT_EQ(Server()->Start(), "");
    conn = PQconnectdb(Server()->ConnectionString(database).c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);
    EXPECT_EQ(collector.Wait(seconds(180)), 0) << collector.Stderr();
    // before was read ahead of the stop, so a value below 144,000 shows that rows were still to
    // come at that moment.
    ASSERT_LT(before, kAll) << "the import ended before the server stopped";
    EXPECT_NE(collector.Stderr().find("can be reached again"), std::string::npos)
        << collector.Stderr();
    EXPECT_EQ(StoredRows(), kAll);
    EXPECT_EQ(Scalar("SELECT sum(rows) FROM record_files"), std::to_string(kAll));
    // The pass was made again after the restart: each file and row is counted once.
    EXPECT_NE(collector.Stdout().find(" new rows in " + std::to_string(kFiles) + " day files: "),
              std::string::npos)
        << collector.Stdout();
    const std::string out = collector.Stdout();
    const long long newRows = std::atoll(out.substr(out.find(": ") + 2).c_str());
    EXPECT_LE(newRows, kAll) << out;
}

// A watching collector goes through a stop of the server during which its file grows. It has to
// notice the loss, wait, and then store only what was added.
TEST_F(CollectDb, ServerStoppedAndStartedDuringWatchLosesNothing) {
    const fs::path file = scratch.Path() / "records" / "2026-11-05.csv";
    std::string text = Header();
    for (int i = 0; i < 10; ++i) {
        text += Generated("ST", 5, i).Line();
    }
    Append(file, text);
    ChildProcess collector(ORVALEN_COLLECT_PATH, Args({scratch.Path().string(), "--watch", "0.2"}));
    // The first 10 rows have to be stored before the stop; otherwise the test would not show that
    // reading goes on from where it was.
    ASSERT_TRUE(PollUntil(seconds(60), [&] { return StoredRows() == 10; }));

    PQfinish(conn);
    conn = nullptr;
    ASSERT_EQ(Server()->Stop(), "");
    std::string more;
    // Goes on at 10, so the 15 rows added while the server is down are all new attempts and the
    // total becomes 25.
    for (int i = 10; i < 25; ++i) {
        more += Generated("ST", 5, i).Line();
    }
    Append(file, more);
    // The collector has met the server gone before it comes back.
    EXPECT_TRUE(PollUntil(seconds(60), [&] {
        return collector.Stderr().find("database: ") != std::string::npos;
    })) << collector.Stderr();
    ASSERT_EQ(Server()->Start(), "");
    conn = PQconnectdb(Server()->ConnectionString(database).c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK);

    EXPECT_TRUE(PollUntil(seconds(90), [&] { return StoredRows() == 25; })) << StoredRows();
    EXPECT_TRUE(PollUntil(seconds(30), [&] {
        return collector.Stderr().find("can be reached again") != std::string::npos;
    })) << collector.Stderr();
    collector.Signal(SIGTERM);
    EXPECT_EQ(collector.Wait(seconds(30)), 130);
    EXPECT_NE(collector.Stdout().find("stopped"), std::string::npos);
    // The first 10 rows and the 15 added ones are each counted once, although the connection was
    // lost between them.
    EXPECT_EQ(Scalar("SELECT rows FROM record_files"), "25");
}

// Moves the watched folder away and back under a running collector, as when a share is lost for a
// while.
TEST_F(CollectDb, FolderThatGoesAwayIsNamedAndReadWhenItComesBack) {
    const fs::path folder = scratch.Path() / "station";
    const fs::path file = folder / "records" / "2026-11-06.csv";
    Append(file, Header() + Generated("ST", 6, 0).Line());
    ChildProcess collector(ORVALEN_COLLECT_PATH, Args({folder.string(), "--watch", "0.1"}));
    ASSERT_TRUE(PollUntil(seconds(60), [&] { return StoredRows() == 1; }));

    fs::rename(folder, scratch.Path() / "elsewhere");
    // The folder must not come back before the collector has missed it, or the test would pass
    // without the loss ever being seen.
    EXPECT_TRUE(PollUntil(seconds(30), [&] {
        return collector.Stderr().find("cannot be read") != std::string::npos;
    })) << collector.Stderr();
    // The row is added while the folder is out of sight. On its return the file has its old
    // beginning and one more row, so only that row is new.
    Append(scratch.Path() / "elsewhere" / "records" / "2026-11-06.csv",
           Generated("ST", 6, 1).Line());
    fs::rename(scratch.Path() / "elsewhere", folder);
    EXPECT_TRUE(PollUntil(seconds(60), [&] { return StoredRows() == 2; }));
    EXPECT_NE(collector.Stderr().find("can be read again"), std::string::npos);
    // SIGINT ends a watch the same way as SIGTERM does in the other tests, with 130.
    collector.Signal(SIGINT);
    EXPECT_EQ(collector.Wait(seconds(30)), 130);
}

TEST_F(CollectDb, TablesOfANewerVersionAreLeftAlone) {
    Append(scratch.Path() / "records" / "2026-11-07.csv", Header() + Row().Line());
    ASSERT_EQ(Collect({scratch.Path().string()}).code, 0);
    // Goes through Query because RETURNING gives back a row, which Exec would take for a failure.
    Query("UPDATE collect_schema SET version = 99 RETURNING version");
    const ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 3);
    EXPECT_NE(pass.err.find("version 99, newer"), std::string::npos) << pass.err;
}

// A normal run makes nothing: tables missing or older are the owner's to make
// (--init-db), and the collector says so at once instead of waiting.
TEST_F(CollectDb, TablesMissingOrOlderEndThePassNamingInitDb) {
    Append(scratch.Path() / "records" / "2026-11-07.csv", Header() + Row().Line());
    Exec("UPDATE collect_schema SET version = 2");
    ChildExit pass = Collect({scratch.Path().string(), "--wait-db", "30"});
    EXPECT_EQ(pass.code, 3);
    EXPECT_NE(
        pass.err.find("version 2, older than this program's 7: run orvalen-collect --init-db"),
        std::string::npos)
        << pass.err;
    // CASCADE takes along whatever depends on these tables, so the schema is empty for the second
    // pass.
    Exec(
        "DROP TABLE collect_schema, attempts, record_files, conflicts, refused_rows, "
        "attempt_counts CASCADE");
    pass = Collect({scratch.Path().string(), "--wait-db", "30"});
    EXPECT_EQ(pass.code, 3);
    EXPECT_NE(pass.err.find("no tables of orvalen-collect: run orvalen-collect --init-db"),
              std::string::npos)
        << pass.err;
    // Still no table after the pass: the collector has only reported what is missing.
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "0");
}

// The text of a row of length bytes that does not compress (an index entry is
// compressed before its size is checked).
std::string Incompressible(std::size_t length, unsigned seed) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        // A linear congruential generator; unsigned arithmetic wraps round by definition, so a
        // seed gives the same text in each run. The letter comes from the upper bits, as the
        // lowest bits of such a generator repeat after short periods. From seed 1 the first state
        // is 1103527590, its upper part 16838, and 16838 % 26 is 16, the letter Q.
        seed = seed * 1103515245u + 12345u;
        text += static_cast<char>('A' + (seed >> 16) % 26);
    }
    return text;
}

// Inputs a line share holds that the database refuses or the collector cannot read:
// each pass ends soon, stores the other files' rows, names the bad input and ends with
// the exit code documented.
TEST_F(CollectDb, BadInputsEndThePassNamedAndTheOtherRowsStored) {
    // Run as root, the collector reads even a file of mode 000: it runs as nobody then.
    std::optional<RunAs> unprivileged;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        // The group goes along with the user, so that the file cannot be read through root's group
        // either.
        unprivileged = RunAs{nobody->pw_uid, nobody->pw_gid};
    }
    struct Case {
        const char* name;
        // Writes the bad input into the folder (its records/ beside a good day file).
        std::function<void(const fs::path& records)> write;
        const char* named;  // on stderr
        int code;
        long long stored;  // rows stored from the folder (2 good rows beside)
        bool unprivileged = false;
        const char* sql = nullptr;  // and what it gives after the pass
        const char* expect = nullptr;
        const char* summary = nullptr;  // in the pass's line
    };
    Row longStation = Generated("ST", 2, 1);
    // 3,000 letters, well above the 1,000 bytes allowed for a station's name, so this row is
    // refused before the server sees it.
    longStation.station = Incompressible(3000, 1);
    Row longReason = Generated("ST", 2, 2);
    longReason.outcome = "failed";
    longReason.reason = Incompressible(3000, 2);
    // The same attempt with another reason of 3,000 characters, in a copy: a conflict.
    Row otherReason = longReason;
    // Another seed gives another text of the same length, so the two reasons differ although both
    // have 3,000 characters.
    otherReason.reason = Incompressible(3000, 3);
    // A lot too long for its index, beside a row of the same file that is stored.
    Row longLot = Generated("ST", 2, 5);
    longLot.job = {Incompressible(3000, 4), "P-1", "OP"};
    Row nextToLongLot = Generated("ST", 2, 6);
    nextToLongLot.job = {"L-1", "P-1", "OP"};
    Row nul = Generated("ST", 2, 3);
    // The length is given because a string made from the bare literal would end at the NUL and
    // hold only "a".
    nul.reason = std::string("a\0b", 3);
    Row notUtf8 = Generated("ST", 2, 4);
    // 0xC3 opens a sequence of two bytes, but 0x28 is not a byte that can continue one.
    notUtf8.reason = "\xC3\x28";
    const Case cases[] = {
        {"a day's name that is no date",
         [](const fs::path& records) {
             // The row itself is a good one of 30 November, so only the file's name can be the
             // reason to skip it.
             Append(records / "2026-11-31.csv", Header() + Generated("ST", 30, 1).Line());
         },
         "2026-11-31.csv: not a day file (2026-11-31 is no date); skipped", 1, 2},
        {"3,000-character station and reason",
         [&](const fs::path& records) {
             Append(records / "2026-12-02.csv", Header() + longStation.Line() + longReason.Line());
             Append(records.parent_path() / "copy" / "records" / "2026-12-02.csv",
                    Header() + otherReason.Line());
         },
         "2026-12-02.csv:2: row not stored: a station or port name longer than 1000 bytes", 1, 3,
         false, "SELECT count(*), min(length(reason)) FROM conflicts", "1|3000"},
        {"a 3,000-character lot",
         [&](const fs::path& records) {
             // Only the row with the long lot is refused. Its neighbour in the same file is
             // stored, which again makes 3.
             Append(records / "2026-12-02.csv", Header() + longLot.Line() + nextToLongLot.Line());
         },
         "2026-12-02.csv:2: row not stored: a lot longer than 1000 bytes", 1, 3, false,
         "SELECT line, reason FROM refused_rows",
         "2|a lot longer than 1000 bytes (its index holds no more)"},
        {"a file of mode 000",
         [](const fs::path& records) {
             Append(records / "2026-12-02.csv", Header() + Generated("ST", 2, 1).Line());
             // The mode is taken away after writing, since a file of mode 000 could not be opened
             // for appending by an ordinary user.
             fs::permissions(records / "2026-12-02.csv", fs::perms::none);
         },
         "2026-12-02.csv: cannot be read: Permission denied", 1, 2, true,
         "SELECT read_error FROM record_files WHERE path LIKE '%/2026-12-02.csv'",
         "Permission denied", "1 day file could not be read"},
        {"a NUL byte",
         [&](const fs::path& records) {
             Append(records / "2026-12-02.csv", Header() + nul.Line());
         },
         "2026-12-02.csv:2: row not stored: text that is not UTF-8, or holds a NUL byte", 1, 2},
        {"a byte that is not UTF-8",
         [&](const fs::path& records) {
             Append(records / "2026-12-02.csv", Header() + notUtf8.Line());
         },
         "2026-12-02.csv:2: row not stored: text that is not UTF-8", 1, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The good day file has the same two attempts in each case. Left in the table, they would
        // be met again instead of stored, and their file column would name an earlier case's
        // folder.
        Exec("TRUNCATE attempts, record_files, conflicts, refused_rows");
        const fs::path folder = scratch.Path() / ("case" + std::to_string(n++));
        const fs::path records = folder / "records";
        // The good day file comes after the bad one: files are read in day order.
        Append(records / "2026-12-03.csv",
               Header() + Generated("ST", 3, 1).Line() + Generated("ST", 3, 2).Line());
        c.write(records);
        // The collector may run as nobody, who needs read and execute rights on each folder to
        // list and enter it. This comes after the writing, when the folders exist, and leaves the
        // files' own modes alone.
        for (const fs::path& open : {scratch.Path(), folder, records}) {
            fs::permissions(open, fs::perms::owner_all | fs::perms::others_read |
                                      fs::perms::others_exec | fs::perms::group_read |
                                      fs::perms::group_exec);
        }
        const ChildExit pass = Collect({folder.string(), "--once", "--wait-db", "3"},
                                       c.unprivileged ? unprivileged : std::nullopt);
        EXPECT_FALSE(pass.killed) << "the pass ends by itself";
        EXPECT_EQ(pass.code, c.code) << pass.err;
        EXPECT_NE(pass.err.find(c.named), std::string::npos) << pass.err;
        EXPECT_EQ(StoredRows(), c.stored) << pass.err;
        // The good file is read after the bad one, so its 2 rows show that the pass went on.
        EXPECT_EQ(Scalar("SELECT count(*) FROM attempts WHERE file LIKE '%/2026-12-03.csv'"), "2");
        if (c.sql != nullptr) {
            EXPECT_EQ(Scalar(c.sql), c.expect) << c.sql;
        }
        if (c.summary != nullptr) {
            EXPECT_NE(pass.out.find(c.summary), std::string::npos) << pass.out;
        }
    }
}

// Rows that pass every check of the collector's and are still refused by the server
// (a rule the line's database added) are found by halving the piece: its other rows
// are stored (a conflict among them noted once), each refused one noted with the
// server's reason, and the pass ends with 1.
TEST_F(CollectDb, RowsTheServerRefusesAreNotedAndThePassGoesOn) {
    Exec("ALTER TABLE attempts ADD CONSTRAINT no_gremlins CHECK (reason <> 'gremlin')");
    const fs::path file = scratch.Path() / "records" / "2026-12-05.csv";
    std::string rows;
    for (int i = 0; i < 40; ++i) {
        Row row = Generated("ST", 5, i);
        if (i == 1 || i == 29) {
            row.outcome = "failed";
            row.reason = "gremlin";
        }
        rows += row.Line();
    }
    Append(file, Header() + rows);
    // Attempt 10 stored before with other results: a conflict in the refused piece.
    Row other = Generated("ST", 5, 10);
    other.outcome = "failed";
    other.status = "2";
    Append(scratch.Path() / "records" / "2026-12-04.csv", Header() + other.Line());
    Append(scratch.Path() / "records" / "2026-12-06.csv", Header() + Generated("ST", 6, 0).Line());
    ChildExit pass = Collect({scratch.Path().string(), "--wait-db", "3"});
    EXPECT_FALSE(pass.killed) << "the pass ends by itself";
    EXPECT_EQ(pass.code, 1) << pass.err;
    // The server names the month's table that the row was routed to.
    for (const char* line : {":3: ", ":31: "}) {
        EXPECT_NE(pass.err.find(file.string() + line +
                                "row not stored: the database refused it: new row for relation "
                                "\"attempts_2026_12\" violates check constraint \"no_gremlins\""),
                  std::string::npos)
            << line << pass.err;
    }
    EXPECT_NE(pass.err.find(file.string() + ":12: other results"), std::string::npos) << pass.err;
    EXPECT_NE(pass.err.find("some rows could not be stored"), std::string::npos) << pass.err;
    // The files hold 1, 40 and 1 rows, 42 in all. Of the 40, two are refused and one was met
    // before, which leaves 37; with the two single rows 39 are stored.
    EXPECT_NE(pass.out.find("42 new rows in 3 day files: 39 stored, 1 met before (1 with other "
                            "results), 0 that do not parse, 2 that could not be stored"),
              std::string::npos)
        << pass.out;
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts WHERE file = '" + file.string() + "'"), "37");
    EXPECT_EQ(Count("conflicts"), 1);
    EXPECT_EQ(
        Query("SELECT file, line, reason LIKE '%no_gremlins%' FROM refused_rows ORDER BY line"),
        (std::vector<std::string>{file.string() + "|3|t", file.string() + "|31|t"}));
    // The conflicting row is not among the skipped ones: only the two that the server refused are.
    EXPECT_EQ(
        Scalar("SELECT rows, skipped_rows FROM record_files WHERE path = '" + file.string() + "'"),
        "40|2");

    // The refused rows are noted and not tried again, so an unchanged folder gives a quiet pass.
    pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(pass.err, "");
}

// The server cannot do the work for now, which is no fault of the rows: the table is
// locked by another session and the collector's statements end by their lock or
// statement time-out. A single pass tries again with the back-off, ends by --wait-db
// (exit 3, said as what it is) and notes no row as refused; once the lock is gone, the
// next pass stores every row.
TEST_F(CollectDb, WorkTheServerCannotDoForNowIsTriedAgainNotRefused) {
    const struct {
        const char* name;
        const char* setting;  // for the collector's sessions
        const char* says;     // the server's reason, on stderr
    } cases[] = {
        {"a lock not available in time (55P03)", "lock_timeout", "lock timeout"},
        {"a statement cancelled by its time-out (57014)", "statement_timeout", "statement timeout"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Exec("TRUNCATE attempts, record_files, conflicts, refused_rows");
        const fs::path folder = scratch.Path() / ("case" + std::to_string(n++));
        std::string rows;
        for (int i = 0; i < 5; ++i) {
            rows += Generated("ST", 8, i).Line();
        }
        Append(folder / "records" / "2026-11-08.csv", Header() + rows);
        // A database's setting applies to sessions opened after it, so it reaches the collector
        // but not the test's own open session.
        Exec("ALTER DATABASE " + database + " SET " + c.setting + " = '100ms'");
        Exec("BEGIN");
        // This mode blocks even reading by other sessions and holds until the COMMIT. Each of the
        // collector's waits ends after 100 ms, which leaves room for further tries within the 2
        // seconds of --wait-db.
        Exec("LOCK TABLE attempts IN ACCESS EXCLUSIVE MODE");
        const ChildExit held = Collect({folder.string(), "--once", "--wait-db", "2"});
        Exec("COMMIT");
        // Taken back before the second pass, which is to run under ordinary conditions.
        Exec("ALTER DATABASE " + database + " RESET " + c.setting);
        EXPECT_FALSE(held.killed) << "the pass ends by itself";
        EXPECT_EQ(held.code, 3) << held.err;
        EXPECT_NE(held.err.find("the database could not do the collector's work in time"),
                  std::string::npos)
            << held.err;
        EXPECT_NE(held.err.find(c.says), std::string::npos) << held.err;
        EXPECT_NE(held.err.find("trying again"), std::string::npos) << held.err;
        EXPECT_EQ(held.err.find("row not stored"), std::string::npos) << held.err;
        EXPECT_EQ(Count("refused_rows"), 0);
        // The test's session is free to read here, as its own lock went with the COMMIT.
        EXPECT_EQ(StoredRows(), 0);

        const ChildExit free = Collect({folder.string(), "--once", "--wait-db", "2"});
        EXPECT_EQ(free.code, 0) << free.err;
        EXPECT_EQ(StoredRows(), 5);
        EXPECT_EQ(Count("refused_rows"), 0);
        // The held pass left no trace in the counts: 5 rows read once and none skipped.
        EXPECT_EQ(Scalar("SELECT rows, skipped_rows FROM record_files"), "5|0");
    }
}

// Another file taking the name with the same size: told apart by its bytes.
TEST_F(CollectDb, FileReplacedByOtherRowsOfTheSameSizeIsReadAgain) {
    const fs::path file = scratch.Path() / "records" / "2026-11-17.csv";
    // Attempts 1 to 4 have one-digit record and channel numbers and the same outcome, so any two
    // of them fill the same number of bytes.
    Append(file, Header() + Generated("ST", 17, 1).Line() + Generated("ST", 17, 2).Line());
    ASSERT_EQ(Collect({scratch.Path().string()}).code, 0);
    const auto size = fs::file_size(file);
    // Removed first, because Append would otherwise add to the old file.
    fs::remove(file);
    Append(file, Header() + Generated("ST", 17, 3).Line() + Generated("ST", 17, 4).Line());
    // The test is about files of equal size; if the rows' format changes, this says so before the
    // pass is judged.
    ASSERT_EQ(fs::file_size(file), size);
    const ChildExit pass = Collect({scratch.Path().string()});
    EXPECT_EQ(pass.code, 0) << pass.err;
    EXPECT_NE(pass.err.find("not the file read before"), std::string::npos) << pass.err;
    // The 2 rows of the old file stay in the database beside the 2 new ones.
    EXPECT_EQ(StoredRows(), 4);
    // rows counts the new file alone, while restarts keeps the fact that reading began again.
    EXPECT_EQ(Scalar("SELECT rows, restarts FROM record_files"), "2|1");
}

// Needs no database, so it does without the fixture. A host that begins with a slash is a socket
// folder to libpq, and this one does not exist, so each attempt to connect fails at once and
// --wait-db ends the pass after a second.
TEST(Collect, DatabaseThatCannotBeReachedEndsASinglePassWith3) {
    const ChildExit pass =
        RunChild(ORVALEN_COLLECT_PATH,
                 {"--db", "host=/nonexistent-orvalen-socket dbname=line", "--wait-db", "1", "."},
                 seconds(60));
    EXPECT_EQ(pass.code, 3);
    EXPECT_NE(pass.err.find("the database cannot be reached"), std::string::npos) << pass.err;
}

}  // namespace
