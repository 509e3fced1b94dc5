// The collector's parts that need no database: complete rows, COPY text, day file
// names, the command line, the back-off.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "collect/backoff.h"
#include "collect/collect_options.h"
#include "collect/complete_rows.h"
#include "collect/copy_text.h"
#include "collect/day_files.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(CompleteRows, EndOnlyAtCrLfOutsideQuotes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> rows;
        std::vector<std::int64_t> lines;  // where each row starts (5 lines before)
        std::size_t length;
        std::int64_t linesAfter;
    };
    const Case cases[] = {
        {"none", "", {}, {}, 0, 5},
        {"cut", "a,b", {}, {}, 0, 5},
        {"cut after CR", "a,b\r", {}, {}, 0, 5},
        {"two and a cut", "a\r\nb\r\nc", {"a", "b"}, {6, 7}, 6, 7},
        {"CRLF inside quotes", "\"x\r\ny\",1\r\nz\r\n", {"\"x\r\ny\",1", "z"}, {6, 8}, 13, 8},
        {"open quote holds the rest", "\"x\r\ny,1\r\n", {}, {}, 0, 5},
        {"doubled quotes", "\"a\"\"\r\n\"\r\n", {"\"a\"\"\r\n\""}, {6}, 9, 7},
        {"bare LF is no end", "a\nb\r\n", {"a\nb"}, {6}, 5, 7},
        {"empty row", "\r\nx\r\n", {"", "x"}, {6, 7}, 5, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CompleteRows split = SplitCompleteRows(c.bytes, 5);
        std::vector<std::string> rows;
        std::vector<std::int64_t> lines;
        for (const CompleteRow& row : split.rows) {
            rows.emplace_back(row.text);
            lines.push_back(row.line);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(split.length, c.length);
        EXPECT_EQ(split.lines, c.linesAfter);
    }
}

TEST(CompleteRows, EveryCutOfTheBytesGivesTheSameRows) {
    const std::string bytes = "1,\"a,\"\"b\"\"\r\nc\"\r\n2,x\r\n3,\"\"\r\n";
    const CompleteRows whole = SplitCompleteRows(bytes, 0);
    ASSERT_EQ(whole.rows.size(), 3u);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const CompleteRows head = SplitCompleteRows(std::string_view(bytes).substr(0, cut), 0);
        const CompleteRows tail =
            SplitCompleteRows(std::string_view(bytes).substr(head.length), head.lines);
        std::vector<std::string> rows;
        for (const CompleteRows* part : {&head, &tail}) {
            for (const CompleteRow& row : part->rows) {
                rows.emplace_back(row.text);
            }
        }
        ASSERT_EQ(rows.size(), 3u);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i], whole.rows[i].text);
        }
        EXPECT_EQ(tail.lines, whole.lines);
    }
}

TEST(CopyText, EscapesAndNulls) {
    AttemptRow row;
    row.record = 12;
    row.started = {2026, 12, 17, 9, 15, 2, 123, 480};
    row.ended = {2026, 12, 17, 9, 15, 4, 5, -330};
    row.durationMs = 2000;
    row.station = "ST\\1";
    row.port = "";
    row.channel = 3;
    row.outcome = "refused";
    row.step = "channel_check";
    row.code = 6;
    row.reason = "a\tb\r\nc";
    row.polls = 0;
    std::string out;
    AppendCopyRow(out, 9, row);
    EXPECT_EQ(out,
              "9\t12\t2026-12-17T09:15:02.123+08:00\t480\t2026-12-17T09:15:04.005-05:30\t-330\t"
              "2000\tST\\\\1\t\t\\N\t3\trefused\tchannel_check\t6\ta\\tb\\r\\nc\t\\N\t0\t"
              "2026-12-17 09:15:02.123\t2026-12-17 09:15:04.005\n");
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

TEST(DayFiles, OnlyRecordsDayFilesAtAnyDepth) {
    const ScratchFolder scratch;
    const auto make = [&](const std::string& relative) {
        const std::filesystem::path file = scratch.Path() / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    };
    for (const char* name :
         {"a/records/2026-12-17.csv", "a/records/2026-12-18.csv", "b/c/records/2026-01-31.csv",
          "a/records/2026-12-17.csv.partial", "a/records/2026-02-30.csv", "a/logs/2026-12-17.csv",
          "a/records/notes.csv", "records/2026-12-17.csv.aside"}) {
        make(name);
    }
    std::string error;
    const std::vector<DayFile> files = FindDayFiles(scratch.Path(), error);
    EXPECT_EQ(error, "");
    std::vector<std::string> found;
    for (const DayFile& file : files) {
        found.push_back(std::filesystem::relative(file.path, scratch.Path()).string() + " " +
                        file.day);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"a/records/2026-12-17.csv 2026-12-17",
                                               "a/records/2026-12-18.csv 2026-12-18",
                                               "b/c/records/2026-01-31.csv 2026-01-31"}));

    FindDayFiles(scratch.Path() / "gone", error);
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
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
