// What the window tests against the simulated controllers share (they run through
// with-simulators: COM25 a controller that never answers, COM26 a working one, COM27
// one whose channels never finish): the port panel driven as the operator drives it, the
// controllers' frame logs, and a recorder of the pictures an indicator is given.
#pragma once

#include <windows.h>

#include <chrono>
#include <ios>
#include <string>
#include <vector>

#include "channels/channel_state.h"
#include "window_fixture.h"

// The frame log of one simulator (path from an environment variable), read from a
// mark on: what the controller received since then.
class SimulatorLog {
  public:
    explicit SimulatorLog(const char* environmentName);

    const std::string& Path() const { return path; }
    // Later counts start at the log's present end.
    void Mark();
    // Requests received since the mark whose description is exactly what, e.g.
    // "STATUS ch=5" or "LINK".
    int RequestsSinceMark(const std::string& what) const;
    // Requests of any kind received since the mark.
    int AllRequestsSinceMark() const;

  private:
    std::vector<std::string> LinesSinceMark() const;

    std::string path;
    std::streamoff mark = 0;
};

// Records every picture handed to one indicator (STM_SETIMAGE) and whether the
// channel's button was enabled at that moment. Lives on the window's thread.
class IndicatorRecorder {
  public:
    struct Change {
        int state;  // ChannelState, or -1 for a picture that is none of the six
        bool buttonEnabled;
    };

    IndicatorRecorder(const COrvalenTerminalDlg& dialog, int channelIndex);
    ~IndicatorRecorder();
    IndicatorRecorder(const IndicatorRecorder&) = delete;
    IndicatorRecorder& operator=(const IndicatorRecorder&) = delete;

    std::vector<int> States() const;
    const std::vector<Change>& Changes() const { return changes; }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                 UINT_PTR id, DWORD_PTR self);

    const COrvalenTerminalDlg& dialog;
    HWND indicator;
    HWND button;
    std::vector<Change> changes;
};

// The ChannelState whose picture image is, or -1.
int StateOfImage(const COrvalenTerminalDlg& dialog, HBITMAP image);

class SimWindowTest : public WindowTest {
  protected:
    void SetUp() override;

    // Presses a button as the operator's click does (BM_CLICK): its handler has run
    // when this returns.
    static void Click(const CWnd& button) { button.Send(BM_CLICK); }
    void ScanPorts() { Click(dialog->scanButton); }
    void ClickConnect() { Click(dialog->connectButton); }
    // Selects name in the port box; adds it first when the box does not hold it.
    void SelectPort(const std::wstring& name);
    // Scans, selects name and connects; the caption then reads "断开".
    void ConnectTo(const std::wstring& name);
    std::wstring ConnectCaption() const { return dialog->connectButton.GetText(); }

    int StateOf(int channelIndex) const;
    bool AllChannelsShow(ChannelState state) const;
    bool WaitForJobsToEnd(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // The pane's lines from index first on.
    std::vector<PaneLine> LinesFrom(std::size_t first) const;
    std::size_t PaneLineCount() const {
        return static_cast<std::size_t>(dialog->notes.LineCount());
    }

    SimulatorLog com25{"ORVALEN_SIM_COM25_LOG"};
    SimulatorLog com26{"ORVALEN_SIM_COM26_LOG"};
    SimulatorLog com27{"ORVALEN_SIM_COM27_LOG"};
};

// Index of the first line whose message (after stamp and space) is message, or -1.
int FindMessage(const std::vector<PaneLine>& lines, const std::wstring& message);
// Lines whose message (after stamp and space) begins with text.
int CountLinesBeginning(const std::vector<PaneLine>& lines, const std::wstring& text);
// Lines whose message is message and whose message colour is colour.
int CountMessages(const DCSNotes& notes, const std::vector<PaneLine>& lines,
                  const std::wstring& message, COLORREF colour);
