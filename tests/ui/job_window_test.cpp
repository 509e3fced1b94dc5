// The production job in the console under Wine: the job window filled by a barcode
// scanner's keystrokes (a field's text, then Enter), its refusals, the job at start (the
// command line's or the remembered one), the title bar, the job button's place, F8 and
// RequireJob.
#include <windows.h>

#include <string>
#include <vector>

#include "channels/channel_table.h"
#include "ui/job_dlg.h"
#include "ui/resource.h"
#include "window_fixture.h"

namespace {

ProductionJob Job(std::string lot, std::string product, std::string operatorName,
                  std::optional<std::uint64_t> quantity = std::nullopt) {
    return ProductionJob{std::move(lot), std::move(product), std::move(operatorName), quantity};
}

void ExpectJob(const ProductionJob& job, const ProductionJob& expected) {
    EXPECT_EQ(job.lot, expected.lot);
    EXPECT_EQ(job.product, expected.product);
    EXPECT_EQ(job.operatorName, expected.operatorName);
    EXPECT_EQ(job.quantity, expected.quantity);
}

// Types text into the control with the focus as a scanner's keyboard does, then Enter,
// and serves the window's keys until the focus has left that control, the window has
// gone or shows a problem (or the timeout).
bool Scan(const CJobDlg& job, const std::wstring& text) {
    const HWND window = job.GetSafeHwnd();
    const HWND field = ::GetFocus();
    for (wchar_t c : text) {
        ::PostMessageW(field, WM_CHAR, c, 0);
    }
    ::PostMessageW(field, WM_KEYDOWN, VK_RETURN, 0);
    ::PostMessageW(field, WM_KEYUP, VK_RETURN, 0);
    return PumpDialogUntil(
        window,
        [&] { return !::IsWindow(window) || ::GetFocus() != field || !job.Problem().empty(); },
        std::chrono::seconds(5));
}

HWND Field(const CJobDlg& window, std::size_t field) {
    return window.fields[field].GetSafeHwnd();
}

}  // namespace

// Each scan fills its field and moves on; the last Enter confirms. A field's old text is
// replaced by the scan, and kept by a bare Enter; a refused quantity keeps the window
// open with the focus on it.
TEST(JobWindow, ScannerFillsTheFieldsOneEnterAtATime) {
    const struct {
        const char* name;
        ProductionJob initial;
        std::vector<std::wstring> scans;
        bool confirmed;
        ProductionJob job;       // when confirmed
        const wchar_t* problem;  // when not
    } cases[] = {
        {"four fields",
         ProductionJob{},
         {L"L123", L"STM32-A", L"王伟", L"5000"},
         true,
         Job("L123", "STM32-A", "王伟", 5000),
         L""},
        {"scans replace the old texts",
         Job("OLD", "OLDP", "OLDO", 7),
         {L"L9", L"P9", L"O9", L"12"},
         true,
         Job("L9", "P9", "O9", 12),
         L""},
        {"bare Enters keep them",
         Job("OLD", "OLDP", "OLDO", 7),
         {L"", L"", L"O9", L""},
         true,
         Job("OLD", "OLDP", "O9", 7),
         L""},
        {"no quantity", ProductionJob{}, {L"L1", L"", L"O", L""}, true, Job("L1", "", "O"), L""},
        {"quantity with a separator",
         ProductionJob{},
         {L"L1", L"P", L"O", L"5,000"},
         false,
         ProductionJob{},
         L"数量: 不是大于 0 的整数"},
        {"quantity zero",
         ProductionJob{},
         {L"L1", L"P", L"O", L"0"},
         false,
         ProductionJob{},
         L"数量: 不是大于 0 的整数"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJobDlg window(nullptr, c.initial);
        ASSERT_TRUE(window.Create());
        const HWND hwnd = window.GetSafeHwnd();
        ASSERT_EQ(::GetFocus(), Field(window, 0));
        for (std::size_t i = 0; i < c.scans.size(); ++i) {
            EXPECT_EQ(::GetFocus(), Field(window, i)) << "field " << i;
            Scan(window, c.scans[i]);
        }
        if (c.confirmed) {
            EXPECT_FALSE(::IsWindow(hwnd)) << "the last Enter confirms";
            ExpectJob(window.Job(), c.job);
        } else {
            ASSERT_TRUE(::IsWindow(hwnd));
            EXPECT_EQ(window.Problem(), c.problem);
            EXPECT_EQ(::GetFocus(), Field(window, 3));
            ExpectJob(window.Job(), c.initial);
        }
    }
}

// Texts a job field may not hold (put there as a paste would, since Enter cannot be
// typed into a field) are refused with the field's name and the reason, whichever field;
// 64 characters are still taken. Escape then leaves the job as it was.
TEST(JobWindow, BadTextsAreRefusedAndEscapeCancels) {
    const std::wstring chars64(64, L'x');
    const struct {
        std::size_t field;
        std::wstring text;
        const wchar_t* problem;  // "" when taken
    } cases[] = {
        {0, L"L1\nL2", L"批号/工单: 含有控制字符"},
        {1, L"P\r", L"产品: 含有控制字符"},
        {2, chars64 + L"y", L"操作员: 超过 64 个字符"},
        {2, std::wstring(65, L'王'), L"操作员: 超过 64 个字符"},
        {0, L"L1\tx", L"批号/工单: 含有控制字符"},
        {1, chars64, L""},
    };
    const ProductionJob initial = Job("L0", "P0", "O0", 10);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        CJobDlg window(nullptr, initial);
        ASSERT_TRUE(window.Create());
        const HWND hwnd = window.GetSafeHwnd();
        ::SetWindowTextW(Field(window, c.field), c.text.c_str());
        ::SendMessageW(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Field(window, 3)), TRUE);
        Scan(window, L"");  // Enter on the last field
        if (*c.problem == L'\0') {
            EXPECT_FALSE(::IsWindow(hwnd));
            EXPECT_EQ(window.Job().product, std::string(64, 'x'));
            continue;
        }
        ASSERT_TRUE(::IsWindow(hwnd)) << "the window stays open";
        EXPECT_EQ(window.Problem(), c.problem);
        EXPECT_EQ(::GetFocus(), Field(window, c.field)) << "the focus goes to the bad field";
        ExpectJob(window.Job(), initial);

        ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(PumpDialogUntil(hwnd, [&] { return !::IsWindow(hwnd); }))
            << "Escape closes the window";
        ExpectJob(window.Job(), initial);
    }
}

namespace {

// The job window opened by the main window (modal), driven from a thread timer that its
// loop serves: the fields set, then OK pressed as a click does (focus on it first).
struct JobWindowDriver {
    std::wstring lot;
    std::wstring operatorName;
    bool seen = false;
    int ticks = 0;
};
JobWindowDriver* driver = nullptr;

void CALLBACK DriveJobWindow(HWND, UINT, UINT_PTR id, DWORD) {
    HWND window = ::FindWindowW(L"#32770", L"作业");
    if (window != nullptr && ::IsWindowVisible(window)) {
        driver->seen = true;
        ::KillTimer(nullptr, id);
        ::SetDlgItemTextW(window, IDC_JOB_LOT, driver->lot.c_str());
        ::SetDlgItemTextW(window, IDC_JOB_OPERATOR, driver->operatorName.c_str());
        ::SetFocus(::GetDlgItem(window, IDOK));
        ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    } else if (++driver->ticks > 300) {
        ::KillTimer(nullptr, id);
    }
}

std::wstring Title(HWND window) {
    wchar_t text[256] = {};
    ::GetWindowTextW(window, text, 256);
    return text;
}

RECT WindowRect(HWND window) {
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return rect;
}

class JobConsoleTest : public WindowTest {
  protected:
    // The last pane line's text (after its time stamp).
    std::wstring LastLine() const {
        const auto lines = ReadPaneLines(dialog->notes);
        return lines.empty() || lines.back().text.size() < 9 ? L"" : lines.back().text.substr(9);
    }
};

}  // namespace

// F8 opens the job window; its OK sets the job: the title shows it, the pane says so and
// the per-user values keep it. Clearing the job gives the title back as it was.
TEST_F(JobConsoleTest, F8OpensTheJobWindowAndTheJobGoesToTitlePaneAndSettings) {
    const HWND window = dialog->GetSafeHwnd();
    EXPECT_EQ(Title(window), L"Orvalen Terminal") << "no job: the title as before";
    JobWindowDriver drive{L"L123", L"王伟"};
    driver = &drive;
    ::SetTimer(nullptr, 0, 20, &DriveJobWindow);
    ::SetFocus(dialog->scanButton.GetSafeHwnd());
    ::PostMessageW(::GetFocus(), WM_KEYDOWN, VK_F8, 0);
    EXPECT_TRUE(PumpDialogUntil(window, [&] { return !dialog->Job().lot.empty(); }));
    driver = nullptr;
    EXPECT_TRUE(drive.seen) << "F8 did not open the job window";
    ExpectJob(dialog->Job(), Job("L123", "", "王伟"));
    EXPECT_EQ(Title(window), L"Orvalen Terminal - 批号 L123 · 操作员 王伟");
    EXPECT_EQ(LastLine(), L"作业已更改: 批号 L123 · 操作员 王伟");
    EXPECT_EQ(settings->values[L"Lot"], L"L123");
    EXPECT_EQ(settings->values[L"Operator"], L"王伟");
    EXPECT_EQ(settings->values[L"Quantity"], L"");

    const std::size_t lines = ReadPaneLines(dialog->notes).size();
    dialog->SetJob(dialog->Job());
    EXPECT_EQ(ReadPaneLines(dialog->notes).size(), lines) << "the same job is no change";
    dialog->SetJob(Job("L124", "P", "王伟", 5000));
    EXPECT_EQ(Title(window), L"Orvalen Terminal - 批号 L124 · 产品 P · 操作员 王伟");
    EXPECT_EQ(LastLine(), L"作业已更改: 批号 L124 · 产品 P · 操作员 王伟 · 数量 5,000");
    EXPECT_EQ(settings->values[L"Quantity"], L"5000");
    dialog->SetJob(ProductionJob{});
    EXPECT_EQ(Title(window), L"Orvalen Terminal");
    EXPECT_EQ(LastLine(), L"作业已清除");
    EXPECT_EQ(settings->values[L"Lot"], L"");
}

// The job button lies on the banner's free part and overlaps no other control, so no
// control of the layout had to move; a click opens the job window as F8 does.
TEST_F(JobConsoleTest, JobButtonSitsOnTheBannerAloneAndOpensTheJobWindow) {
    const HWND window = dialog->GetSafeHwnd();
    const HWND button = dialog->jobButton.GetSafeHwnd();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(dialog->jobButton.GetText(), L"作业...");
    EXPECT_TRUE(::IsWindowVisible(button));
    const RECT rect = WindowRect(button);
    RECT client{};
    ::GetClientRect(window, &client);
    ::MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    RECT inside{};
    EXPECT_TRUE(::IntersectRect(&inside, &rect, &client) && ::EqualRect(&inside, &rect))
        << "the button lies inside the window";
    const RECT banner = WindowRect(::GetDlgItem(window, IDC_BANNER));
    EXPECT_TRUE(::IntersectRect(&inside, &rect, &banner) && ::EqualRect(&inside, &rect))
        << "the button lies on the banner";
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        const int id = ::GetDlgCtrlID(child);
        if (child == button || id == IDC_BANNER) {
            continue;
        }
        const RECT other = WindowRect(child);
        EXPECT_FALSE(::IntersectRect(&inside, &rect, &other)) << "overlaps control " << id;
    }
    JobWindowDriver drive{L"L7", L"OP"};
    driver = &drive;
    ::SetTimer(nullptr, 0, 20, &DriveJobWindow);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_JOB, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    EXPECT_TRUE(PumpDialogUntil(window, [&] { return dialog->Job().lot == "L7"; }));
    driver = nullptr;
    EXPECT_TRUE(drive.seen);
}

namespace {

// The window opened with a remembered job, and a command line's job or refusals.
class JobAtStartTest : public JobConsoleTest {
  protected:
    void PrepareSettings(MemorySettingsStore& store) override {
        store.values[L"Lot"] = L"L-OLD";
        store.values[L"Product"] = L"P\nX";  // not a job text: left out
        store.values[L"Operator"] = L"O-OLD";
        store.values[L"Quantity"] = L"12";
    }
    void PrepareWindow(COrvalenTerminalDlg& window) override {
        window.SetStartJob(given, refusals);
    }
    std::optional<ProductionJob> given;
    std::vector<std::pair<std::string, std::string>> refusals;
};

class RememberedJobTest : public JobAtStartTest {};

class CommandLineJobTest : public JobAtStartTest {
  protected:
    CommandLineJobTest() { given = Job("L-NEW", "", "O-NEW"); }
};

class RefusedCommandLineJobTest : public JobAtStartTest {
  protected:
    RefusedCommandLineJobTest() { refusals = {{"--lot", "longer than 64 characters"}}; }
};

}  // namespace

TEST_F(RememberedJobTest, TheRememberedJobIsInUseAtStart) {
    ExpectJob(dialog->Job(), Job("L-OLD", "", "O-OLD", 12));
    EXPECT_EQ(Title(dialog->GetSafeHwnd()), L"Orvalen Terminal - 批号 L-OLD · 操作员 O-OLD");
    EXPECT_EQ(LastLine(), L"当前作业: 批号 L-OLD · 操作员 O-OLD · 数量 12");
}

TEST_F(CommandLineJobTest, TheCommandLinesJobReplacesTheRememberedOne) {
    ExpectJob(dialog->Job(), Job("L-NEW", "", "O-NEW"));
    EXPECT_EQ(Title(dialog->GetSafeHwnd()), L"Orvalen Terminal - 批号 L-NEW · 操作员 O-NEW");
    EXPECT_EQ(settings->values[L"Lot"], L"L-NEW");
    EXPECT_EQ(settings->values[L"Quantity"], L"");
}

TEST_F(RefusedCommandLineJobTest, ARefusedJobOptionIsARedLineAndTheRememberedJobStays) {
    ExpectJob(dialog->Job(), Job("L-OLD", "", "O-OLD", 12));
    const auto lines = ReadPaneLines(dialog->notes);
    ASSERT_EQ(lines.size(), 3u);
    ExpectLine(dialog->notes, lines[1], L"命令行 --lot 无效 (超过 64 个字符): 作业未更改", kRed);
}

namespace {

class RequireJobTest : public JobConsoleTest {
  protected:
    void PrepareSettings(MemorySettingsStore& store) override {
        store.values[L"RequireJob"] = L"1";
    }
};

}  // namespace

// Under RequireJob start-all and the channel buttons start nothing until the job has a
// lot and an operator; then they start as before (here: not connected).
TEST_F(RequireJobTest, StartAllAndChannelButtonsRefuseUntilLotAndOperatorAreSet) {
    const struct {
        ProductionJob job;
        bool refused;
    } cases[] = {
        {ProductionJob{}, true},
        {Job("L1", "P", ""), true},
        {Job("", "P", "O", 100), true},
        {Job("L1", "", "O"), false},
    };
    const HWND window = dialog->GetSafeHwnd();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job.lot + "/" + c.job.operatorName);
        dialog->SetJob(c.job);
        for (const int button : {kStartAllButtonId, kChannelControls[4].buttonId}) {
            const std::size_t before = ReadPaneLines(dialog->notes).size();
            ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
            PumpUntil([&] { return ReadPaneLines(dialog->notes).size() > before; });
            const auto lines = ReadPaneLines(dialog->notes);
            ASSERT_GT(lines.size(), before);
            if (c.refused) {
                ExpectLine(dialog->notes, lines[before],
                           L"请先设置作业 (批号和操作员): 未启动任何通道", kOrange);
                EXPECT_EQ(lines.size(), before + 1);
            } else {
                EXPECT_EQ(lines[before].text.substr(9), L"串口没有链接....");
            }
            PumpUntil([&] { return dialog->Workers().Running() == 0; });
        }
    }
}
