// The statistics window's "Save report..." and Escape under Wine, without a simulated
// controller: a day file written beforehand (this station on two ports, another
// station, a row that does not parse) saved as HTML through the test's file name, byte
// for byte what orvalen-report.exe writes for the same folder, station, port and day, in
// both languages, over an older file of that name; saves that cannot be written show
// the system's error and leave nothing behind; Escape closes the window unless a
// drop-down list is open.
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "channels/language.h"
#include "records/local_time.h"
#include "records/record_line.h"
#include "ui/console_language.h"
#include "ui/resource.h"
#include "ui/settings_store.h"
#include "ui/text_conversion.h"
#include "window_fixture.h"

namespace {

using StatisticsSaveTest = WindowTest;

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Today() {
    return DayName(ToLocalTime(std::chrono::system_clock::now()));
}

// orvalen-report.exe beside this build, as a path of this (Windows) process.
std::wstring ReportProgram() {
    std::wstring path = L"Z:" + WidenText(ORVALEN_REPORT_EXE, CP_UTF8);
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    return path;
}

// Runs orvalen-report.exe with arguments; its exit code, or -1 when it did not start or end.
int RunReport(const std::wstring& arguments) {
    std::wstring line = L"\"" + ReportProgram() + L"\" " + arguments;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &start, &process)) {
        return -1;
    }
    DWORD code = static_cast<DWORD>(-1);
    if (::WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Where two pages first differ, with a little of each there; empty when they are equal.
std::string FirstDifference(const std::string& got, const std::string& want) {
    if (got == want) {
        return {};
    }
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) {
        ++at;
    }
    const std::size_t from = at < 40 ? 0 : at - 40;
    return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " / " +
           std::to_string(want.size()) + ":\n saved:    " + got.substr(from, 120) +
           "\n expected: " + want.substr(from, 120);
}

// The time in a page's footer ("<footer>Made by orvalen-report · TIME</footer>").
std::string FooterTime(const std::string& page) {
    const std::size_t end = page.find("</footer>");
    const std::size_t dot = page.rfind(" · ", end);
    if (end == std::string::npos || dot == std::string::npos) {
        return {};
    }
    return page.substr(dot + 4, end - dot - 4);  // " · " is 4 bytes of UTF-8
}

// A day file of this station: COM26's rows (channel 3 weak, a refusal with a quoted
// reason), COM9's rows and another station's on COM26, which the page leaves out, a
// not_connected row and a row that does not parse.
void WriteDayFile(const std::filesystem::path& folder, const std::string& station) {
    std::filesystem::create_directories(folder / "records");
    std::string csv = kRecordFileStart;
    const auto now = std::chrono::system_clock::now();
    std::uint64_t number = 0;
    const auto add = [&](const std::string& name, const std::string& port, int channel,
                         JobOutcome outcome, int minutesAgo) {
        JobResult result;
        result.channelIndex = channel - 1;
        result.outcome = outcome;
        result.step = outcome == JobOutcome::Succeeded ? JobStep::Status : JobStep::ChannelCheck;
        if (outcome != JobOutcome::Succeeded) {
            result.code = 6;
            result.reason = "cmdError:Is \"Busy\", Now <b>";
        }
        result.ended = now - std::chrono::minutes(minutesAgo);
        result.started = result.ended - std::chrono::seconds(2);
        result.duration = std::chrono::milliseconds(1400 + 100 * channel);
        csv += RecordLine(++number, result, AttemptContext{name, port, 115200});
    };
    for (int channel = 1; channel <= 6; ++channel) {
        for (int i = 0; i < 6; ++i) {
            add(station, "COM26", channel,
                channel == 3 && i > 0 ? JobOutcome::Refused : JobOutcome::Succeeded, 3 * i);
        }
    }
    for (int i = 0; i < 8; ++i) {
        add(station, "COM9", 2, JobOutcome::Failed, i);
        add("OTHER-STATION", "COM26", 4, JobOutcome::Failed, i);
    }
    add(station, "COM26", 7, JobOutcome::NotConnected, 1);
    csv += "garbage,\"open\r\n";
    std::ofstream(folder / "records" / (Today() + ".csv"), std::ios::binary) << csv;
}

// The window (re)made in language over the records folder, the figures of COM26 read,
// the statistics window open.
CStatisticsDlg* OpenStatistics(std::unique_ptr<COrvalenTerminalDlg>& dialog,
                               const std::filesystem::path& folder, Language language) {
    dialog.reset();
    PumpUntil([] { return false; }, std::chrono::milliseconds(20));
    UseLanguage(language);
    auto store = std::make_unique<MemorySettingsStore>();
    Remember(*store, {L"COM26", L"115200"});
    dialog = std::make_unique<COrvalenTerminalDlg>(nullptr, std::move(store));
    dialog->records.SetFolder(folder);
    if (!dialog->Create() || !PumpUntil([&] { return !dialog->statistics.Reading(); })) {
        return nullptr;
    }
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    return dialog->statistics.Window();
}

}  // namespace

TEST_F(StatisticsSaveTest, SaveReportWritesTheReportProgramsPageByteForByte) {
    const std::string station = dialog->records.Station();
    WriteDayFile(recordsFolder, station);
    for (Language language : {Language::Chinese, Language::English}) {
        const std::string word(LanguageWord(language));
        SCOPED_TRACE("language " + word);
        CStatisticsDlg* window = OpenStatistics(dialog, recordsFolder, language);
        ASSERT_NE(window, nullptr);

        const std::filesystem::path expectedFile = recordsFolder / ("expected-" + word + ".html");
        const std::wstring arguments =
            L"\"" + recordsFolder.wstring() + L"\" --station \"" + WidenText(station, CP_UTF8) +
            L"\" --port COM26 --from " + WidenText(Today(), CP_UTF8) + L" --to " +
            WidenText(Today(), CP_UTF8) + L" --html \"" + expectedFile.wstring() + L"\" --lang " +
            WidenText(word, CP_UTF8);
        ASSERT_EQ(RunReport(arguments), 0)
            << "orvalen-report.exe " << NarrowText(arguments, CP_UTF8);
        const std::string expected = ReadBytes(expectedFile);
        const std::string madeAt = FooterTime(expected);
        ASSERT_FALSE(madeAt.empty()) << "a footer with the time";

        // An older page under the chosen name is replaced.
        const std::filesystem::path chosen = recordsFolder / ("saved-" + word + ".html");
        std::ofstream(chosen, std::ios::binary) << "an older page";
        HWND askedOwner = nullptr;
        std::wstring offered;
        dialog->statistics.SetSaveHooks({[&](HWND owner, const std::wstring& defaultName) {
                                             askedOwner = owner;
                                             offered = defaultName;
                                             return std::optional<std::filesystem::path>(chosen);
                                         },
                                         [&] { return madeAt; }});
        window->saveButton.Send(BM_CLICK);
        ASSERT_TRUE(PumpUntil([&] { return !offered.empty() && !dialog->statistics.Saving(); }));
        EXPECT_EQ(askedOwner, window->GetSafeHwnd()) << "the save dialog belongs to the window";
        EXPECT_EQ(offered, WidenText(station + "-" + Today() + ".html", CP_UTF8));
        const std::string saved = ReadBytes(chosen);
        EXPECT_EQ(FirstDifference(saved, expected), "") << "the page orvalen-report.exe writes";
        // The scope, seen in the page itself: this station's COM26 only.
        EXPECT_NE(saved.find("COM26"), std::string::npos);
        EXPECT_EQ(saved.find("COM9"), std::string::npos);
        EXPECT_EQ(saved.find("OTHER-STATION"), std::string::npos);
        EXPECT_NE(saved.find("Is &quot;Busy&quot;, Now &lt;b&gt;"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(chosen.string() + ".tmp"));
        EXPECT_TRUE(window->saveButton.IsWindowEnabled()) << "the button again after the save";
    }
    UseLanguage(Language::Chinese);
}

// Names that cannot be written: a file in the place of the folder (nothing can be
// created) and a folder under the chosen name (the page cannot replace it). Each shows
// the error with the system's text, and leaves neither a page nor a temporary file.
TEST_F(StatisticsSaveTest, ASaveThatCannotBeWrittenShowsTheErrorAndLeavesNoFile) {
    WriteDayFile(recordsFolder, dialog->records.Station());
    CStatisticsDlg* window = OpenStatistics(dialog, recordsFolder, Language::Chinese);
    ASSERT_NE(window, nullptr);
    std::ofstream(recordsFolder / "blocker") << "a file, not a folder";
    std::filesystem::create_directories(recordsFolder / "a-folder.html");
    struct Case {
        const char* what;
        std::filesystem::path chosen;
        bool folderStays;
    };
    const std::vector<Case> cases = {
        {"a file in the place of the folder", recordsFolder / "blocker" / "page.html", false},
        {"a folder under the chosen name", recordsFolder / "a-folder.html", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool asked = false;
        dialog->statistics.SetSaveHooks({[&](HWND, const std::wstring&) {
                                             asked = true;
                                             return std::optional<std::filesystem::path>(c.chosen);
                                         },
                                         nullptr});
        MessageBoxAnswerer ok(IDOK);
        window->saveButton.Send(BM_CLICK);
        ASSERT_TRUE(PumpUntil([&] { return ok.Answered() == 1; })) << "an error box";
        EXPECT_TRUE(asked);
        EXPECT_EQ(ok.Text().rfind(L"报告无法保存:", 0), 0u) << NarrowText(ok.Text(), CP_UTF8);
        EXPECT_NE(ok.Text().find(c.chosen.filename().wstring()), std::wstring::npos)
            << "names the file: " << NarrowText(ok.Text(), CP_UTF8);
        EXPECT_NE(ok.Text().find(L"(error "), std::wstring::npos)
            << "the system's error: " << NarrowText(ok.Text(), CP_UTF8);
        ASSERT_TRUE(PumpUntil([&] { return window->saveButton.IsWindowEnabled(); }));
        EXPECT_EQ(std::filesystem::is_directory(c.chosen), c.folderStays);
        EXPECT_EQ(std::filesystem::exists(c.chosen), c.folderStays) << "no page";
        EXPECT_FALSE(std::filesystem::exists(c.chosen.string() + ".tmp")) << "no temporary file";
    }
}

// Escape in the window closes it as its close box does, from whichever control has the
// keyboard; an open drop-down list takes the key for itself and closes only the list.
TEST_F(StatisticsSaveTest, EscapeClosesTheWindowUnlessADropDownIsOpen) {
    struct Case {
        const char* what;
        HWND (*control)(const CStatisticsDlg&);
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"the table", [](const CStatisticsDlg& w) { return w.table.GetSafeHwnd(); }, false},
        {"the save button", [](const CStatisticsDlg& w) { return w.saveButton.GetSafeHwnd(); },
         false},
        {"the open scope list", [](const CStatisticsDlg& w) { return w.scopeBox.GetSafeHwnd(); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
        CStatisticsDlg* window = dialog->statistics.Window();
        ASSERT_NE(window, nullptr);
        HWND target = c.control(*window);
        ::SetFocus(target);
        if (c.dropped) {
            window->scopeBox.Send(CB_SHOWDROPDOWN, TRUE);
            ASSERT_NE(window->scopeBox.Send(CB_GETDROPPEDSTATE), 0);
        }
        ::PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0);
        ::PostMessageW(target, WM_KEYUP, VK_ESCAPE, 0);
        if (c.dropped) {
            ASSERT_TRUE(PumpUntil([&] { return window->scopeBox.Send(CB_GETDROPPEDSTATE) == 0; }));
            PumpUntil([] { return false; }, std::chrono::milliseconds(100));
            ASSERT_NE(dialog->statistics.Window(), nullptr) << "the window stays";
            ::SendMessageW(window->GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        ASSERT_TRUE(PumpUntil([&] { return dialog->statistics.Window() == nullptr; }))
            << "the window closed";
        EXPECT_TRUE(::IsWindow(dialog->GetSafeHwnd())) << "the main window stays";
    }
}

namespace {

// What the test saw of the standard save dialog: its file name, before it cancels it.
struct SeenDialog {
    HWND owner = nullptr;
    HWND dialog = nullptr;
    std::wstring fileName;
};
SeenDialog* seenDialog = nullptr;  // the test thread's, while the dialog may be up

// From a thread timer, which the dialog's own modal loop dispatches: finds the dialog
// owned by the statistics window, reads its file name box and cancels it.
void CALLBACK CancelSaveDialog(HWND, UINT, UINT_PTR, DWORD) {
    if (seenDialog == nullptr || seenDialog->dialog != nullptr) {
        return;
    }
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
            wchar_t name[16] = {};
            ::GetClassNameW(window, name, 16);
            if (::IsWindowVisible(window) && std::wstring(name) == L"#32770" &&
                ::GetWindow(window, GW_OWNER) == seenDialog->owner) {
                seenDialog->dialog = window;
                return FALSE;
            }
            return TRUE;
        },
        0);
    if (seenDialog->dialog == nullptr) {
        return;
    }
    // The file name box: an edit (edt1) or, in the newer dialog, an editable combo (cmb13).
    for (int id : {0x480, 0x47c}) {
        wchar_t text[MAX_PATH] = {};
        if (HWND box = ::GetDlgItem(seenDialog->dialog, id); box != nullptr) {
            ::GetWindowTextW(box, text, MAX_PATH);
            seenDialog->fileName = text;
            break;
        }
    }
    ::PostMessageW(seenDialog->dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

// Without the test's file name the standard save dialog asks, owned by the window and
// offering "<station>-<day>.html"; cancelled, nothing is saved.
TEST_F(StatisticsSaveTest, TheSaveDialogOffersTheDaysNameAndCancelSavesNothing) {
    ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
    CStatisticsDlg* window = dialog->statistics.Window();
    ASSERT_NE(window, nullptr);
    SeenDialog seen;
    seen.owner = window->GetSafeHwnd();
    seenDialog = &seen;
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20, &CancelSaveDialog);
    window->saveButton.Send(BM_CLICK);
    const bool shown = PumpUntil([&] { return seen.dialog != nullptr && !::IsWindow(seen.dialog); },
                                 std::chrono::seconds(30));
    ::KillTimer(nullptr, timer);
    seenDialog = nullptr;
    ASSERT_TRUE(shown) << "the save dialog came up and went";
    EXPECT_EQ(seen.fileName,
              WidenText(dialog->records.Station() + "-" + Today() + ".html", CP_UTF8));
    PumpUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(dialog->statistics.Saving());
    EXPECT_TRUE(window->saveButton.IsWindowEnabled());
}
