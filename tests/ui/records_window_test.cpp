// The console's own production record under Wine: after a start-all against the
// simulated controller (COM26), the day's CSV holds one row per channel that agrees
// with the log pane's verdicts, the log mirror holds exactly the pane's lines, and the
// indicators' tooltips count the day's attempts.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "records/csv.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "records/record_line.h"
#include "sim_window_fixture.h"
#include "ui/text_conversion.h"

namespace {

using RecordsWindowTest = SimWindowTest;
using RecordsFolderTest = WindowTest;

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Utf8(const std::wstring& text) {
    return NarrowText(text, CP_UTF8);
}

// The pane line a record's verdict shows as (the job's own line).
std::string PaneVerdict(const std::vector<std::string>& row) {
    const std::string& channel = row[7];
    const std::string& outcome = row[8];
    if (outcome == "succeeded") {
        return "通道 " + channel + " 烧录成功";
    }
    if (outcome == "failed") {
        return "通道 " + channel + " 烧录失败";
    }
    if (outcome == "refused" && row[9] == "channel_check") {
        return "(短线)通道 " + channel + " 失败:" + row[11];
    }
    return "unexpected outcome " + outcome + " at " + row[9];
}

TEST_F(RecordsWindowTest, TheConsolesOwnRecordAfterStartAllMatchesTheLogPane) {
    ConnectTo(L"COM26");
    Click(dialog->startAllButton);
    ASSERT_TRUE(WaitForJobsToEnd(std::chrono::seconds(120)));
    ASSERT_TRUE(PumpUntil([&] { return dialog->records.Flush(std::chrono::milliseconds(0)); }));

    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const std::string csv = ReadBytes(recordsFolder / "records" / (today + ".csv"));
    ASSERT_FALSE(csv.empty()) << "no record file for " << today;
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    const CsvParse parse = ParseCsv(csv);
    EXPECT_EQ(parse.completeLength, csv.size());
    ASSERT_EQ(parse.rows.size(), std::size_t(kChannelCount) + 1) << "header and 24 records";
    EXPECT_EQ(parse.rows[0][0], "record");

    const std::vector<PaneLine> pane = ReadPaneLines(dialog->notes);
    std::vector<std::string> paneTexts;
    for (const PaneLine& line : pane) {
        paneTexts.push_back(Utf8(line.text.substr(9)));
    }
    std::map<std::string, int> outcomes;
    std::map<std::string, int> channels;
    for (std::size_t i = 1; i < parse.rows.size(); ++i) {
        const std::vector<std::string>& row = parse.rows[i];
        SCOPED_TRACE("record " + row[0] + " channel " + row[7]);
        ASSERT_EQ(row.size(), static_cast<std::size_t>(kRecordFieldCount));
        EXPECT_EQ(row[0], std::to_string(i)) << "numbered from 1 in a fresh folder";
        EXPECT_EQ(row[4], StationName());
        EXPECT_EQ(row[5], "COM26");
        EXPECT_EQ(row[6], "115200");
        ++outcomes[row[8]];
        ++channels[row[7]];
        EXPECT_EQ(std::count(paneTexts.begin(), paneTexts.end(), PaneVerdict(row)), 1)
            << "the pane shows the record's verdict: " << PaneVerdict(row);
        if (row[7] == "9") {
            EXPECT_EQ(row[10], "6");
            EXPECT_EQ(row[11], "cmdError:Is Busy Now");
        }
        if (row[7] == "7") {
            EXPECT_EQ(row[12], "2");
        }
    }
    EXPECT_EQ(channels.size(), std::size_t(kChannelCount)) << "one record per channel";
    EXPECT_EQ(outcomes["succeeded"], 22);
    EXPECT_EQ(outcomes["failed"], 1);
    EXPECT_EQ(outcomes["refused"], 1);
    EXPECT_EQ(paneTexts.back().rfind("批次完成: 成功 22, 失败 2 (烧录失败 1, 拒绝 1), 用时 ", 0),
              0u)
        << paneTexts.back();

    // The mirror: every pane line, stamp and text, in the pane's order.
    std::string expectedLog;
    for (const PaneLine& line : pane) {
        expectedLog += Utf8(line.text) + "\r\n";
    }
    EXPECT_EQ(ReadBytes(recordsFolder / "logs" / (today + ".log")), expectedLog);

    // The tooltips: the day's counts and the last outcome with its reason.
    const std::wstring tip9 = dialog->records.TipText(8);
    const std::wstring head9 = L"通道 9 今日: 成功 0, 未成功 1\r\n最近: ";
    const std::wstring tail9 = L" 拒绝: cmdError:Is Busy Now";
    EXPECT_EQ(tip9.substr(0, head9.size()), head9) << Utf8(tip9);
    ASSERT_GE(tip9.size(), head9.size() + tail9.size());
    EXPECT_EQ(tip9.substr(tip9.size() - tail9.size()), tail9) << Utf8(tip9);
    const std::wstring head1 = L"通道 1 今日: 成功 1, 未成功 0\r\n最近: ";
    EXPECT_EQ(dialog->records.TipText(0).substr(0, head1.size()), head1);
    EXPECT_EQ(::SendMessageW(dialog->records.Tooltip(), TTM_GETTOOLCOUNT, 0, 0), kChannelCount);
}

// A records folder that cannot be created (a file is in its way): one red line naming
// it, and nothing is burned that cannot be recorded: start-all and a channel button are
// refused with a red line naming the folder and the reason, checked again at each press.
// Once the folder can be made, start-all is accepted, and the rows and the log lines of
// the outage are written, in order.
TEST_F(RecordsFolderTest, UnwritableFolderRefusesStartsUntilItCanBeWrittenAgain) {
    dialog.reset();  // the fixture's window has made the folder already
    std::filesystem::remove_all(recordsFolder);
    { std::ofstream(recordsFolder) << "in the way"; }
    ASSERT_TRUE(std::filesystem::is_regular_file(recordsFolder));
    const std::filesystem::path station = recordsFolder / "station";
    dialog = std::make_unique<COrvalenTerminalDlg>();
    dialog->records.SetFolder(station);
    ASSERT_TRUE(dialog->Create());

    const std::wstring cannot = L"生产记录无法写入, 记录暂存于内存, 稍后重试: ";
    const std::wstring refused =
        L"生产记录文件夹 " + station.wstring() + L" 无法写入, 未启动任何通道";
    const auto linesWith = [&](const std::wstring& head) {
        std::vector<PaneLine> found;
        for (const PaneLine& line : ReadPaneLines(dialog->notes)) {
            if (line.text.compare(9, head.size(), head) == 0) {
                found.push_back(line);
            }
        }
        return found;
    };
    const auto paneText = [&] {
        std::string text = "pane:";
        for (const PaneLine& line : ReadPaneLines(dialog->notes)) {
            text += "\n" + Utf8(line.text);
        }
        return text;
    };
    ASSERT_TRUE(PumpUntil([&] { return !linesWith(cannot).empty(); })) << paneText();
    const PaneLine red = linesWith(cannot).front();
    // The folder given is never made with its parents: the line names the parent in the way.
    EXPECT_NE(red.text.find(recordsFolder.wstring() + L": "), std::wstring::npos) << Utf8(red.text);
    EXPECT_EQ(
        RangeColour(dialog->notes, red.start + 9, red.start + static_cast<long>(red.text.size())),
        kRed);

    dialog->startAllButton.Send(BM_CLICK);
    dialog->channelButtons[0].Send(BM_CLICK);
    const std::vector<PaneLine> refusals = linesWith(refused);
    ASSERT_EQ(refusals.size(), 2u) << "one line per press\n" << paneText();
    for (const PaneLine& line : refusals) {
        EXPECT_NE(line.text.find(L": " + recordsFolder.wstring() + L": "), std::wstring::npos)
            << "the reason names the parent in the way: " << Utf8(line.text);
        EXPECT_EQ(RangeColour(dialog->notes, line.start + 9,
                              line.start + static_cast<long>(line.text.size())),
                  kRed);
    }
    EXPECT_EQ(dialog->Workers().Running(), 0);
    EXPECT_EQ(dialog->records.Counts().keptRecords, 0u) << "no job, so no row";

    // The folder's parent is there again (a share mounted): the next press is accepted.
    std::filesystem::remove(recordsFolder);
    std::filesystem::create_directory(recordsFolder);
    dialog->startAllButton.Send(BM_CLICK);
    EXPECT_EQ(linesWith(refused).size(), 2u) << paneText();
    ASSERT_TRUE(PumpUntil([&] { return dialog->records.Counts().writtenRecords == kChannelCount; },
                          std::chrono::seconds(20)))
        << paneText();
    ASSERT_TRUE(PumpUntil([&] { return dialog->records.Flush(std::chrono::milliseconds(0)); }));

    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const CsvParse parse = ParseCsv(ReadBytes(station / "records" / (today + ".csv")));
    ASSERT_EQ(parse.rows.size(), std::size_t(kChannelCount) + 1);
    EXPECT_EQ(parse.rows[1][0], "1");
    EXPECT_EQ(parse.rows[1][8], "not_connected");
    std::string expectedLog;
    for (const PaneLine& line : ReadPaneLines(dialog->notes)) {
        expectedLog += Utf8(line.text) + "\r\n";
    }
    EXPECT_EQ(ReadBytes(station / "logs" / (today + ".log")), expectedLog)
        << "the lines of the outage are written too, in order";
}

// A line folder that is not there (a share not mounted): one line says forwarding
// stopped and the root is not made; once the share is there, one green line says how
// much was forwarded, and the line copies are the local files byte for byte.
TEST_F(RecordsFolderTest, LineFolderAwayThenBackGivesOneLineEachAndTheSameFiles) {
    dialog.reset();
    std::filesystem::path line = recordsFolder;
    line += "-line";
    std::filesystem::remove_all(line);
    dialog = std::make_unique<COrvalenTerminalDlg>();
    dialog->records.SetFolder(recordsFolder);
    dialog->records.SetStation("LINE-3");
    dialog->records.SetLineFolder(line);
    ASSERT_TRUE(dialog->Create());

    const auto linesWith = [&](const std::wstring& head) {
        std::vector<PaneLine> found;
        for (const PaneLine& paneLine : ReadPaneLines(dialog->notes)) {
            if (paneLine.text.compare(9, head.size(), head) == 0) {
                found.push_back(paneLine);
            }
        }
        return found;
    };
    const std::wstring stopped = L"向产线文件夹的转发已停止, 记录保存在本地等待: ";
    ASSERT_TRUE(PumpUntil([&] { return !linesWith(stopped).empty(); }));
    EXPECT_NE(linesWith(stopped)[0].text.find(line.wstring()), std::wstring::npos);
    EXPECT_FALSE(std::filesystem::exists(line)) << "the root is never made";

    dialog->channelButtons[0].Send(BM_CLICK);  // no port: a not_connected attempt
    ASSERT_TRUE(PumpUntil([&] { return dialog->records.Counts().writtenRecords == 1; }));

    std::filesystem::create_directory(line);  // the share is mounted
    const std::wstring caught = L"向产线文件夹的转发已赶上: 转发 1 条记录和 ";
    ASSERT_TRUE(PumpUntil([&] { return !linesWith(caught).empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(linesWith(stopped).size(), 1u);
    EXPECT_EQ(linesWith(caught).size(), 1u);
    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const std::filesystem::path copy = line / "LINE-3";
    EXPECT_TRUE(PumpUntil([&] {
        return ReadBytes(copy / "logs" / (today + ".log")).find(Utf8(caught)) != std::string::npos;
    })) << "the pane's lines of the outage and after it reach the line's log";

    dialog.reset();
    EXPECT_EQ(ReadBytes(copy / "records" / (today + ".csv")),
              ReadBytes(recordsFolder / "records" / (today + ".csv")));
    const std::string localLog = ReadBytes(recordsFolder / "logs" / (today + ".log"));
    const std::string lineLog = ReadBytes(copy / "logs" / (today + ".log"));
    EXPECT_FALSE(lineLog.empty());
    EXPECT_EQ(localLog.compare(0, lineLog.size(), lineLog), 0)
        << "the line's log is the local one's beginning, byte for byte";
    std::filesystem::remove_all(line);
}

}  // namespace
