// The record reader on its own: every way of cutting the bytes into pieces gives the
// same rows; the byte-order mark and header in pieces; rows longer than the buffer;
// line endings; and the typed row's fields.
#include <gtest/gtest.h>

#include "records/record_line.h"
#include "report/record_stream.h"
#include "report_test_support.h"

namespace {

// Every row and skip, as text.
class Collect : public RecordSink {
  public:
    // Rows and skips go into one string, so their order relative to each other is checked too.
    std::string seen;
    // The reason is copied into seen during the call, so the test does not depend on how long the
    // row's texts stay valid.
    void Row(const RecordRow& row) override {
        seen += "row " + std::to_string(row.channel) + " " + OutcomeWord(row.outcome) + " [" +
                std::string(row.reason) + "]\n";
    }
    void Skipped(std::uint64_t line, std::string_view why) override {
        seen += "skip " + std::to_string(line) + " " + std::string(why) + "\n";
    }
};

// chunk is the size given to the stream for its buffer, piece the number of bytes in each Feed.
// piece must be at least 1, or the loop would not advance.
std::string Scan(std::string_view bytes, std::size_t chunk, std::size_t piece) {
    Collect sink;
    RecordStream stream(sink, chunk);
    while (!bytes.empty()) {
        // The last piece may be shorter than the others.
        const std::size_t n = std::min(piece, bytes.size());
        stream.Feed(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    // Only the end of the input shows that a last row without a line end is incomplete, so without
    // this call the "row cut short" would not be reported.
    stream.Finish();
    return sink.seen;
}

TestRow Failed(int channel, std::string reason) {
    TestRow row;
    row.channel = channel;
    row.outcome = "failed";
    row.reason = std::move(reason);
    return row;
}

TEST(RecordStreamTest, EveryCutOfTheBytesGivesTheSameRows) {
    const std::string file = std::string(kRecordFileStart) + RowText(Failed(1, "a, \"b\"")) +
                             RowText(Failed(2, "two\r\nlines")) + "x\n" + RowText(Failed(3, "")) +
                             "1,2,\"open";
    const std::string expected =
        "row 1 failed [a, \"b\"]\n"
        "row 2 failed [two\r\nlines]\n"
        "skip 5 line ends without CR\n"
        "row 3 failed []\n"
        "skip 7 row cut short\n";
    // The whole file in a single Feed with the default buffer, as the reference for the small
    // cuts.
    EXPECT_EQ(Scan(file, RecordStream::kDefaultChunkBytes, file.size()), expected);
    // The buffer of 160 is much shorter than the file, so it has to be used again and again, while
    // the small pieces split line ends, quotes and fields between two calls.
    for (std::size_t piece = 1; piece <= 7; ++piece) {
        EXPECT_EQ(Scan(file, 160, piece), expected) << "pieces of " << piece;
    }
    // Two files split at every byte: the first piece ends anywhere.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        Collect sink;
        RecordStream stream(sink, 160);
        stream.Feed(std::string_view(file).substr(0, cut));
        stream.Feed(std::string_view(file).substr(cut));
        stream.Finish();
        // An ASSERT, so that the first wrong cut ends the loop instead of repeating much the same
        // message for each later one.
        ASSERT_EQ(sink.seen, expected) << "cut at " << cut;
    }
}

// A reader that stops anywhere and goes on later in a new stream from where the first
// one had handed over (the line's collector) meets every row once, on its line.
TEST(RecordStreamTest, ResumedFromWhereItHandedOverGivesTheSameRows) {
    const std::string file = std::string(kRecordFileStart) + RowText(Failed(1, "a, \"b\"")) +
                             RowText(Failed(2, "two\r\nlines")) + "x\n" + RowText(Failed(3, "")) +
                             RowText(Failed(4, "last"));
    class Lines : public Collect {
      public:
        // The stream needs its sink when it is built, so the sink can learn of the stream only
        // afterwards. This must be set before the first Feed, as Row reads through it.
        const RecordStream* stream = nullptr;
        void Row(const RecordRow& row) override {
            // Asks for the line during the callback, while the stream stands at this very row.
            seen += "line " + std::to_string(stream->RowLine()) + " ";
            Collect::Row(row);
        }
    };
    const std::string expected =
        "line 2 row 1 failed [a, \"b\"]\n"
        "line 3 row 2 failed [two\r\nlines]\n"
        "skip 5 line ends without CR\n"
        "line 6 row 3 failed []\n"
        "line 7 row 4 failed [last]\n";
    // Each cut is tried, also those within the mark, the header, a quoted line break and the bad
    // line x.
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        Lines first;
        RecordStream before(first, 160);
        first.stream = &before;
        before.Feed(std::string_view(file).substr(0, cut));
        // The first stream is left without Finish, which would report the row it still holds as
        // cut short, although the second stream is going to read it whole.
        const RecordStream::Position handed = before.Handed();
        // The position can lie before the cut: bytes of a row that is not complete have been fed
        // but not handed over.
        ASSERT_LE(handed.bytes, cut);
        Lines second;
        RecordStream after(second, 160);
        second.stream = &after;
        // Must come before the first Feed, so that the line numbers go on from the first stream's
        // instead of starting at 1.
        after.Resume(handed);
        // Goes on from the position handed over, not from the cut; starting at the cut would lose
        // the beginning of the row that was pending there.
        after.Feed(std::string_view(file).substr(handed.bytes));
        after.Finish();
        // The two outputs joined must be the whole once: a row lost at the seam or met twice would
        // show here.
        ASSERT_EQ(first.seen + second.seen, expected) << "cut at " << cut;
        // The bytes count from the start of the file, not from where this stream resumed, so a
        // further reader could go on from them in turn.
        EXPECT_EQ(after.Handed().bytes, file.size()) << "cut at " << cut;
    }
}

TEST(RecordStreamTest, MarkIsOnlyPassedOverAtTheStartAndHeadersAnywhere) {
    const std::string header = kRecordHeaderRow;
    const std::string kHeaderWithoutJob =
        "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,"
        "status,polls\r\n";
    const std::string row = RowText(Failed(4, "r"));
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"mark and header", kRecordFileStart + row, "row 4 failed [r]\n"},
        {"header only", header + row, "row 4 failed [r]\n"},
        {"mark only", "\xEF\xBB\xBF" + row, "row 4 failed [r]\n"},
        {"nothing but the start", kRecordFileStart, ""},
        {"a mark alone", "\xEF\xBB\xBF", ""},
        {"an empty file", "", ""},
        {"a header again later (an upgraded file)", kRecordFileStart + row + header + row,
         "row 4 failed [r]\nrow 4 failed [r]\n"},
        {"the header without the job's columns", kHeaderWithoutJob + row, "row 4 failed [r]\n"},
        {"that header again later", kRecordFileStart + row + kHeaderWithoutJob,
         "row 4 failed [r]\n"},
        {"a part of a mark", "\xEF\xBB", "skip 1 row cut short\n"},
        {"two marks: the second is the row's", std::string("\xEF\xBB\xBF") + kRecordFileStart + row,
         "skip 1 record is not a number\nrow 4 failed [r]\n"},
    };
    for (const auto& c : cases) {
        // Pieces of 1 spread the mark and each header over many calls; pieces of 1000 hand over
        // far longer stretches at once.
        for (std::size_t piece : {std::size_t{1}, std::size_t{1000}}) {
            EXPECT_EQ(Scan(c.bytes, 1000, piece), c.expected) << c.name << ", pieces " << piece;
        }
    }
}

TEST(RecordStreamTest, RowLongerThanTheBufferIsSkippedAndTheNextOnesRead) {
    // With pieces of 50, the 500 letters alone take at least ten calls, so the skipping has to
    // last from one Feed to the next until the row ends.
    TestRow longRow = Failed(5, std::string(500, 'x'));
    // Each quote is doubled inside a quoted field, so the 300 become 600. The quoting must be
    // followed even while skipping, or the end of this row could not be told.
    TestRow quotedLong = Failed(6, std::string(300, '"'));
    const std::string file = RowText(Failed(1, "before")) + RowText(longRow) + RowText(quotedLong) +
                             RowText(Failed(2, "after"));
    const std::string scanned = Scan(file, 64, 50);
    EXPECT_EQ(scanned,
              "row 1 failed [before]\n"
              "skip 2 row too long\n"
              "skip 3 row too long\n"
              "row 2 failed [after]\n");
}

TEST(RecordStreamTest, FieldsThatDoNotParseNameTheField) {
    // A valid row of 14 fields without the job's columns; each case spoils one thing in it.
    const std::string good =
        "7,2026-12-17T09:15:00.001+08:00,2026-12-17T09:15:12.410+08:00,12409,S1,COM3,115200,3,"
        "refused,channel_check,6,cmdError:Is Busy Now,,0";
    // Each from text takes in enough of its surroundings to hit the intended field, such as
    // "115200,3," for the channel. Channel 0 and channel 1001 are both outside the range. The last
    // four cases change the number of fields: ",,0,,,," adds four to the 14 and makes 18, while
    // ",0" takes one away and leaves 13.
    const struct {
        const char* field;
        std::string from;
        std::string to;
        const char* why;
    } cases[] = {
        {"record", "7,", "-7,", "record is not a number"},
        {"started", "09:15:00.001", "09:75:00.001", "started is not a time"},
        {"ended", "12-17T09:15:12", "12-32T09:15:12", "ended is not a time"},
        {"ended offset", "12.410+08:00", "12.410+0800", "ended is not a time"},
        {"duration", "12409", "-1", "duration_ms is not a number"},
        {"baud", "115200", "fast", "baud is not a number"},
        {"channel", "115200,3,", "115200,0,", "channel is not a channel number"},
        {"channel too high", "115200,3,", "115200,1001,", "channel is not a channel number"},
        {"outcome", "refused", "Refused", "outcome is not an outcome"},
        {"step", "channel_check", "check", "step is not a step"},
        {"code", ",6,", ",6x,", "code is not a number"},
        {"polls", ",,0", ",,", "polls is not a number"},
        {"15 fields", ",,0", ",,0,", "neither 14 nor 17 fields"},
        {"16 fields", ",,0", ",,0,,", "neither 14 nor 17 fields"},
        {"18 fields", ",,0", ",,0,,,,", "too many fields"},
        {"13 fields", ",,0", ",0", "too few fields"},
    };
    // The unspoiled row reads well, so each skip below is due to its one replacement.
    EXPECT_EQ(Scan(good + "\r\n", 4096, 4096), "row 3 refused [cmdError:Is Busy Now]\n");
    for (const auto& c : cases) {
        std::string bad = good;
        // Finds the first occurrence, which is why "7," hits the record number at the very start.
        const std::size_t at = bad.find(c.from);
        // A text that is not found would make the replace below throw, so a mistyped case is named
        // here instead.
        ASSERT_NE(at, std::string::npos) << c.field;
        bad.replace(at, c.from.size(), c.to);
        EXPECT_EQ(Scan(bad + "\r\n", 4096, 4096), std::string("skip 1 ") + c.why + "\n") << c.field;
    }
}

// Rows with and without the job's columns read alike; the job's texts come unquoted, and
// a file whose header was upgraded mid-day reads as one file.
TEST(RecordStreamTest, RowsWithAndWithoutTheJobReadAlike) {
    // Unlike Collect, this sink writes the job's three texts. The bars between them keep empty
    // ones visible: a row without a job gives [||].
    class Jobs : public RecordSink {
      public:
        std::string seen;
        void Row(const RecordRow& row) override {
            seen += std::to_string(row.channel) + " " + OutcomeWord(row.outcome) + " [" +
                    std::string(row.lot) + "|" + std::string(row.product) + "|" +
                    std::string(row.operatorName) + "]\n";
        }
        void Skipped(std::uint64_t line, std::string_view why) override {
            seen += "skip " + std::to_string(line) + " " + std::string(why) + "\n";
        }
    };
    const auto row = [](int channel, bool job, std::string lot, std::string product,
                        std::string operatorName) {
        TestRow r;
        r.channel = channel;
        r.jobColumns = job;
        r.lot = std::move(lot);
        r.product = std::move(product);
        r.operatorName = std::move(operatorName);
        return RowText(r);
    };
    // The start of a file with the 14-column header, for rows without the job's columns.
    const std::string oldStart =
        "\xEF\xBB\xBF"
        "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,"
        "status,polls\r\n";
    // The last two cases mix both kinds of row in one file. In the very last one a 14-field row
    // follows the 17-column header and must still be read, so the row's own number of fields
    // decides, not the header above it.
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"14 columns", oldStart + row(1, false, "", "", ""), "1 succeeded [||]\n"},
        {"17 columns, empty job", kRecordFileStart + row(2, true, "", "", ""),
         "2 succeeded [||]\n"},
        {"17 columns", kRecordFileStart + row(3, true, "L123", "P-7", "王工"),
         "3 succeeded [L123|P-7|王工]\n"},
        {"quoted texts", kRecordFileStart + row(4, true, "L,1", "say \"hi\"", "a\r\nb"),
         "4 succeeded [L,1|say \"hi\"|a\r\nb]\n"},
        {"upgraded mid-day",
         oldStart + row(1, false, "", "", "") + kRecordHeaderRow + row(2, true, "L9", "P", "O") +
             row(3, true, "L9", "P", "O"),
         "1 succeeded [||]\n2 succeeded [L9|P|O]\n3 succeeded [L9|P|O]\n"},
        {"an earlier writer's row after the upgrade",
         oldStart + kRecordHeaderRow + row(2, true, "L9", "P", "O") + row(5, false, "", "", ""),
         "2 succeeded [L9|P|O]\n5 succeeded [||]\n"},
    };
    for (const auto& c : cases) {
        // Pieces of 1 also cut through the middle of the Chinese characters, which take several
        // bytes each in UTF-8, and between the two quotes of a doubled one.
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            Jobs sink;
            RecordStream stream(sink, 300);
            // Only a view that shrinks from the front. The bytes stay in the case, so each piece
            // size starts again from the full text.
            std::string_view bytes = c.bytes;
            while (!bytes.empty()) {
                const std::size_t n = std::min(piece, bytes.size());
                stream.Feed(bytes.substr(0, n));
                bytes.remove_prefix(n);
            }
            stream.Finish();
            EXPECT_EQ(sink.seen, c.expected) << c.name << ", pieces " << piece;
        }
    }
}

TEST(RecordStreamTest, TimesKeepTheirWrittenOffsetAndGiveTheInstant) {
    // The local hour counts from the start of 1970 on the local clock and is not the hour of the
    // day: 1969-12-31T19:00 at -05:00 is hour -5, though its instant is 0. Digits beyond the
    // milliseconds are cut off, so 1.123987 s gives 1123. 2024-02-29 is day 19782 after
    // 1970-01-01, so its hour 23 is 19782 * 24 + 23.
    const struct {
        const char* text;
        long long localHour;
        int offset;
        long long utcMs;
    } cases[] = {
        {"1970-01-01T08:00:00.000+08:00", 8, 480, 0},
        {"1970-01-01T00:00:01.5Z", 0, 0, 1500},
        {"1970-01-01T00:00:01.123987Z", 0, 0, 1123},
        {"1969-12-31T19:00:00-05:00", -5, -300, 0},
        {"2024-02-29T23:59:59.999+00:00", 19782LL * 24 + 23, 0, 19782LL * 86400000 + 86399999},
    };
    for (const auto& c : cases) {
        RecordTime time;
        ASSERT_TRUE(ParseRecordTime(c.text, time)) << c.text;
        EXPECT_EQ(time.LocalHour(), c.localHour) << c.text;
        EXPECT_EQ(time.utcOffsetMinutes, c.offset) << c.text;
        EXPECT_EQ(time.utcMs, c.utcMs) << c.text;
    }
    // In turn: a 29 February in a year that has none, a space in place of the T, no offset, a
    // point without digits after it, and hour 24.
    for (const char* bad : {"2023-02-29T00:00:00Z", "2026-12-17 09:00:00Z", "2026-12-17T09:00:00",
                            "2026-12-17T09:00:00.+08:00", "2026-12-17T24:00:00Z"}) {
        RecordTime time;
        EXPECT_FALSE(ParseRecordTime(bad, time)) << bad;
    }
    // A row's ended, on the day it started or on a later one, is the time it reads.
    for (const char* ended : {"2026-12-31T23:59:59.900+08:00", "2027-01-01T00:00:02.000+08:00",
                              "2027-03-01T10:00:00.000-05:00"}) {
        // Only the third field, ended, changes. The started time stays on the last day of 2026, so
        // the three ends fall on the same day, on the next day across the year's end, and two
        // months later with another offset.
        const std::string_view fields[kRecordRowFields] = {
            "1",         "2026-12-31T23:59:58.000+08:00",
            ended,       "1000",
            "S1",        "COM3",
            "115200",    "1",
            "succeeded", "status",
            "",          "",
            "1",         "2"};
        RecordRow row;
        std::string_view why;
        // The reason is printed with the failure, since it names the field that was refused.
        ASSERT_TRUE(ParseRecordFields(fields, row, why)) << ended << ": " << why;
        RecordTime alone;
        // The same text parsed by itself is the reference; whatever the row's parsing takes over
        // from started must not change the result.
        ASSERT_TRUE(ParseRecordTime(ended, alone));
        EXPECT_EQ(row.ended.LocalHour(), alone.LocalHour()) << ended;
        EXPECT_EQ(row.ended.utcMs, alone.utcMs) << ended;
        // Packs the date into one number, 2027-01-01 as 20270101, so that year, month and day are
        // compared in a single check.
        EXPECT_EQ(row.ended.year * 10000 + row.ended.month * 100 + row.ended.day,
                  alone.year * 10000 + alone.month * 100 + alone.day)
            << ended;
    }
}

}  // namespace
