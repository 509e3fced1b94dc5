// The dialog manager's keys in the statistics window under Wine, while the main window's
// loop serves it: Tab and Shift+Tab move the focus between its controls, Enter presses
// the focused "Save report...", Escape closes it; the main window keeps its own tab order
// and F9. The window is also served by a real modal loop of another dialog (the About
// box), whose own keys still reach it. The fixture's main window is modeless itself, so
// in the tests served by PumpDialogUntil its own keys take the same way as the
// statistics window's; the About box's loop is the way of a modal window's keys.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/about_dlg.h"
#include "ui/resource.h"
#include "window_fixture.h"

namespace {

class StatisticsKeysTest : public WindowTest {
  protected:
    // The statistics window open over the day's figures.
    CStatisticsDlg* OpenStatistics() {
        if (!PumpUntil([&] { return !dialog->statistics.Reading(); })) {
            return nullptr;
        }
        ::SendMessageW(dialog->GetSafeHwnd(), WM_SYSCOMMAND, IDM_STATISTICS, 0);
        return dialog->statistics.Window();
    }

    // Presses key (with Shift held when shift) on the control with the focus, as the
    // keyboard does, and serves the messages as the main window's loop does until done()
    // or timeout.
    bool Press(WPARAM key, bool shift, const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        HoldShift(shift);
        PostKey(key);
        const bool reached = PumpDialogUntil(dialog->GetSafeHwnd(), done, timeout);
        HoldShift(false);
        return reached;
    }

  public:
    static void HoldShift(bool down) {
        BYTE keys[256] = {};
        ::GetKeyboardState(keys);
        keys[VK_SHIFT] = down ? 0x80 : 0;
        keys[VK_LSHIFT] = down ? 0x80 : 0;
        ::SetKeyboardState(keys);
    }

    static void PostKey(WPARAM key) {
        const HWND target = ::GetFocus();
        ::PostMessageW(target, WM_KEYDOWN, key, 0);
        ::PostMessageW(target, WM_KEYUP, key, 0);
    }
};

// The control with the focus, by its ID within its dialog, for the messages.
std::wstring FocusName() {
    const HWND focus = ::GetFocus();
    if (focus == nullptr) {
        return L"nothing";
    }
    wchar_t caption[64] = {};
    ::GetWindowTextW(::GetAncestor(focus, GA_ROOT), caption, 64);
    return L"control " + std::to_wstring(::GetDlgCtrlID(focus)) + L" of \"" + caption + L"\"";
}

}  // namespace

// Tab and Shift+Tab in the statistics window move the focus along its tab stops in the
// template's order (scope, "Save report...", the table, the failures, Close), round
// from the last to the first.
TEST_F(StatisticsKeysTest, TabAndShiftTabMoveAlongTheStatisticsWindowsControls) {
    CStatisticsDlg* window = OpenStatistics();
    ASSERT_NE(window, nullptr);
    struct Case {
        int from;
        bool shift;
        int to;
    };
    const std::vector<Case> cases = {
        {IDC_STATS_SCOPE, false, IDC_STATS_SAVE},
        {IDC_STATS_SAVE, false, IDC_STATS_TABLE},
        {IDC_STATS_TABLE, false, IDC_STATS_FAILURES},
        {IDC_STATS_SAVE, true, IDC_STATS_SCOPE},
        {IDC_STATS_SCOPE, true, IDCANCEL},
        {IDCANCEL, false, IDC_STATS_SCOPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.shift ? " Shift+Tab" : " Tab"));
        const HWND from = ::GetDlgItem(window->GetSafeHwnd(), c.from);
        const HWND to = ::GetDlgItem(window->GetSafeHwnd(), c.to);
        ::SetFocus(from);
        ASSERT_EQ(::GetFocus(), from);
        EXPECT_TRUE(Press(VK_TAB, c.shift, [&] { return ::GetFocus() == to; }))
            << "focus on " << ::testing::PrintToString(FocusName()) << ", not on " << c.to;
        EXPECT_EQ(window->ShownScope(), CStatisticsDlg::kToday) << "the key changed the scope";
    }
    EXPECT_EQ(dialog->statistics.Window(), window) << "the window stays open";
}

// Enter on the focused "Save report..." presses it, as a click does; Escape, from the
// scope box, closes the window; F9 in the main window opens it again.
TEST_F(StatisticsKeysTest, EnterPressesTheFocusedButtonEscapeClosesF9Reopens) {
    CStatisticsDlg* window = OpenStatistics();
    ASSERT_NE(window, nullptr);
    HWND askedOwner = nullptr;
    dialog->statistics.SetSaveHooks({[&](HWND owner, const std::wstring&) {
                                         askedOwner = owner;
                                         return std::optional<std::filesystem::path>();
                                     },
                                     nullptr});
    // Tab makes the button the default one, as the dialog manager does when it moves the
    // focus onto a push button.
    ::SetFocus(window->scopeBox.GetSafeHwnd());
    ASSERT_TRUE(
        Press(VK_TAB, false, [&] { return ::GetFocus() == window->saveButton.GetSafeHwnd(); }));
    EXPECT_TRUE(Press(VK_RETURN, false, [&] { return askedOwner != nullptr; }))
        << "Enter on the button asks for a file";
    EXPECT_EQ(askedOwner, window->GetSafeHwnd());

    ::SetFocus(window->scopeBox.GetSafeHwnd());
    EXPECT_TRUE(Press(VK_ESCAPE, false, [&] { return dialog->statistics.Window() == nullptr; }))
        << "Escape closes the window";
    ASSERT_TRUE(::IsWindow(dialog->GetSafeHwnd())) << "the main window stays";

    ::SetFocus(dialog->startAllButton.GetSafeHwnd());
    EXPECT_TRUE(Press(VK_F9, false, [&] { return dialog->statistics.Window() != nullptr; }))
        << "F9 in the main window opens it again";
}

// With the statistics window open, the main window's keys stay its own: Tab and Shift+Tab
// follow its template (Scan ports, the port list, the speed list), Enter and Escape close
// nothing.
TEST_F(StatisticsKeysTest, TheMainWindowKeepsItsTabOrderBesideTheStatisticsWindow) {
    CStatisticsDlg* window = OpenStatistics();
    ASSERT_NE(window, nullptr);
    struct Case {
        HWND from;
        bool shift;
        HWND to;
    };
    const std::vector<Case> cases = {
        {dialog->scanButton.GetSafeHwnd(), false, dialog->portCombo.GetSafeHwnd()},
        {dialog->portCombo.GetSafeHwnd(), false, dialog->baudCombo.GetSafeHwnd()},
        {dialog->baudCombo.GetSafeHwnd(), true, dialog->portCombo.GetSafeHwnd()},
        {dialog->portCombo.GetSafeHwnd(), true, dialog->scanButton.GetSafeHwnd()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(::GetDlgCtrlID(c.from)) + (c.shift ? " Shift+Tab" : " Tab"));
        ::SetFocus(c.from);
        ASSERT_EQ(::GetFocus(), c.from);
        EXPECT_TRUE(Press(VK_TAB, c.shift, [&] { return ::GetFocus() == c.to; }))
            << "focus on " << ::testing::PrintToString(FocusName());
    }
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        ::SetFocus(dialog->scanButton.GetSafeHwnd());
        // Serves the key and what it may have posted, then looks.
        Press(
            key, false, [] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(::IsWindow(dialog->GetSafeHwnd()));
        EXPECT_EQ(dialog->statistics.Window(), window) << "the statistics window stays";
    }
}

namespace {

// The About box run modally (the dialog manager's own loop), with steps run from a timer
// of its own while that loop runs: each tick runs the current step (given the box) until
// it returns true, then the next ones. A step that does not end within a bound ends the
// box with kStalled and records which one.
class DrivenAboutBox : public CAboutDlg {
  public:
    using Step = std::function<bool(HWND box)>;
    static constexpr INT_PTR kStalled = 99;

    DrivenAboutBox(HWND owner, std::vector<Step> steps)
        : CAboutDlg(owner), steps(std::move(steps)) {}

    std::size_t StalledAt() const { return stalledAt; }

  protected:
    BOOL OnInitDialog() override {
        CAboutDlg::OnInitDialog();
        ::SetTimer(hwnd, kTimer, 10, nullptr);
        stepStarted = std::chrono::steady_clock::now();
        return TRUE;
    }

    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_TIMER || wParam != kTimer) {
            return CAboutDlg::WindowProc(message, wParam, lParam);
        }
        while (next < steps.size() && steps[next](hwnd)) {
            ++next;
            stepStarted = std::chrono::steady_clock::now();
        }
        if (next < steps.size() &&
            std::chrono::steady_clock::now() - stepStarted > std::chrono::seconds(10)) {
            ::KillTimer(hwnd, kTimer);
            stalledAt = next;
            EndDialog(kStalled);
        }
        return TRUE;
    }

  private:
    static constexpr UINT_PTR kTimer = 1;
    std::vector<Step> steps;
    std::size_t next = 0;
    std::size_t stalledAt = 0;
    std::chrono::steady_clock::time_point stepStarted;
};

}  // namespace

// While a modal dialog's own loop runs (the About box over the main window), Tab,
// Shift+Tab and Escape still work in the statistics window, and Escape closes only it;
// the box's own Escape still reaches the box and ends it.
TEST_F(StatisticsKeysTest, AModalLoopServesTheStatisticsWindowsKeysAndKeepsItsOwn) {
    CStatisticsDlg* window = OpenStatistics();
    ASSERT_NE(window, nullptr);
    const HWND scope = window->scopeBox.GetSafeHwnd();
    const HWND save = window->saveButton.GetSafeHwnd();
    const auto press = [](WPARAM key, bool shift) {
        return [key, shift](HWND) {
            StatisticsKeysTest::HoldShift(shift);
            StatisticsKeysTest::PostKey(key);
            return true;
        };
    };
    const auto focusOn = [](HWND control) {
        return [control](HWND) { return ::GetFocus() == control; };
    };
    bool boxOpenAfterStatistics = false;
    DrivenAboutBox about(dialog->GetSafeHwnd(),
                         {
                             // The loop shows the box once its queue is first empty.
                             [](HWND box) { return ::IsWindowVisible(box) != FALSE; },
                             [&](HWND) {
                                 ::SetFocus(scope);
                                 return ::GetFocus() == scope;
                             },
                             press(VK_TAB, false),
                             focusOn(save),
                             press(VK_TAB, true),
                             focusOn(scope),
                             press(VK_ESCAPE, false),
                             [&](HWND box) {
                                 StatisticsKeysTest::HoldShift(false);
                                 boxOpenAfterStatistics = ::IsWindow(box) != FALSE;
                                 return dialog->statistics.Window() == nullptr;
                             },
                             [](HWND box) {
                                 // The box's own button: Escape there is the box's key.
                                 ::SetFocus(::GetDlgItem(box, IDOK));
                                 StatisticsKeysTest::PostKey(VK_ESCAPE);
                                 return true;
                             },
                         });
    const INT_PTR result = about.DoModal();
    StatisticsKeysTest::HoldShift(false);
    EXPECT_EQ(result, IDCANCEL) << "the box ended by its own Escape (steps stalled at "
                                << about.StalledAt() << ", focus on "
                                << ::testing::PrintToString(FocusName()) << ")";
    EXPECT_TRUE(boxOpenAfterStatistics) << "the statistics window's Escape left the box alone";
    EXPECT_EQ(dialog->statistics.Window(), nullptr) << "the statistics window closed";
    EXPECT_TRUE(::IsWindow(dialog->GetSafeHwnd())) << "the main window stays";
}
