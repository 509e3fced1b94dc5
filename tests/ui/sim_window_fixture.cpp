/*
 * Drives the main window against simulated controllers and reads back what each side saw. The
 * simulators' side comes from their log files, reread in full at each question and counted from a
 * byte offset set by Mark, so a test marks first, acts, then counts. The window's side comes from
 * the controls themselves: the bitmap an indicator holds is turned back into a channel state, and
 * the pane's lines are matched by the text after their time stamp. A recorder subclasses one
 * indicator to keep the pictures it was given in between, which a look at the end would miss.
 */
#include "sim_window_fixture.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "channels/channel_table.h"

namespace {

// Binary mode keeps string positions equal to byte offsets in the file, which the mark relies on.
// A file that cannot be opened reads as empty.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// An unset variable leaves the path empty, which SetUp turns into a failure.
SimulatorLog::SimulatorLog(const char* environmentName) {
    if (const char* value = std::getenv(environmentName); value != nullptr) {
        path = value;
    }
}

void SimulatorLog::Mark() {
    // Only whole lines count: the simulator may be writing one right now.
    const std::string text = ReadWholeFile(path);
    const std::size_t lastBreak = text.rfind('\n');
    // With "ab\ncd" the mark is 3, so the unfinished "cd" counts as new once its line break
    // arrives.
    mark = lastBreak == std::string::npos ? 0 : static_cast<std::streamoff>(lastBreak + 1);
}

std::vector<std::string> SimulatorLog::LinesSinceMark() const {
    const std::string text = ReadWholeFile(path);
    std::vector<std::string> lines;
    std::size_t from = static_cast<std::size_t>(mark);
    // A last line without its break is left out and is picked up whole by a later call. A mark
    // beyond the end of the text gives no lines.
    for (std::size_t end = text.find('\n', from); end != std::string::npos;
         end = text.find('\n', from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// A log line reads "<ms> RX <hex bytes> | <description> req=<n>".
int SimulatorLog::RequestsSinceMark(const std::string& what) const {
    // Both ends of the description are pinned, so "STATUS ch=1" does not count a line with "STATUS
    // ch=12 req=7".
    const std::string tail = "| " + what + " req=";
    int count = 0;
    for (const std::string& line : LinesSinceMark()) {
        count += line.find(" RX ") != std::string::npos && line.find(tail) != std::string::npos;
    }
    return count;
}

int SimulatorLog::AllRequestsSinceMark() const {
    int count = 0;
    for (const std::string& line : LinesSinceMark()) {
        count += line.find(" RX ") != std::string::npos;
    }
    return count;
}

// The subclass holds a bare pointer to this object, so the recorder must stay at its address until
// the destructor removes it; this is why copying is deleted.
IndicatorRecorder::IndicatorRecorder(const COrvalenTerminalDlg& dialog, int channelIndex)
    : dialog(dialog),
      indicator(dialog.channelIndicators[static_cast<std::size_t>(channelIndex)].GetSafeHwnd()),
      button(dialog.channelButtons[static_cast<std::size_t>(channelIndex)].GetSafeHwnd()) {
    ::SetWindowSubclass(indicator, &IndicatorRecorder::Proc, 1, reinterpret_cast<DWORD_PTR>(this));
}

IndicatorRecorder::~IndicatorRecorder() {
    ::RemoveWindowSubclass(indicator, &IndicatorRecorder::Proc, 1);
}

std::vector<int> IndicatorRecorder::States() const {
    std::vector<int> states;
    for (const Change& change : changes) {
        states.push_back(change.state);
    }
    return states;
}

LRESULT CALLBACK IndicatorRecorder::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR /*id*/, DWORD_PTR self) {
    if (message == STM_SETIMAGE && wParam == IMAGE_BITMAP) {
        auto* recorder = reinterpret_cast<IndicatorRecorder*>(self);
        // Noted before the message is passed on, so the button's state is the one at the moment
        // the picture arrives.
        recorder->changes.push_back(
            {StateOfImage(recorder->dialog, reinterpret_cast<HBITMAP>(lParam)),
             ::IsWindowEnabled(recorder->button) != FALSE});
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}

// The position of the picture in the dialog's image array is the state's number.
int StateOfImage(const COrvalenTerminalDlg& dialog, HBITMAP image) {
    const auto& images = dialog.channelStateImages;
    const auto found = std::find(images.begin(), images.end(), image);
    return found == images.end() ? -1 : static_cast<int>(found - images.begin());
}

void SimWindowTest::SetUp() {
    // A fatal failure here returns before the window is set up, and GoogleTest then skips the
    // test's body.
    ASSERT_FALSE(com25.Path().empty() || com26.Path().empty() || com27.Path().empty())
        << "run this test through tests/ui/with-simulators (it starts the controllers)";
    WindowTest::SetUp();
}

void SimWindowTest::SelectPort(const std::wstring& name) {
    const CComboBox& box = dialog->portCombo;
    // The search from -1 covers the whole list and matches the whole string, so "COM2" does not
    // select "COM25".
    LRESULT index = box.Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(name.c_str()));
    if (index == CB_ERR) {
        index = box.AddString(name);
    }
    // CB_SETCURSEL sends the parent no selection change notification, so no handler for one runs
    // here.
    box.SetCurSel(static_cast<int>(index));
    ASSERT_EQ(box.GetText(), name);
}

void SimWindowTest::ConnectTo(const std::wstring& name) {
    // The scan comes first, so the name is selected in the list as the scan leaves it.
    ScanPorts();
    SelectPort(name);
    ClickConnect();
    ASSERT_EQ(ConnectCaption(), L"断开") << "connecting to " << ::testing::PrintToString(name);
    ASSERT_TRUE(dialog->serialPort.isOpen());
}

int SimWindowTest::StateOf(int channelIndex) const {
    return StateOfImage(
        *dialog, dialog->channelIndicators[static_cast<std::size_t>(channelIndex)].GetBitmap());
}

bool SimWindowTest::AllChannelsShow(ChannelState state) const {
    for (int i = 0; i < kChannelCount; ++i) {
        if (StateOf(i) != state) {
            return false;
        }
    }
    return true;
}

bool SimWindowTest::WaitForJobsToEnd(std::chrono::milliseconds timeout) {
    return PumpUntil([&] { return dialog->Workers().Running() == 0; }, timeout);
}

std::vector<PaneLine> SimWindowTest::LinesFrom(std::size_t first) const {
    std::vector<PaneLine> lines = ReadPaneLines(dialog->notes);
    lines.erase(lines.begin(),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())));
    return lines;
}

int FindMessage(const std::vector<PaneLine>& lines, const std::wstring& message) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The stamp and its space take 9 characters. The length check must come first, because
        // compare throws when its start lies beyond the text.
        if (lines[i].text.size() >= 9 &&
            lines[i].text.compare(9, std::wstring::npos, message) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int CountLinesBeginning(const std::vector<PaneLine>& lines, const std::wstring& text) {
    int count = 0;
    for (const PaneLine& line : lines) {
        // Compares at most as many characters as text has; a shorter message does not match, and
        // an empty text matches each line of 9 characters or more.
        count += line.text.size() >= 9 && line.text.compare(9, text.size(), text) == 0;
    }
    return count;
}

int CountMessages(const DCSNotes& notes, const std::vector<PaneLine>& lines,
                  const std::wstring& message, COLORREF colour) {
    int count = 0;
    for (const PaneLine& line : lines) {
        if (line.text.size() >= 9 && line.text.compare(9, std::wstring::npos, message) == 0) {
            // The range skips the stamp and runs one position past the text: a 14-character line
            // starting at 100 is checked from 109 to 115.
            const long end = line.start + static_cast<long>(line.text.size()) + 1;
            count += RangeColour(notes, line.start + 9, end) == colour;
        }
    }
    return count;
}
