// What the window tests share: the main window created modelessly on the test thread,
// a bounded message pump, and readers of the log pane's lines and colours.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/orvalen_terminal_dlg.h"
#include "ui/settings_store.h"

// Serves this thread's messages until done() holds or timeout passes; false on timeout.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Serves this thread's messages as a dialog's modal loop does (each one offered to
// dialog's dialog manager, IsDialogMessageW, and dispatched only when it declines) until
// done() holds or timeout passes; false on timeout.
bool PumpDialogUntil(HWND dialog, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

// One line of the log pane: its text (without the break) and its first position.
struct PaneLine {
    std::wstring text;
    long start;
};

// The pane's lines, as the control stores them (one position per line break).
std::vector<PaneLine> ReadPaneLines(const DCSNotes& notes);
// The pane's text length in positions.
long PanePositions(const DCSNotes& notes);

// The colour of every character in [start, end), or nothing when they differ.
std::optional<COLORREF> RangeColour(const DCSNotes& notes, long start, long end);

// Checks one line: a "hh:mm:ss" stamp in blue, a space, message, and message with its
// line break in colour.
void ExpectLine(const DCSNotes& notes, const PaneLine& line, const std::wstring& message,
                COLORREF colour);

// Writes the screen's pixels under window into a 24-bit BMP file (an artefact for
// people to look at).
bool SaveWindowPicture(HWND window, const wchar_t* path);

constexpr COLORREF kBlue = 0x00FF0000;
constexpr COLORREF kGreen = 0x0000E100;
constexpr COLORREF kOrange = 0x000097DA;
constexpr COLORREF kRed = 0x000000FF;

// A SettingsStore in memory: the window tests keep the user's registry out of play.
class MemorySettingsStore : public SettingsStore {
  public:
    std::optional<std::wstring> Read(const std::wstring& name) override;
    bool Write(const std::wstring& name, const std::wstring& value) override;
    std::map<std::wstring, std::wstring> values;
};

// Answers the message boxes this thread shows (the close question) with answer once
// ready() holds (at once without it), from a thread timer that the box's own modal
// loop dispatches; so while ready() is false the box stays up and its loop runs.
// One at a time; on the test thread only.
class MessageBoxAnswerer {
  public:
    explicit MessageBoxAnswerer(int answer, std::function<bool()> ready = nullptr);
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    int Answered() const { return answered; }
    // The text of the last box answered.
    const std::wstring& Text() const { return text; }

  private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD);
    void Look();

    int answer;
    std::function<bool()> ready;
    UINT_PTR timer = 0;
    int answered = 0;
    HWND lastBox = nullptr;
    std::wstring text;
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    // Settings the window finds when it opens (its per-user values), before it is made.
    virtual void PrepareSettings(MemorySettingsStore&) {}
    // What the program sets on the window before it is made (the command line's).
    virtual void PrepareWindow(COrvalenTerminalDlg&) {}
    void TearDown() override;

    std::unique_ptr<COrvalenTerminalDlg> dialog;
    // The window's records folder: a fresh one under the temporary folder per test,
    // removed afterwards.
    std::filesystem::path recordsFolder;
    // The window's store of the last connection (owned by the window).
    MemorySettingsStore* settings = nullptr;
};
