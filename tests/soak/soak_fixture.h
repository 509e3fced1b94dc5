// What the soak tests share: the window with a WindowJobTally, the controller behind COM24
// (SoakController), operator actions, bounded waits, and the sizes of a run, which
// environment variables raise for the long form (scripts/soak long).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "soak_controller.h"
#include "window_fixture.h"
#include "window_job_tally.h"

// A positive number from the environment, or fallback.
long SoakSetting(const char* name, long fallback);

// Like PumpUntil, but looks at done() after every message, so that it can stop in the
// middle of a run (PumpUntil serves everything queued before it looks).
bool PumpStepsUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// UTF-8 for printing (the C runtime's %ls drops what its code page lacks).
std::string Utf8(const std::wstring& text);

class SoakTest : public WindowTest {
  protected:
    void SetUp() override;
    // The soak counts each job's own lines: the socket-health alert, tested with the
    // statistics, is off here.
    void PrepareSettings(MemorySettingsStore& store) override { store.values[L"FailAlert"] = L"0"; }
    void TearDown() override;

    // Presses a button as the operator's click does: its handler has run on return.
    static void Click(const CWnd& button) { button.Send(BM_CLICK); }
    void ClickConnect() { Click(dialog->connectButton); }
    std::wstring ConnectCaption() const { return dialog->connectButton.GetText(); }
    // Selects COM24 and connects; the caption then reads "断开".
    void ConnectToController();

    // Every worker has left and every channel button is enabled again.
    bool Idle() const;
    // Serves the window until Idle(); false after timeout (a hang).
    bool WaitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(120));
    int StateOf(int channelIndex) const;
    // Serves the window until the process has no more than threads threads (a worker
    // leaves the gate just before its thread ends); false after a while.
    bool WaitForThreads(int threads) const;

    // A new window (the old one closed first, if still open) with a new tally.
    void OpenWindow();

    SoakController controller;
    std::unique_ptr<WindowJobTally> tally;
};

constexpr const wchar_t* kPort = L"COM24";
