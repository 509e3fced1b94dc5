// orvalen-report --db against a real PostgreSQL of the tests' own: record folders
// imported by orvalen-collect give byte for byte the JSON of the report over the same
// folders, whatever the selection; a last row cut short counts as in the folders; a
// database without the collector's tables, of another version or out of reach is named
// with exit code 3; a version 1 database is upgraded by the collector. And the
// programs' connections: the time-out asked for and the program's name.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "child_process.h"
#include "linedb/collect_sql.h"
#include "linedb/pg_connection.h"
#include "postgres_environment.h"
#include "records/csv.h"
#include "records/record_line.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

auto* const kEnvironment = static_cast<PostgresEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new PostgresEnvironment(ORVALEN_TEST_POSTGRES_DIR)));

PostgresServer* Server() {
    return kEnvironment->Server();
}

struct Station {
    std::string name;
    std::string port;
    std::string offset;  // the UTC offset its times are written with
};

// The outcomes of a station's day, row after row: runs of failures broken by
// not_connected and interrupted rows, and every outcome.
constexpr const char* kPattern[] = {
    "succeeded", "failed",    "not_connected", "failed",        "no_answer",  "succeeded",
    "succeeded", "refused",   "interrupted",   "refused",       "succeeded",  "failed",
    "succeeded", "no_answer", "failed",        "not_connected", "failed",     "succeeded",
    "succeeded", "succeeded", "failed",        "succeeded",     "interrupted"};

std::string Step(const std::string& outcome) {
    if (outcome == "not_connected") {
        return "link_check";
    }
    if (outcome == "refused") {
        return "channel_check";
    }
    return outcome == "interrupted" ? "channel_start" : "status";
}

// One day file of a station: 40 attempts, 35 minutes apart from 00:05 (so that a
// channel's runs go on across midnight into the next day's file), three channels.
std::string DayFile(const Station& station, int day, int salt) {
    std::string text = kRecordFileStart;
    for (int i = 0; i < 40; ++i) {
        const int minutes = 5 + i * 35;
        char time[64];
        std::snprintf(time, sizeof time, "2026-12-%02dT%02d:%02d:%02d.%03d%s", day, minutes / 60,
                      minutes % 60, (i * 7) % 60, i, station.offset.c_str());
        const std::string outcome = kPattern[(i * 5 + day + salt) % std::size(kPattern)];
        const bool connected = outcome != "not_connected";
        const std::string reason = outcome == "failed"      ? "Verify failed, \"block 3\""
                                   : outcome == "no_answer" ? "Timeout..."
                                   : outcome == "refused"   ? "cmdError:Is Busy Now"
                                                            : "";
        std::vector<std::string> fields = {std::to_string(day * 100 + i),
                                           time,
                                           time,
                                           std::to_string(1500 + (i * 37 + salt) % 9 * 250),
                                           station.name,
                                           connected ? station.port : "",
                                           connected ? "115200" : "",
                                           std::to_string(i % 3 + 1),
                                           outcome,
                                           Step(outcome),
                                           outcome == "refused" ? std::to_string(5 + i % 2) : "",
                                           reason,
                                           outcome == "succeeded" ? "1"
                                           : outcome == "failed"  ? "2"
                                                                  : "",
                                           std::to_string(i % 9)};
        // The production job (a fourth station still writes the record of an earlier
        // version, without it): two lots, one quoted, and rows without a lot.
        if (salt < 3) {
            fields.insert(fields.end(), {i % 4 == 3 ? "" : (i % 2 != 0 ? "L-1" : "L-2, \"x\""),
                                         i % 3 != 0 ? "P-A" : "板 B", i % 5 != 0 ? "王工" : "Li"});
        }
        text += CsvRow(fields);
    }
    return text;
}

void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

class ReportDb : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(Server(), nullptr);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        database = "report_" + name;
        ASSERT_EQ(Server()->MakeDatabase(database), "");
        conn = PQconnectdb(Server()->ConnectionString(database).c_str());
        ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
        PQsetNoticeProcessor(
            conn, [](void*, const char*) {}, nullptr);
    }
    void TearDown() override { PQfinish(conn); }

    std::string Db() const { return Server()->ConnectionString(database); }

    // The tables made or upgraded by the database's owner (who also collects and reads
    // here), then a pass.
    ChildExit Collect(std::vector<std::string> options = {}) const {
        const ChildExit init =
            RunChild(ORVALEN_COLLECT_PATH,
                     {"--init-db", Db(), "--collector-role", "orvalen", "--reader-role", "orvalen"},
                     seconds(60));
        if (init.code != 0) {
            return init;
        }
        options.insert(options.begin(), {"--db", Db(), line.string()});
        return RunChild(ORVALEN_COLLECT_PATH, options, seconds(120));
    }

    ChildExit Report(std::vector<std::string> args) const {
        return RunChild(ORVALEN_REPORT_PATH, args, seconds(120));
    }

    // The JSON of the folders and of the database for the same options: equal, and
    // the database's report made without complaint (exit code 7 for both when nothing
    // was selected, with the same account of what exists on stderr).
    void ExpectSameJson(const std::vector<std::string>& options, const std::string& what) {
        std::vector<std::string> folder = {line.string(), "--json"};
        folder.insert(folder.end(), options.begin(), options.end());
        std::vector<std::string> fromDb = {"--db", Db(), "--json"};
        fromDb.insert(fromDb.end(), options.begin(), options.end());
        const ChildExit files = Report(folder);
        const ChildExit db = Report(fromDb);
        EXPECT_EQ(db.out, files.out) << what;
        lastJson = nlohmann::json::parse(db.out);
        const int code = lastJson["totals"]["attempts"] == 0 ? 7 : 0;
        ASSERT_EQ(files.code, code) << what << ": " << files.err;
        ASSERT_EQ(db.code, code) << what << ": " << db.err;
        if (code == 7) {
            // The skipped rows are named with file and line from the folders only.
            const auto account = [](const std::string& err) {
                const std::size_t at = err.find("orvalen-report: no rows in this selection");
                return at == std::string::npos ? err : err.substr(at);
            };
            EXPECT_EQ(account(db.err), account(files.err)) << what;
            EXPECT_NE(files.err.find("days with records: 2026-12-16"), std::string::npos)
                << what << ": " << files.err;
        }
    }

    void Exec(const std::string& sql) {
        PGresult* result = PQexec(conn, sql.c_str());
        EXPECT_TRUE(PQresultStatus(result) == PGRES_COMMAND_OK ||
                    PQresultStatus(result) == PGRES_TUPLES_OK)
            << sql << ": " << PQresultErrorMessage(result);
        PQclear(result);
    }

    // The collector's and the reader's roles of least privilege (lp_collector, lp_reader),
    // kept when a test before made them.
    void MakeLeastPrivilegeRoles() {
        Exec(R"sql(DO $$ BEGIN
        CREATE ROLE lp_collector LOGIN; CREATE ROLE lp_reader LOGIN;
        EXCEPTION WHEN duplicate_object THEN NULL; END $$)sql");
    }

    // The owner makes the tables and grants them to those roles; the collector's exit code.
    int InitDbWithLeastPrivilegeRoles() {
        return RunChild(ORVALEN_COLLECT_PATH,
                        {"--init-db", Db(), "--collector-role", "lp_collector", "--reader-role",
                         "lp_reader"},
                        seconds(60))
            .code;
    }

    std::string Scalar(const std::string& sql) {
        PGresult* result = PQexec(conn, sql.c_str());
        std::string value = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
                                ? PQgetvalue(result, 0, 0)
                                : std::string("error: ") + PQresultErrorMessage(result);
        PQclear(result);
        return value;
    }

    // What `COPY (query) TO STDOUT` gives, in COPY's text format.
    std::string CopyOut(const std::string& query) {
        PGresult* started = PQexec(conn, ("COPY (" + query + ") TO STDOUT").c_str());
        EXPECT_EQ(PQresultStatus(started), PGRES_COPY_OUT) << PQresultErrorMessage(started);
        PQclear(started);
        std::string data;
        char* buffer = nullptr;
        int size = 0;
        while ((size = PQgetCopyData(conn, &buffer, 0)) > 0) {
            data.append(buffer, static_cast<std::size_t>(size));
            PQfreemem(buffer);
        }
        while (PGresult* end = PQgetResult(conn)) {
            EXPECT_EQ(PQresultStatus(end), PGRES_COMMAND_OK) << PQresultErrorMessage(end);
            PQclear(end);
        }
        return data;
    }

    void CopyIn(const std::string& table, const std::string& data) {
        PGresult* started = PQexec(conn, ("COPY " + table + " FROM STDIN").c_str());
        EXPECT_EQ(PQresultStatus(started), PGRES_COPY_IN) << PQresultErrorMessage(started);
        PQclear(started);
        EXPECT_EQ(PQputCopyData(conn, data.data(), static_cast<int>(data.size())), 1);
        EXPECT_EQ(PQputCopyEnd(conn, nullptr), 1);
        while (PGresult* end = PQgetResult(conn)) {
            EXPECT_EQ(PQresultStatus(end), PGRES_COMMAND_OK) << PQresultErrorMessage(end);
            PQclear(end);
        }
    }

    std::string database;
    PGconn* conn = nullptr;
    ScratchFolder scratch;
    fs::path line = scratch.Path() / "line";
    nlohmann::json lastJson;
};

TEST_F(ReportDb, SameJsonAsTheFoldersForEverySelection) {
    const Station stations[] = {{"LINE-01", "COM3", "+08:00"},
                                {"LINE-01", "COM4", "+08:00"},
                                {"LINE-02", "COM3", "-05:30"},
                                {"线体-03", "COM1", "Z"}};
    int salt = 0;
    for (const Station& station : stations) {
        for (int day = 16; day <= 18; ++day) {
            std::string text = DayFile(station, day, salt);
            if (salt == 1 && day == 17) {
                text += "17,not a row\r\n";  // does not parse
            }
            if (salt == 2 && day == 18) {
                // A last attempt that ended after midnight, kept in the day it started.
                text += CsvRow({"9999", "2026-12-18T23:59:58.000-05:30",
                                "2026-12-19T00:00:03.500-05:30", "5500", station.name, station.port,
                                "115200", "2", "failed", "status", "", "Verify", "3", "1"});
                text += "10000,2026-12-18T23:59";  // cut short
            }
            Write(line / (station.name + "-" + station.port) / "records" /
                      ("2026-12-" + std::to_string(day) + ".csv"),
                  text);
        }
        ++salt;
    }
    // A day file in a folder of a station of its own, for a day with nothing else.
    Write(line / "LINE-09" / "records" / "2026-12-20.csv",
          kRecordFileStart +
              CsvRow({"1", "2026-12-20T10:00:00.000+08:00", "2026-12-20T10:00:02.000+08:00", "2000",
                      "LINE-09", "", "", "1", "not_connected", "link_check", "", "", "", "0"}));
    const ChildExit collected = Collect();
    ASSERT_EQ(collected.code, 1) << collected.err;  // the row that does not parse

    const struct {
        std::vector<std::string> options;
        long long attempts;  // of the totals, so that an empty report cannot pass
        long long skipped;
    } cases[] = {
        {{"--from", "2026-12-16", "--to", "2026-12-20"}, 4 * 3 * 40 + 1 + 1, 2},
        {{"--from", "2026-12-17", "--to", "2026-12-17"}, 4 * 40, 1},
        {{"--from", "2026-12-18", "--to", "2026-12-18", "--station", "LINE-02"}, 41, 1},
        {{"--from", "2026-12-16", "--to", "2026-12-18", "--station", "LINE-01", "--station",
          "线体-03"},
         3 * 3 * 40,
         2},
        {{"--from", "2026-12-16", "--to", "2026-12-18", "--port", "COM4"}, -1, 2},
        {{"--from", "2026-12-20", "--to", "2026-12-20", "--port", ""}, 1, 0},
        {{"--from", "2026-12-21", "--to", "2026-12-31"}, 0, 0},
        {{"--from", "2026-12-16", "--to", "2026-12-20", "--lot", "L-1"}, -1, 2},
        {{"--from", "2026-12-16", "--to", "2026-12-18", "--lot", "L-1", "--lot", "L-2, \"x\"",
          "--station", "LINE-01"},
         -1,
         2},
        {{"--from", "2026-12-16", "--to", "2026-12-20", "--operator", "Li", "--product", "板 B"},
         -1,
         2},
        {{"--from", "2026-12-16", "--to", "2026-12-20", "--lot", "L-9"}, 0, 2},
        {{"--from", "2026-12-16", "--to", "2026-12-18", "--station", "line-01"}, 0, 2},
    };
    for (const auto& c : cases) {
        std::string what;
        for (const std::string& option : c.options) {
            what += option + " ";
        }
        ExpectSameJson(c.options, what);
        if (c.attempts >= 0) {
            EXPECT_EQ(lastJson["totals"]["attempts"], c.attempts) << what;
        } else {
            EXPECT_GT(lastJson["totals"]["attempts"].get<long long>(), 0) << what;
        }
        EXPECT_EQ(lastJson["skipped_rows"], c.skipped) << what;
    }
    // An empty selection names what exists, from the database as from the folders.
    ExpectSameJson({"--from", "2026-12-21", "--to", "2026-12-31", "--port", "COM9"}, "nothing");
    EXPECT_EQ(lastJson["empty_selection"]["stations"], nlohmann::json::array());
    EXPECT_EQ(lastJson["empty_selection"]["days"],
              nlohmann::json({"2026-12-16", "2026-12-17", "2026-12-18", "2026-12-20"}));
    ExpectSameJson({"--from", "2026-12-20", "--to", "2026-12-20", "--port", "COM9"}, "LINE-09");
    EXPECT_EQ(lastJson["empty_selection"]["stations"], nlohmann::json({"LINE-09"}));
    EXPECT_EQ(lastJson["empty_selection"]["ports"], nlohmann::json({""}));
    // The fixture has what the comparison is about: runs of failures, both kinds of rows
    // left out of yield, medians of even counts.
    ExpectSameJson({"--from", "2026-12-16", "--to", "2026-12-18"}, "all");
    long long longest = 0;
    for (const auto& station : lastJson["stations"]) {
        for (const auto& channel : station["channels"]) {
            longest = std::max(longest, channel["longest_failure_run"].get<long long>());
        }
    }
    EXPECT_GE(longest, 3);
    ASSERT_EQ(lastJson["lots"].size(), 2u) << lastJson["lots"];
    EXPECT_EQ(lastJson["lots"][1]["lot"], "L-2, \"x\"");
    EXPECT_EQ(lastJson["operators"].size(), 2u) << lastJson["operators"];
    EXPECT_GT(lastJson["totals"]["not_connected"].get<long long>(), 0);
    EXPECT_GT(lastJson["totals"]["interrupted"].get<long long>(), 0);
}

// A last row cut short counts as skipped in both while it is cut; completed, it is an
// attempt; set aside (the file cut back to its complete rows), it is gone from both.
// (A file rewritten with fewer rows is another matter: the database keeps the attempts
// it stored.)
TEST_F(ReportDb, ALastRowCutShortCountsAsInTheFolders) {
    const Station station{"LINE-05", "COM2", "+01:00"};
    const fs::path file = line / "LINE-05" / "records" / "2026-12-17.csv";
    const std::string complete = DayFile(station, 17, 0);
    const std::string last =
        CsvRow({"4000", "2026-12-17T23:50:00.000+01:00", "2026-12-17T23:51:00.000+01:00", "60000",
                "LINE-05", "COM2", "115200", "1", "succeeded", "status", "", "", "1", "2"});
    const struct {
        std::string text;
        long long attempts;
        long long skipped;
    } steps[] = {
        {complete + last.substr(0, 30), 40, 1},
        {complete + last.substr(0, 60), 40, 1},
        {complete + last, 41, 0},
        {complete + last + last.substr(0, 10), 41, 1},
        {complete + last, 41, 0},  // the cut row set aside
    };
    for (const auto& step : steps) {
        Write(file, step.text);
        const ChildExit collected = Collect();
        ASSERT_EQ(collected.code, 0) << collected.err;
        const std::string what = "after " + std::to_string(step.text.size()) + " bytes";
        ExpectSameJson({"--from", "2026-12-17", "--to", "2026-12-17"}, what);
        EXPECT_EQ(lastJson["totals"]["attempts"], step.attempts) << what;
        EXPECT_EQ(lastJson["skipped_rows"], step.skipped) << what;
    }
}

// One attempt of a fixture written by hand: a succeeded or failed burn at 09:MM:SS.
std::string Attempt(const std::string& station, const std::string& port, int channel, int minute,
                    int second, bool succeeded) {
    char time[64];
    std::snprintf(time, sizeof time, "2026-12-17T09:%02d:%02d.000+08:00", minute, second);
    return CsvRow({std::to_string(minute * 100 + second), time, time, "2000", station, port,
                   "115200", std::to_string(channel), succeeded ? "succeeded" : "failed", "status",
                   "", succeeded ? "" : "Verify failed", succeeded ? "1" : "2", "3"});
}

// The same attempts reach the database once whatever folders hold them: a station's day
// file, its line folder's copy still being forwarded (its first rows) and a backup count
// once in the folders too; a station and port whose rows sit in two folders (a console's
// and a runner's) interleaved in time has its runs of failures in order of `ended` in
// both.
TEST_F(ReportDb, CopiesAndInterleavedFoldersCountAsInTheDatabase) {
    const std::string own = DayFile({"LINE-01", "COM3", "+08:00"}, 17, 0);
    std::size_t copied = 0;  // the header and the first 25 rows
    for (int line = 0; line < 26; ++line) {
        copied = own.find("\r\n", copied) + 2;
    }
    Write(line / "LINE-01" / "records" / "2026-12-17.csv", own);
    Write(line / "line" / "LINE-01" / "records" / "2026-12-17.csv", own.substr(0, copied));
    Write(line / "backup" / "LINE-01" / "records" / "2026-12-17.csv", own);

    // Channel 1 by the minute: F F S F F F F S F, the S at 2 and the F at 5 and 8 in the
    // runner's folder; channel 2: F F S, the second F in the runner's.
    const struct {
        int channel;
        int minute;
        int second;
        bool succeeded;
        bool runner;
    } rows[] = {{1, 0, 0, false, false}, {2, 0, 30, false, false}, {1, 1, 0, false, false},
                {2, 1, 30, false, true}, {1, 2, 0, true, true},    {2, 2, 30, true, false},
                {1, 3, 0, false, false}, {1, 4, 0, false, false},  {1, 5, 0, false, true},
                {1, 6, 0, false, false}, {1, 7, 0, true, false},   {1, 8, 0, false, true}};
    std::string console = kRecordFileStart;
    std::string runner = kRecordFileStart;
    for (const auto& row : rows) {
        (row.runner ? runner : console) +=
            Attempt("LINE-02", "COM3", row.channel, row.minute, row.second, row.succeeded);
    }
    Write(line / "st2-console" / "records" / "2026-12-17.csv", console);
    Write(line / "st2-runner" / "records" / "2026-12-17.csv", runner);
    const ChildExit collected = Collect();
    ASSERT_EQ(collected.code, 0) << collected.err;

    ExpectSameJson({"--from", "2026-12-17", "--to", "2026-12-17"}, "copies and interleaved");
    EXPECT_EQ(lastJson["totals"]["attempts"], 40 + 12);
    // LINE-01's rows without a port (not connected) are a station of their own.
    ASSERT_EQ(lastJson["stations"].size(), 3u);
    EXPECT_EQ(lastJson["stations"][0]["attempts"].get<long long>() +
                  lastJson["stations"][1]["attempts"].get<long long>(),
              40);
    ASSERT_EQ(lastJson["stations"][2]["station"], "LINE-02");
    const nlohmann::json& interleaved = lastJson["stations"][2]["channels"];
    ASSERT_EQ(interleaved.size(), 2u);
    EXPECT_EQ(interleaved[0]["longest_failure_run"], 4);
    EXPECT_EQ(interleaved[0]["current_failure_run"], 1);
    EXPECT_EQ(interleaved[1]["longest_failure_run"], 2);
    EXPECT_EQ(interleaved[1]["current_failure_run"], 0);
    ExpectSameJson({"--from", "2026-12-17", "--to", "2026-12-17", "--station", "LINE-01"},
                   "the copied station alone");
    EXPECT_EQ(lastJson["totals"]["attempts"], 40);
}

TEST_F(ReportDb, ADatabaseThatCannotBeReadIsNamedWithExitCode3) {
    const std::string noServer = "host=" + (scratch.Path() / "none").string() + " dbname=x";
    const ChildExit unreachable = Report({"--db", noServer, "--json"});
    EXPECT_EQ(unreachable.code, 3);
    EXPECT_NE(unreachable.err.find("orvalen-report: the database: "), std::string::npos)
        << unreachable.err;
    EXPECT_EQ(unreachable.out, "");

    const ChildExit empty = Report({"--db", Db(), "--json"});
    EXPECT_EQ(empty.code, 3);
    EXPECT_NE(empty.err.find("no tables of orvalen-collect"), std::string::npos) << empty.err;

    Write(line / "LINE-01" / "records" / "2026-12-17.csv",
          DayFile({"LINE-01", "COM3", "Z"}, 17, 0));
    ASSERT_EQ(Collect().code, 0);
    for (const int version : {collect_sql::kSchemaVersion + 1, collect_sql::kSchemaVersion - 1}) {
        Exec("UPDATE collect_schema SET version = " + std::to_string(version));
        const ChildExit other = Report({"--db", Db(), "--json", "--from", "2026-12-17"});
        EXPECT_EQ(other.code, 3) << version;
        EXPECT_NE(other.err.find("tables are of version " + std::to_string(version)),
                  std::string::npos)
            << other.err;
        EXPECT_EQ(other.out, "");
    }

    const ChildExit both = Report({line.string(), "--db", Db()});
    EXPECT_EQ(both.code, 2);
    EXPECT_NE(both.err.find("exclude each other"), std::string::npos) << both.err;
    EXPECT_EQ(Report({"--db", ""}).code, 2);
}

// Tables of version 1 with rows in them: the collector adds what version 2 has and keeps
// the rows; the report then reads them.
// A connection's own defaults, each overridden by the connection string: the time-out
// asked for (libpq's least is 2 s) and the program's name as the application's.
TEST_F(ReportDb, ConnectionsCarryTheTimeOutAskedForAndTheProgramsName) {
    struct Case {
        std::string extra;
        int timeoutS;
        std::string timeout;
        std::string name;
    };
    const Case cases[] = {
        {"", 3, "3", "orvalen-report"},
        {"", 1, "2", "orvalen-report"},
        {" connect_timeout=7 application_name=dashboard", 3, "7", "dashboard"},
    };
    for (const Case& c : cases) {
        PgConnection db(Db() + c.extra, c.timeoutS, "orvalen-report");
        EXPECT_EQ(db.Setting("connect_timeout"), c.timeout) << c.extra;
        const PgResult shown = db.Exec("SHOW application_name");
        ASSERT_EQ(shown.Rows(), 1);
        EXPECT_EQ(shown.Text(0, 0), c.name) << c.extra;
    }
}

// The database's owner makes the tables and grants; the collector then stores as a
// role that may only store, the report reads as one that may only read, and neither
// may do more. A day file the collector's user cannot read is in the report.
TEST_F(ReportDb, CollectorAndReportRunAsRolesOfLeastPrivilege) {
    MakeLeastPrivilegeRoles();
    // Run as root, the collector would read a file of mode 000: it runs as nobody then.
    std::optional<RunAs> user;
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        user = RunAs{nobody->pw_uid, nobody->pw_gid};
    }
    const fs::path records = line / "LINE-01" / "records";
    Write(records / "2026-12-17.csv", DayFile({"LINE-01", "COM3", "+08:00"}, 17, 0));
    Write(records / "2026-12-18.csv", DayFile({"LINE-01", "COM3", "+08:00"}, 18, 0));
    fs::permissions(records / "2026-12-18.csv", fs::perms::none);
    for (const fs::path& open : {scratch.Path(), line, line / "LINE-01", records}) {
        fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    const std::string asCollector = Db() + " user=lp_collector";
    const std::string asReader = Db() + " user=lp_reader";

    ChildExit run =
        RunChild(ORVALEN_COLLECT_PATH, {"--db", asCollector, line.string()}, seconds(60), user);
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.err.find("--init-db"), std::string::npos) << run.err;

    run = RunChild(
        ORVALEN_COLLECT_PATH,
        {"--init-db", Db(), "--collector-role", "lp_collector", "--reader-role", "lp_reader"},
        seconds(60));
    ASSERT_EQ(run.code, 0) << run.err;
    // The reader may not store: the pass ends at once, said as a refusal.
    run = RunChild(ORVALEN_COLLECT_PATH, {"--db", asReader, line.string()}, seconds(60), user);
    EXPECT_EQ(run.code, 3);
    EXPECT_NE(run.err.find("the database refused the collector's work: ERROR:  permission denied "
                           "for table record_files"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Scalar("SELECT count(*) FROM record_files"), "0");

    run = RunChild(ORVALEN_COLLECT_PATH, {"--db", asCollector, line.string()}, seconds(60), user);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_NE(run.err.find("2026-12-18.csv: cannot be read: Permission denied"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("40 new rows in 2 day files: 40 stored"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 day file could not be read"), std::string::npos) << run.out;

    const ChildExit report =
        Report({"--db", asReader, "--json", "--from", "2026-12-17", "--to", "2026-12-18"});
    ASSERT_EQ(report.code, 0) << report.err;
    EXPECT_EQ(nlohmann::json::parse(report.out)["totals"]["attempts"], 40);
    EXPECT_NE(report.err.find("2026-12-18.csv: the collector could not read it: Permission denied"),
              std::string::npos)
        << report.err;
    const nlohmann::json unreadable = nlohmann::json::parse(report.out)["unreadable_files"];
    ASSERT_EQ(unreadable.size(), 1u) << report.out;
    EXPECT_NE(unreadable[0].get<std::string>().find(
                  "2026-12-18.csv: the collector could not read it: Permission denied"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.err.find("orvalen-report: 1 day file could not be read"), std::string::npos)
        << report.err;

    // Neither role may do more than its part.
    struct Denied {
        const std::string* as;
        const char* sql;
    };
    const Denied denied[] = {
        {&asReader, "INSERT INTO record_files (path, day) VALUES ('x', '2026-12-17')"},
        {&asCollector, "DELETE FROM attempts"},
        {&asCollector, "CREATE TABLE t (x int)"},
        {&asCollector, "DROP TABLE attempts"},
    };
    for (const Denied& d : denied) {
        PGconn* as = PQconnectdb(d.as->c_str());
        ASSERT_EQ(PQstatus(as), CONNECTION_OK) << PQerrorMessage(as);
        PGresult* result = PQexec(as, d.sql);
        EXPECT_EQ(PQresultStatus(result), PGRES_FATAL_ERROR) << d.sql;
        EXPECT_STREQ(PQresultErrorField(result, PG_DIAG_SQLSTATE), "42501") << d.sql;
        PQclear(result);
        PQfinish(as);
    }
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts"), "40");
}

// A password in the connection text shows nowhere in what the programs print, also
// when libpq quotes the text back.
TEST_F(ReportDb, APasswordInTheConnectionTextIsNeverShown) {
    const std::string password = "Secr3t%ZZpw";
    const std::string socket = Db().substr(5, Db().find(' ') - 5);
    // A text libpq cannot read is a usage error (2), one it reads names a database that
    // cannot be reached (3).
    const std::vector<std::pair<std::string, int>> targets = {
        {"postgresql://orvalen:" + password + "@localhost/x", 2},
        {"postgresql://orvalen:Secr3t%25pw@localhost:1/x?host=" + socket + "&connect_timeout=bad",
         3},
        {"host=" + socket + " port=1 password='" + password + "' dbname=x", 3},
    };
    for (const auto& [target, code] : targets) {
        SCOPED_TRACE(target);
        const std::vector<ChildExit> runs = {
            RunChild(ORVALEN_COLLECT_PATH, {"--db", target, "--wait-db", "1", line.string()},
                     seconds(60)),
            RunChild(ORVALEN_COLLECT_PATH, {"--init-db", target}, seconds(60)),
            Report({"--db", target, "--json"}),
        };
        for (const ChildExit& run : runs) {
            EXPECT_EQ(run.code, code) << run.err;
            EXPECT_NE(run.err, "");
            for (const std::string& secret :
                 {password, std::string("Secr3t%25pw"), std::string("Secr3t%pw")}) {
                EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << run.err;
            }
        }
    }
}

// The page's header names the database read, its password masked ("password=***").
TEST_F(ReportDb, ThePageNamesTheDatabaseWithoutItsPassword) {
    Write(line / "LINE-01" / "records" / "2026-12-17.csv",
          DayFile({"LINE-01", "COM3", "+08:00"}, 17, 0));
    ASSERT_EQ(Collect().code, 0);
    const fs::path page = scratch.Path() / "db.html";
    const std::string password = "Pag3Secr3t";
    const ChildExit report = Report({"--db", Db() + " password=" + password, "--from", "2026-12-17",
                                     "--html", page.string(), "--lang", "en"});
    ASSERT_EQ(report.code, 0) << report.err;
    std::ifstream in(page, std::ios::binary);
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("<dt>Database read</dt><dd id=read>"), std::string::npos) << html;
    EXPECT_NE(html.find("dbname=" + database), std::string::npos) << html;
    EXPECT_NE(html.find("password=***"), std::string::npos) << html;
    EXPECT_EQ(html.find(password), std::string::npos);
}

// A connection text libpq cannot read is the command line's fault, the same on every
// try: both programs say so at once as a usage error, with libpq's reason and without
// the password, before any connection. A listener at the text's host is never called,
// and --wait-db 30 is not waited out (the bound below is shorter).
TEST(ConnectionText, OneThatIsNotValidIsAUsageErrorSaidBeforeAnyConnection) {
    ScratchFolder scratch;
    const std::string host = scratch.Path().string();
    // A server that never answers: a connection attempt would wait in its backlog.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = host + "/.s.PGSQL.5432";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 16), 0);

    const std::string password = "Secr3t%ZZpw";
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {
        {"postgresql://u:" + password + "@/line?host=" + host,
         "invalid percent-encoded token: \"***\""},
        {"host=" + host + " dbname=line password='" + password, "unterminated quoted string"},
        {"host=" + host + " dbname=line sslmod=require password=" + password,
         "invalid connection option \"sslmod\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const ChildExit runs[] = {
            RunChild(ORVALEN_COLLECT_PATH, {"--db", c.target, "--wait-db", "30", host},
                     seconds(20)),
            RunChild(ORVALEN_COLLECT_PATH, {"--init-db", c.target}, seconds(20)),
            RunChild(ORVALEN_REPORT_PATH, {"--db", c.target, "--json"}, seconds(20)),
        };
        for (const ChildExit& run : runs) {
            EXPECT_EQ(run.code, 2) << run.err;
            EXPECT_NE(run.err.find(std::string("the connection text is not valid: ") + c.reason),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.find("cannot be reached"), std::string::npos) << run.err;
            for (const std::string& secret : {password, std::string("Secr3t")}) {
                EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
            }
        }
    }
    EXPECT_EQ(::accept(listener, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EAGAIN);  // no program called
    ::close(listener);
}

// A service file names the database: --db service=NAME, the password from the
// environment (PGPASSWORD; the server trusts, so it is only carried).
TEST_F(ReportDb, ServiceNameAndEnvironmentReachTheDatabase) {
    const fs::path services = scratch.Path() / "services.conf";
    const std::string socket = Db().substr(5, Db().find(' ') - 5);
    Write(services, "[line3]\nhost=" + socket + "\nuser=orvalen\ndbname=" + database + "\n");
    Write(line / "LINE-01" / "records" / "2026-12-17.csv",
          DayFile({"LINE-01", "COM3", "+08:00"}, 17, 0));
    ::setenv("PGSERVICEFILE", services.c_str(), 1);
    ::setenv("PGPASSWORD", "unused-s3cret", 1);
    const ChildExit init = RunChild(
        ORVALEN_COLLECT_PATH,
        {"--init-db", "service=line3", "--collector-role", "orvalen", "--reader-role", "orvalen"},
        seconds(60));
    const ChildExit collect =
        RunChild(ORVALEN_COLLECT_PATH, {"--db", "service=line3", line.string()}, seconds(60));
    const ChildExit report = Report({"--db", "service=line3", "--json", "--from", "2026-12-17"});
    ::unsetenv("PGSERVICEFILE");
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(init.code, 0) << init.err;
    EXPECT_EQ(collect.code, 0) << collect.err;
    ASSERT_EQ(report.code, 0) << report.err;
    EXPECT_EQ(nlohmann::json::parse(report.out)["totals"]["attempts"], 40);
}

TEST_F(ReportDb, TheCollectorUpgradesVersion1Tables) {
    Write(line / "LINE-01" / "records" / "2026-12-17.csv",
          DayFile({"LINE-01", "COM3", "+08:00"}, 17, 0));
    Exec("CREATE TABLE collect_schema (version integer NOT NULL)");
    for (const char* statement : collect_sql::Upgrade(0)) {
        Exec(statement);
    }
    Exec("INSERT INTO collect_schema VALUES (1)");
    // A row stored by a collector of version 1 (its file is read again and met).
    Exec("INSERT INTO record_files (path, day) VALUES ('/gone/2026-12-17.csv', '2026-12-17')");
    Exec(R"sql(INSERT INTO attempts VALUES (1, '2026-12-17T09:00:00+08', 480,
        '2026-12-17T09:00:02+08', 480, 2000, 'OLD-01', 'COM1', 115200, 1, 'succeeded',
        'status', NULL, '', 1, 3, '/gone/2026-12-17.csv', 2, '2026-12-17 09:00:00',
        '2026-12-17 09:00:02'))sql");
    const ChildExit collected = Collect();
    ASSERT_EQ(collected.code, 0) << collected.err;
    EXPECT_EQ(Scalar("SELECT version FROM collect_schema"),
              std::to_string(collect_sql::kSchemaVersion));
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts"), "41");
    EXPECT_EQ(Scalar("SELECT count(*) FROM record_files WHERE cut_bytes = 0"), "2");
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg_indexes WHERE indexname = 'attempts_file'"), "1");
    EXPECT_EQ(Scalar("SELECT count(*) FROM pg_indexes WHERE indexname = 'attempts_lot'"), "1");
    EXPECT_EQ(Scalar("SELECT lot || '|' || product || '|' || operator FROM attempts "
                     "WHERE station = 'OLD-01'"),
              "||")
        << "a row stored before keeps its values, its job empty";
    const ChildExit report = Report({"--db", Db(), "--json", "--from", "2026-12-17", "--to",
                                     "2026-12-17", "--station", "OLD-01"});
    ASSERT_EQ(report.code, 0) << report.err;
    EXPECT_EQ(nlohmann::json::parse(report.out)["totals"]["succeeded"], 1);
}

// A row of a 14-column record (no production job) on the given day at the hour (10 to
// 23) +08:00, seconds apart by channel.
std::string RowOn(const std::string& day, int record, const std::string& station, int channel,
                  const std::string& outcome, int hour = 10) {
    const std::string at =
        day + "T" + std::to_string(hour) + ":00:0" + std::to_string(channel) + ".000+08:00";
    return CsvRow({std::to_string(record), at, at, std::to_string(1000 + 500 * channel), station,
                   "COM1", "115200", std::to_string(channel), outcome, Step(outcome), "",
                   outcome == "failed" ? "Verify" : "", outcome == "succeeded" ? "1" : "2", "3"});
}

// A database of the previous version (its tables made by the upgrades before, filled
// with what a collector had stored: the positions say every file was read) is upgraded
// once: every row kept, each in its day's month; nothing read again; the report equal to
// the folders'; rows appended later stored in their months.
TEST_F(ReportDb, TheCollectorUpgradesVersion4TablesIntoMonths) {
    const Station station{"LINE-01", "COM3", "+08:00"};
    const fs::path records = line / "LINE-01-COM3" / "records";
    Write(records / "2026-12-16.csv", DayFile(station, 16, 0));
    Write(records / "2026-12-17.csv", DayFile(station, 17, 1));
    Write(records / "2026-11-30.csv", kRecordFileStart +
                                          RowOn("2026-11-30", 1, "LINE-01", 1, "succeeded") +
                                          RowOn("2026-11-30", 2, "LINE-01", 2, "failed"));
    ASSERT_EQ(Collect().code, 0);
    const std::string v4Columns =
        "record, started, started_offset, ended, ended_offset, duration_ms, station, port, baud, "
        "channel, outcome, step, code, reason, status, polls, file, line, started_local, "
        "ended_local, lot, product, operator";
    const std::string attempts = CopyOut("SELECT " + v4Columns + " FROM attempts");
    const std::string files = CopyOut("SELECT * FROM record_files");
    Exec(
        "DROP TABLE collect_schema, attempts, record_files, conflicts, refused_rows, "
        "attempt_counts CASCADE");
    Exec("DROP FUNCTION attempts_month(date), drop_attempts_months(integer)");
    Exec("CREATE TABLE collect_schema (version integer NOT NULL)");
    for (int version = 0; version < 4; ++version) {
        for (const char* statement : collect_sql::Upgrade(version)) {
            Exec(statement);
        }
    }
    Exec("INSERT INTO collect_schema VALUES (4)");
    CopyIn("attempts", attempts);
    CopyIn("record_files", files);
    ASSERT_EQ(Scalar("SELECT count(*) FROM attempts"), "82");

    ChildExit collected = Collect();
    ASSERT_EQ(collected.code, 0) << collected.err;
    EXPECT_NE(collected.out.find("0 new rows in 3 day files"), std::string::npos) << collected.out;
    EXPECT_EQ(Scalar("SELECT version FROM collect_schema"),
              std::to_string(collect_sql::kSchemaVersion));
    EXPECT_EQ(Scalar("SELECT to_regclass('attempts_v4') IS NULL"), "t");
    EXPECT_EQ(
        Scalar("SELECT string_agg(month || ':' || n, ' ' ORDER BY month) FROM (SELECT "
               "tableoid::regclass::text AS month, count(*) AS n FROM attempts GROUP BY 1) t"),
        "attempts_2026_11:2 attempts_2026_12:80");
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts WHERE day <> (SELECT r.day FROM record_files r "
                     "WHERE r.path = file)"),
              "0");
    ExpectSameJson({"--from", "2026-11-01", "--to", "2026-12-31"}, "upgraded");
    EXPECT_EQ(lastJson["totals"]["attempts"], 82);
    EXPECT_EQ(Scalar("SELECT sum(attempts) FROM attempt_counts"), "82") << "counted once";

    // Rows appended after the upgrade: stored in their months, the rest met as before.
    Write(records / "2026-12-17.csv",
          DayFile(station, 17, 1) + RowOn("2026-12-17", 999, "LINE-01", 3, "failed"));
    Write(records / "2027-01-02.csv",
          kRecordFileStart + RowOn("2027-01-02", 1, "LINE-01", 1, "succeeded"));
    collected = Collect();
    ASSERT_EQ(collected.code, 0) << collected.err;
    EXPECT_NE(collected.out.find("2 new rows in 4 day files: 2 stored, 0 met before"),
              std::string::npos)
        << collected.out;
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts_2027_01"), "1");
    ExpectSameJson({"--from", "2026-11-01", "--to", "2027-01-31"}, "appended");
    EXPECT_EQ(lastJson["totals"]["attempts"], 84);
    EXPECT_EQ(Scalar("SELECT sum(attempts) FROM attempt_counts"), "84");
}

// An attempt met in day files of two months (a copy renamed by hand) is stored once:
// the key is looked up in every month, and other results are a conflict as within one.
TEST_F(ReportDb, AnAttemptInFilesOfTwoMonthsIsStoredOnce) {
    const std::string same = RowOn("2026-11-30", 1, "LINE-01", 1, "succeeded");
    Write(line / "a" / "records" / "2026-11-30.csv", kRecordFileStart + same);
    Write(line / "b" / "records" / "2026-12-01.csv",
          kRecordFileStart + same + RowOn("2026-11-30", 2, "LINE-01", 2, "succeeded"));
    std::string changed = same;
    changed.replace(changed.find("succeeded"), 9, "failed");
    Write(line / "c" / "records" / "2026-12-02.csv", kRecordFileStart + changed);
    const ChildExit collected = Collect();
    EXPECT_EQ(collected.code, 1) << collected.err;  // the conflict
    EXPECT_NE(collected.out.find("4 new rows in 3 day files: 2 stored, 2 met before (1 with other "
                                 "results)"),
              std::string::npos)
        << collected.out;
    EXPECT_EQ(Scalar("SELECT string_agg(tableoid::regclass || ':' || channel, ' ' ORDER BY "
                     "channel) FROM attempts"),
              "attempts_2026_11:1 attempts_2026_12:2");
    EXPECT_EQ(Scalar("SELECT count(*) FROM conflicts"), "1");
}

// --keep-months N drops whole months (their tables, nothing rewritten) that ended more
// than N months before the server's day, run by the collector's role of least
// privilege; the files' positions stay, so no dropped row is stored again, and the
// report of the months kept equals the folders'.
TEST_F(ReportDb, KeepMonthsDropsWholeOldMonths) {
    MakeLeastPrivilegeRoles();
    ASSERT_EQ(InitDbWithLeastPrivilegeRoles(), 0);
    const std::string asCollector = Db() + " user=lp_collector";
    // The first days of this month and the three before, as the server counts days.
    std::vector<std::string> firsts;
    std::vector<std::string> months;
    for (int back = 0; back < 4; ++back) {
        firsts.push_back(Scalar("SELECT to_char(date_trunc('month', current_date) - interval '" +
                                std::to_string(back) + " months', 'YYYY-MM-DD')"));
        months.push_back(firsts.back().substr(0, 7));
        std::string text = kRecordFileStart;
        for (int channel = 1; channel <= 3; ++channel) {
            text += RowOn(firsts.back(), channel, "LINE-01", channel,
                          channel == 2 ? "failed" : "succeeded");
        }
        Write(line / "LINE-01" / "records" / (firsts.back() + ".csv"), text);
    }
    const auto table = [&](int back) {
        std::string name = "attempts_" + months[back];
        name[13] = '_';
        return name;
    };
    ChildExit pass =
        RunChild(ORVALEN_COLLECT_PATH, {"--db", asCollector, line.string()}, seconds(60));
    ASSERT_EQ(pass.code, 0) << pass.err;
    const std::string kept =
        "SELECT string_agg(c.relname || ':' || c.relfilenode, ' ' ORDER BY "
        "c.relname) FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
        "WHERE i.inhparent = 'attempts'::regclass AND c.relname <> '" +
        table(3) + "'";
    const std::string before = Scalar(kept);
    EXPECT_EQ(Scalar("SELECT count(*) FROM " + table(3)), "3");

    pass = RunChild(ORVALEN_COLLECT_PATH,
                    {"--db", asCollector, line.string(), "--keep-months", "2"}, seconds(60));
    ASSERT_EQ(pass.code, 0) << pass.err;
    EXPECT_NE(pass.out.find("0 new rows in 4 day files: 0 stored, 0 met before (0 with other "
                            "results), 0 that do not parse, 0 that could not be stored; the "
                            "attempts of " +
                            months[3] + " dropped (--keep-months)"),
              std::string::npos)
        << pass.out;
    EXPECT_EQ(Scalar("SELECT to_regclass('" + table(3) + "') IS NULL"), "t");
    EXPECT_EQ(Scalar(kept), before) << "the months kept are the same tables, not rewritten";
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts"), "9");
    EXPECT_EQ(Scalar("SELECT sum(attempts) || ' ' || sum(passed) FROM yield_daily WHERE day = '" +
                     firsts[3] + "'"),
              "3 2")
        << "the counts of a month dropped stay";

    // Nothing dropped is read again, nothing more to drop.
    pass = RunChild(ORVALEN_COLLECT_PATH,
                    {"--db", asCollector, line.string(), "--keep-months", "2"}, seconds(60));
    ASSERT_EQ(pass.code, 0) << pass.err;
    EXPECT_EQ(pass.out.find("dropped"), std::string::npos) << pass.out;
    EXPECT_EQ(Scalar("SELECT count(*) FROM attempts"), "9");
    ExpectSameJson({"--from", firsts[2], "--to", firsts[0]}, "months kept");
    EXPECT_EQ(lastJson["totals"]["attempts"], 9);
    const ChildExit dropped =
        Report({"--db", Db(), "--json", "--from", firsts[3], "--to", firsts[3]});
    EXPECT_EQ(dropped.code, 7) << dropped.out;

    // Only the collector's role may make or drop months.
    PGconn* reader = PQconnectdb((Db() + " user=lp_reader").c_str());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    for (const char* sql :
         {"SELECT drop_attempts_months(1)", "SELECT attempts_month('2001-01-01')"}) {
        PGresult* result = PQexec(reader, sql);
        EXPECT_STREQ(PQresultErrorField(result, PG_DIAG_SQLSTATE), "42501") << sql;
        PQclear(result);
    }
    PQfinish(reader);
}

// The rows of a query with text parameters, each row's columns as text ("" for NULL);
// a failure is the test's and gives no rows.
std::vector<std::vector<std::string>> Rows(PGconn* conn, const std::string& sql,
                                           const std::vector<std::string>& params = {}) {
    std::vector<const char*> values;
    for (const std::string& param : params) {
        values.push_back(param.c_str());
    }
    PGresult* result = PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.data(), nullptr, nullptr, 0);
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(result);
    for (int r = 0; PQresultStatus(result) == PGRES_TUPLES_OK && r < PQntuples(result); ++r) {
        rows.emplace_back();
        for (int c = 0; c < PQnfields(result); ++c) {
            rows.back().emplace_back(PQgetvalue(result, r, c));
        }
    }
    PQclear(result);
    return rows;
}

// The queries of a guide's section: its code blocks (indented by four spaces) that
// hold a SELECT, without the closing semicolon.
std::vector<std::string> GuideQueries(const fs::path& guide, const std::string& heading) {
    std::ifstream in(guide);
    std::vector<std::string> blocks(1);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) {
            inSection = line == heading;
        } else if (inSection && line.starts_with("    ")) {
            blocks.back() += line.substr(4) + "\n";
        } else if (!blocks.back().empty()) {
            blocks.emplace_back();
        }
    }
    std::vector<std::string> queries;
    for (std::string& block : blocks) {
        if (block.find("SELECT") != std::string::npos) {
            queries.push_back(block.substr(0, block.find_last_of(';')));
        }
    }
    return queries;
}

// The views give the folder report's figures for the same rows: per channel and day
// (attempts, passed as the report's succeeded, failed, not connected, interrupted, yield)
// and per station and hour; `day` is the day file's, the hour the station's own; the
// reader role reads them, and the guides' ready queries run on them.
TEST_F(ReportDb, ViewsGiveTheReportsFiguresToTheReaderRole) {
    MakeLeastPrivilegeRoles();
    ASSERT_EQ(InitDbWithLeastPrivilegeRoles(), 0);
    int salt = 0;
    for (const Station& station :
         {Station{"LINE-01", "COM3", "+08:00"}, Station{"LINE-02", "COM3", "-05:30"}}) {
        for (int day = 16; day <= 18; ++day) {
            std::string text = DayFile(station, day, salt);
            if (salt == 1 && day == 18) {
                // An attempt that ended after midnight, in the file of the day it started.
                text += CsvRow({"9999", "2026-12-18T23:59:58.000-05:30",
                                "2026-12-19T00:00:03.500-05:30", "5500", station.name, station.port,
                                "115200", "2", "failed", "status", "", "Verify", "3", "1"});
            }
            Write(line / station.name / "records" / ("2026-12-" + std::to_string(day) + ".csv"),
                  text);
        }
        salt = 1;
    }
    // Known figures: one channel's day with every kind of outcome.
    std::string known = kRecordFileStart;
    int record = 0;
    for (const char* outcome :
         {"succeeded", "failed", "no_answer", "not_connected", "interrupted", "succeeded"}) {
        ++record;
        known += RowOn("2026-12-19", record, "LINE-09", 1, outcome, 10 + record);
    }
    Write(line / "LINE-09" / "records" / "2026-12-19.csv", known);
    const ChildExit collected = RunChild(
        ORVALEN_COLLECT_PATH, {"--db", Db() + " user=lp_collector", line.string()}, seconds(60));
    ASSERT_EQ(collected.code, 0) << collected.err;

    PGconn* reader = PQconnectdb((Db() + " user=lp_reader").c_str());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK) << PQerrorMessage(reader);
    EXPECT_EQ(Rows(reader,
                   "SELECT attempts, passed, failed, not_connected, interrupted, yield "
                   "FROM yield_daily WHERE station = 'LINE-09'"),
              (std::vector<std::vector<std::string>>{{"6", "2", "2", "1", "1", "0.5"}}));
    EXPECT_EQ(Rows(reader,
                   "SELECT count(*) FILTER (WHERE counted_in_yield), "
                   "count(DISTINCT hour_local) FROM attempts_v WHERE station = 'LINE-09'"),
              (std::vector<std::vector<std::string>>{{"4", "6"}}));
    EXPECT_EQ(Rows(reader,
                   "SELECT day, hour_local, ended, ended_local FROM attempts_v "
                   "WHERE record = 9999"),
              (std::vector<std::vector<std::string>>{{"2026-12-18", "2026-12-19 00:00:00",
                                                      "2026-12-19 05:30:03.5+00",
                                                      "2026-12-19 00:00:03.5"}}));

    for (const std::string day : {"2026-12-16", "2026-12-17", "2026-12-18", "2026-12-19"}) {
        SCOPED_TRACE(day);
        const ChildExit report = Report({line.string(), "--json", "--from", day, "--to", day});
        ASSERT_EQ(report.code, 0) << report.err;
        const nlohmann::json figures = nlohmann::json::parse(report.out);
        std::size_t channels = 0;
        for (const auto& station : figures["stations"]) {
            const std::string name = station["station"];
            const std::string port = station["port"];
            for (const auto& channel : station["channels"]) {
                ++channels;
                const auto row = Rows(reader,
                                      "SELECT attempts, passed, failed, not_connected, "
                                      "interrupted, yield FROM yield_daily WHERE station = $1 "
                                      "AND port = $2 AND channel = $3::int AND day = $4::date",
                                      {name, port, channel["channel"].dump(), day});
                ASSERT_EQ(row.size(), 1u) << name << " " << channel;
                EXPECT_EQ(row[0][0], channel["attempts"].dump());
                EXPECT_EQ(row[0][1], channel["succeeded"].dump());
                EXPECT_EQ(row[0][2], channel["failed"].dump());
                EXPECT_EQ(row[0][3], channel["not_connected"].dump());
                EXPECT_EQ(row[0][4], channel["interrupted"].dump());
                if (channel["yield"].is_null()) {
                    EXPECT_EQ(row[0][5], "");
                } else {
                    EXPECT_EQ(std::stod(row[0][5]), channel["yield"].get<double>());
                }
            }
            std::vector<std::vector<std::string>> hours;
            for (const auto& hour : station["hours"]) {
                hours.push_back({hour["hour"], hour["attempts"].dump(), hour["succeeded"].dump()});
            }
            EXPECT_EQ(Rows(reader,
                           "SELECT to_char(hour_local, 'YYYY-MM-DD\"T\"HH24'), sum(attempts), "
                           "sum(passed) FROM yield_hourly WHERE station = $1 AND port = $2 "
                           "AND day = $3::date GROUP BY 1 ORDER BY 1",
                           {name, port, day}),
                      hours)
                << name;
        }
        EXPECT_GT(channels, 0u);
        EXPECT_EQ(Rows(reader, "SELECT count(*) FROM yield_daily WHERE day = $1::date", {day}),
                  (std::vector<std::vector<std::string>>{{std::to_string(channels)}}));
    }

    // The guides' ready queries run as the reader and find rows.
    for (const char* guide : {"user-guide.en.md", "user-guide.md"}) {
        const std::vector<std::string> queries = GuideQueries(
            fs::path(ORVALEN_SOURCE_DIR) / "docs" / guide,
            guide == std::string("user-guide.md") ? "### 用其他工具读取产线数据库"
                                                  : "### The line's database in other tools");
        EXPECT_EQ(queries.size(), 3u) << guide;
        for (const std::string& query : queries) {
            EXPECT_FALSE(Rows(reader, query).empty()) << guide << ": " << query;
        }
    }

    // yield_daily comes from the counts kept on import: rows met again in a copy and a
    // conflicting row add nothing, and the attempts removed behind its back change nothing.
    const std::vector<std::vector<std::string>> knownDay = {{"6", "2", "2", "1", "1", "0.5"}};
    const std::string knownQuery =
        "SELECT attempts, passed, failed, not_connected, interrupted, yield FROM yield_daily "
        "WHERE station = 'LINE-09'";
    std::string conflicting = RowOn("2026-12-19", 1, "LINE-09", 1, "failed", 11);
    Write(line / "LINE-09-copy" / "records" / "2026-12-19.csv", known + conflicting);
    const ChildExit again = RunChild(
        ORVALEN_COLLECT_PATH, {"--db", Db() + " user=lp_collector", line.string()}, seconds(60));
    EXPECT_NE(again.out.find("7 new rows in 8 day files: 0 stored, 7 met before (1 with other "
                             "results)"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(Rows(reader, knownQuery), knownDay);
    Exec("DELETE FROM attempts WHERE station = 'LINE-09'");
    EXPECT_EQ(Rows(reader, knownQuery), knownDay);
    EXPECT_TRUE(Rows(reader, "SELECT * FROM yield_hourly WHERE station = 'LINE-09'").empty());
    PQfinish(reader);
}

}  // namespace
