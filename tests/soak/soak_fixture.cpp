/*
 * Sets up and takes down what a soak test runs in: the controller's directory is checked first,
 * then the window is opened and a tally attached to it. The tally refers to the dialog, so it is
 * created after the window and destroyed before it, in TearDown and OpenWindow alike. The waits
 * poll a condition while they run the message loop on the test's own thread, because the window
 * can only make progress when that thread serves it.
 */
#include "soak_fixture.h"

#include <algorithm>
#include <cstdlib>

#include "handle_origins.h"
#include "process_figures.h"
#include "ui/text_conversion.h"

// The whole text must be a number above zero: "500" gives 500, while "500x", "0", "-3" and an
// empty value give the fallback.
long SoakSetting(const char* name, long fallback) {
    if (const char* value = std::getenv(name); value != nullptr) {
        char* end = nullptr;
        const long number = std::strtol(value, &end, 10);
        if (end != value && *end == '\0' && number > 0) {
            return number;
        }
    }
    return fallback;
}

bool PumpStepsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // zero timeout. With an empty queue the wait below lasts at most 10 ms before the next look.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG message{};
        // Serves the workers' sent messages as well, then at most one posted one.
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    return true;
}

std::string Utf8(const std::wstring& text) {
    return NarrowText(text, CP_UTF8);
}

void SoakTest::SetUp() {
    ASSERT_FALSE(controller.Dir().empty())
        << "run this test through tests/soak/with-controller (it serves the controller)";
    {
        // GoogleTest starts a thread of its own at the first SCOPED_TRACE and keeps it:
        // start it now, before any test counts the process's threads.
        SCOPED_TRACE("set-up");
    }
    RecordHandleOrigins();
    WindowTest::SetUp();
    tally = std::make_unique<WindowJobTally>(*dialog);
}

void SoakTest::TearDown() {
    tally.reset();
    WindowTest::TearDown();
}

void SoakTest::OpenWindow() {
    tally.reset();
    dialog.reset();
    // The base class's SetUp is called directly, so the directory check and RecordHandleOrigins
    // are not repeated for a second window.
    WindowTest::SetUp();
    tally = std::make_unique<WindowJobTally>(*dialog);
}

void SoakTest::ConnectToController() {
    const CComboBox& box = dialog->portCombo;
    // Starting at -1 searches the whole list; the port is added only when it is not there, so
    // repeated calls add no duplicates.
    LRESULT index =
        box.Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(kPort));
    if (index == CB_ERR) {
        index = box.AddString(kPort);
    }
    box.SetCurSel(static_cast<int>(index));
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开") << "connecting to COM24";
    ASSERT_TRUE(dialog->serialPort.isOpen());
}

bool SoakTest::Idle() const {
    if (dialog->Workers().Running() != 0) {
        return false;
    }
    return std::all_of(dialog->channelButtons.begin(), dialog->channelButtons.end(),
                       [](const CMFCButton& button) { return button.IsWindowEnabled(); });
}

bool SoakTest::WaitUntilIdle(std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return Idle(); }, timeout);
}

int SoakTest::StateOf(int channelIndex) const {
    // The state is the position of the shown bitmap's handle among the dialog's state images; -1
    // means the indicator shows none of them.
    const HBITMAP shown =
        dialog->channelIndicators[static_cast<std::size_t>(channelIndex)].GetBitmap();
    const auto& images = dialog->channelStateImages;
    const auto found = std::find(images.begin(), images.end(), shown);
    return found == images.end() ? -1 : static_cast<int>(found - images.begin());
}

bool SoakTest::WaitForThreads(int threads) const {
    return PumpUntil([&] { return CountThreadsOfThisProcess() <= threads; },
                     std::chrono::seconds(15));
}
