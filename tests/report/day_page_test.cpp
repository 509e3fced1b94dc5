// The console's day page from a records folder: the rows of one station, port and day
// (another port, another station, another day left out), their lots and operators, in
// the language asked for, with the time given; a folder that cannot be read is an error
// naming it, and no page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/record_line.h"
#include "report/html/day_page.h"
#include "report_test_support.h"

namespace {

// A plain substring search over the whole page, so an EXPECT_FALSE on it below forbids the text
// everywhere, in headings and footer as well as in table cells.
bool Has(const std::string& page, const std::string& text) {
    return page.find(text) != std::string::npos;
}

// The default station and port are the ones the page is asked for, so a row differs from the
// wanted ones only where a test names something else.
TestRow Row(int channel, const std::string& station = "S1", const std::string& port = "COM3") {
    TestRow row;
    row.channel = channel;
    row.station = station;
    row.port = port;
    return row;
}

}  // namespace

TEST(DayPage, ShowsTheRowsOfOneStationPortAndDay) {
    MemoryFiles files;
    std::string today = kRecordFileStart;
    for (int channel = 1; channel <= 3; ++channel) {
        today += RowText(Row(channel));
    }
    // The fourth wanted attempt: with channels 1 to 3 it makes 3 good of 4, the 75.0% looked for
    // below. The angle brackets in its reason and lot must come out escaped, or they would be read
    // as markup.
    TestRow failed = Row(2);
    failed.outcome = "failed";
    failed.step = "channel_start";
    failed.code = "3";
    failed.reason = "verify <mismatch>";
    failed.lot = "L<1>";
    failed.operatorName = "Wang";
    today += RowText(failed);
    // This row sits in the same day file as the wanted ones, so it has to be dropped by its own
    // port field, not by the choice of file. Its own lot name would betray it in the lots table
    // too.
    TestRow otherPort = Row(7, "S1", "COM9");
    otherPort.lot = "L-OTHER";
    today += RowText(otherPort);
    // A row of S2 inside the folder of st1: the station is taken from the row, not from the
    // folder's name.
    today += RowText(Row(8, "S2", "COM3"));
    files.files["line/st1/records/2026-12-17.csv"] = today;
    // The other day differs both in the file's name and in the row's ended time, and channel 9 is
    // used by no other row, so a cell holding 9 would give it away.
    TestRow yesterday = Row(9);
    yesterday.ended = "2026-12-16T09:00:00.000+08:00";
    files.files["line/st1/records/2026-12-16.csv"] = kRecordFileStart + RowText(yesterday);

    struct Case {
        Language language;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {Language::English,
         {"<html lang=\"en\">", "<h1 id=title>Yield · Station S1 · Port COM3</h1>",
          "<dt>Days</dt><dd id=days>2026-12-17</dd>", "<dd id=read>line/st1</dd>",
          "Made by orvalen-report", "<h2>Lots</h2>", "<h2>Operators</h2>"}},
        {Language::Chinese,
         {"<html lang=\"zh-CN\">", "<h1 id=title>良率 · 工位 S1 · 端口 COM3</h1>",
          "<dt>日期</dt><dd id=days>2026-12-17</dd>", "<h2>按批号统计</h2>",
          "<h2>按操作员统计</h2>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(LanguageWord(c.language)));
        // The last value is the time to print. It is handed in as text and expected unchanged at
        // the end of the footer, so the result does not depend on the clock.
        const DayPage page = MakeDayPage(files, {"line/st1", "S1", "COM3", "2026-12-17", c.language,
                                                 "2026-12-17T18:30:00+08:00"});
        // Stops here on an error, since the checks on the page's text would only add noise after
        // it.
        ASSERT_EQ(page.error, "");
        for (const std::string& text : c.shown) {
            EXPECT_TRUE(Has(page.html, text)) << text;
        }
        EXPECT_TRUE(Has(page.html, "S1 · COM3"));
        EXPECT_TRUE(Has(page.html, "verify &lt;mismatch&gt;"));
        EXPECT_TRUE(Has(page.html, "<td>75.0%</td>")) << "3 of 4 attempts";
        EXPECT_TRUE(Has(page.html, "2026-12-17T18:30:00+08:00</footer>"));
        EXPECT_FALSE(Has(page.html, "COM9")) << "another port";
        // No wanted text contains S2, so this one search covers the heading, the rows and both
        // tables.
        EXPECT_FALSE(Has(page.html, "S2")) << "another station";
        EXPECT_FALSE(Has(page.html, ">9</td>")) << "another day's channel";
        // The lots and operators tables: the failed row's lot and operator only.
        EXPECT_TRUE(Has(page.html, "<table id=lots><tr>"));
        // The cells are checked as one run, which ties the escaped lot to its own empty second
        // cell and its station S1. Separate searches could be met by different rows.
        EXPECT_TRUE(Has(page.html,
                        "<tr><td class=text>L&lt;1&gt;</td><td class=text></td>"
                        "<td class=text>S1</td>"));
        EXPECT_TRUE(Has(page.html, "<table id=operators><tr>"));
        EXPECT_TRUE(Has(page.html, "<tr><td class=text>Wang</td>"));
        EXPECT_FALSE(Has(page.html, "L-OTHER")) << "another port's lot";
    }
}

TEST(DayPage, AFolderThatCannotBeReadIsAnErrorAndNoPage) {
    MemoryFiles files;
    files.files["line/st1/records/2026-12-17.csv"] = kRecordFileStart + RowText(Row(1));
    // The folder does hold a good file for the day asked for, so the error has to come from the
    // failed reading and not from an absence of rows.
    files.unreadable = "line/st1";
    struct Case {
        const char* what;
        std::string folder;
    };
    // line/st2 appears nowhere in the files above and stands for the missing folder; line/st1 is
    // there but marked unreadable. Both must end the same way.
    for (const Case& c : std::vector<Case>{{"missing", "line/st2"}, {"unreadable", "line/st1"}}) {
        SCOPED_TRACE(c.what);
        const DayPage page =
            MakeDayPage(files, {c.folder, "S1", "COM3", "2026-12-17", Language::English, "t"});
        EXPECT_TRUE(Has(page.error, c.folder)) << page.error;
        // A page without its folder's rows would look like a day without work, so the html must
        // stay empty beside the error.
        EXPECT_EQ(page.html, "");
    }
}
