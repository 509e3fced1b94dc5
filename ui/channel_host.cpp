// COrvalenTerminalDlg as the ChannelHost of the channel jobs, the dispatch handlers of
// the channel buttons, start-all and the retry of failed channels, and the channels'
// switch-off (their menu, their view). The ChannelHost operations run on worker threads
// (and on the user-interface thread for the dispatch).
#include <windows.h>

#include "channels/channel_dispatch.h"
#include "channels/channel_job.h"
#include "channels/job_lines.h"
#include "channels/job_texts.h"
#include "channels/lot_room.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "records/socket_file.h"
#include "report/socket_insertions.h"
#include "ui/channels_off.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/resource.h"
#include "ui/text_conversion.h"
#include "ui/wnd/resource_string.h"

DWORD WINAPI ChannelJobThread(LPVOID window) {
    auto* host = static_cast<COrvalenTerminalDlg*>(window);
    return static_cast<DWORD>(RunChannelWorker(*host));
}

namespace {

// How a channel's view message names what it carries (its lParam's high word).
constexpr int kViewState = 0;   // a ChannelState for the indicator
constexpr int kViewButton = 1;  // 1: the job lets the button be pressed, 0: not

std::vector<int> NumbersOf(const ChannelSet& channels) {
    std::vector<int> numbers;
    for (int i = 0; i < kChannelCount; ++i) {
        if (channels[static_cast<std::size_t>(i)]) {
            numbers.push_back(ChannelNumber(i));
        }
    }
    return numbers;
}

// How long a socket's replacement waits for the records folder's lock (the user-interface
// thread waits with it, once, after the operator's Yes).
constexpr std::chrono::milliseconds kSocketRowLockBound{3000};

std::vector<int> IndicesOf(const ChannelSet& channels) {
    std::vector<int> indices;
    for (int i = 0; i < kChannelCount; ++i) {
        if (channels[static_cast<std::size_t>(i)]) {
            indices.push_back(i);
        }
    }
    return indices;
}

}  // namespace

UINT COrvalenTerminalDlg::ChannelViewMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"OrvalenTerminal.Channel.View");
    return message;
}

// Nothing is burned that cannot be recorded: each press proves the folder first. A
// switched-off channel's button does nothing (it is greyed as well); one whose socket is
// at its life says so.
void COrvalenTerminalDlg::OnChannelButton(int channelIndex) {
    if (ChannelsOff()[static_cast<std::size_t>(channelIndex)] || !JobAllowsStart() ||
        !records.CheckWritable() || !SocketsAllowStart()) {
        return;
    }
    ChannelSet one;
    one.set(static_cast<std::size_t>(channelIndex));
    if ((SocketsAtLifeNow() & one).any()) {
        SayAtLife(one);
        return;
    }
    LotRoom room;
    if (const auto left = LotStartsLeft(BusyChannels(), room); left && *left == 0) {
        return;
    }
    RequestChannel(*this, channelIndex);
}

// A channel whose job runs (or is about to) keeps it: its indicator, its disabled
// button and its one record row. One line names the channels left alone, another the
// channels switched off.
void COrvalenTerminalDlg::OnStartAllButton() {
    if (!JobAllowsStart() || !records.CheckWritable() || !SocketsAllowStart()) {
        return;
    }
    const ChannelSet off = ChannelsOff();
    if (off.any()) {
        AppendNote(ChannelsOffLine(NumbersOf(off)), kJobNoticeColour);
    }
    const ChannelSet worn = SocketsAtLifeNow() & ~off;
    SayAtLife(worn);
    const ChannelSet blocked = off | worn;
    const ChannelSet busy = BusyChannels();
    LotRoom room;
    const std::optional<std::uint64_t> left = LotStartsLeft(busy, room);
    if (left && *left == 0) {
        return;
    }
    ChannelSet started;
    if (left) {
        // The lot's quantity: the lowest idle channels, as many as it still needs.
        const ChannelSet idle = ~busy & ~blocked;
        const ChannelSet chosen = LowestChannels(idle, *left);
        if (chosen.count() < idle.count()) {
            AppendNote(LotCapLine(job.lot, room, chosen.count()), kJobNoticeColour);
        }
        started = RequestChannels(*this, IndicesOf(chosen));
    } else {
        started = RequestAllChannels(*this);
    }
    std::vector<int> skipped;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (!started[index] && !blocked[index] && (!left || busy[index])) {
            skipped.push_back(ChannelNumber(i));
        }
    }
    if (!skipped.empty()) {
        AppendNote(StillBurningLine(skipped), kJobNoticeColour);
    }
}

// As start-all, over the channels whose last attempt here did not succeed; those
// switched off or with a socket at its life are named and left alone.
void COrvalenTerminalDlg::OnRetryFailed() {
    if (!SocketsAllowStart()) {
        return;
    }
    const ChannelSet off = ChannelsOff();
    const ChannelSet failed = FailedChannels(channelPendingLock, channelFailed);
    if ((failed & off).any()) {
        AppendNote(ChannelsOffLine(NumbersOf(failed & off)), kJobNoticeColour);
    }
    const ChannelSet worn = failed & ~off & SocketsAtLifeNow();
    SayAtLife(worn);
    const ChannelSet wanted = failed & ~off & ~worn;
    if (wanted.none()) {
        AppendNote(NoFailedChannelsLine(), kJobNoticeColour);
        return;
    }
    if (!JobAllowsStart() || !records.CheckWritable()) {
        return;
    }
    const ChannelSet busy = BusyChannels();
    LotRoom room;
    const std::optional<std::uint64_t> left = LotStartsLeft(busy, room);
    if (left && *left == 0) {
        return;
    }
    ChannelSet chosen = wanted & ~busy;
    if (left) {
        const ChannelSet capped = LowestChannels(chosen, *left);
        if (capped.count() < chosen.count()) {
            AppendNote(LotCapLine(job.lot, room, capped.count()), kJobNoticeColour);
        }
        chosen = capped;
    }
    if (chosen.any()) {
        AppendNote(RetryFailedLine(NumbersOf(chosen)), kJobNoticeColour);
        RequestChannels(*this, IndicesOf(chosen));
    }
    if ((wanted & busy).any()) {
        AppendNote(StillBurningLine(NumbersOf(wanted & busy)), kJobNoticeColour);
    }
}

bool COrvalenTerminalDlg::OnContextMenu(HWND window, LPARAM point) {
    POINT at{};
    const int channelIndex = channelMenu.ChannelAt(window, point, at);
    if (channelIndex < 0) {
        return false;
    }
    if (closing) {
        return true;
    }
    const bool off = ChannelsOff()[static_cast<std::size_t>(channelIndex)];
    const UINT chosen = channelMenu.Choose(channelIndex, off, at);
    if (chosen == IDM_CHANNEL_SWITCH_OFF || chosen == IDM_CHANNEL_SWITCH_ON) {
        SwitchChannel(channelIndex, chosen == IDM_CHANNEL_SWITCH_OFF);
    } else if (chosen == IDM_CHANNEL_SOCKET_REPLACED) {
        ReplaceSocket(channelIndex);
    }
    return true;
}

ChannelSet COrvalenTerminalDlg::SocketsAtLifeNow() {
    return SocketsAtLife(channelPendingLock, channelOff);
}

void COrvalenTerminalDlg::ShowSockets() {
    const ChannelSockets::Figures figures = statistics.SocketFigures();
    if (figures.counting) {
        return;  // the marks and flags stay as they were until the count is known
    }
    ChannelSet atLife;
    const bool counted = socketLife > 0 && figures.unreadable.empty();
    if (socketLife > 0 && !figures.unreadable.empty() && socketsUnreadableSaid != figures.port) {
        // As the runner: a record that cannot be read blocks no socket.
        socketsUnreadableSaid = figures.port;
        AppendNote(SocketsNotCountedLine(figures.unreadable.front()), kJobErrorColour);
    }
    const std::string dayAndPort =
        DayName(ToLocalTime(std::chrono::system_clock::now())) + "|" + figures.port;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        const std::uint64_t used = figures.insertions[index];
        const bool nearLife = counted && NearSocketLife(used, socketLife);
        atLife[index] = counted && AtSocketLife(used, socketLife);
        statistics.MarkSocket(i, nearLife);
        if (nearLife && socketNearSaid[index] != dayAndPort) {
            socketNearSaid[index] = dayAndPort;
            AppendNote(SocketNearLifeLine(ChannelNumber(i), used, socketLife), kJobNoticeColour);
        }
    }
    SetSocketsAtLife(channelPendingLock, channelOff, atLife);
}

bool COrvalenTerminalDlg::SocketsAllowStart() {
    if (socketLife == 0) {
        return true;
    }
    if (statistics.SocketFigures().counting) {
        AppendNote(SocketsCountingLine(), kJobNoticeColour);
        return false;
    }
    ShowSockets();
    return true;
}

void COrvalenTerminalDlg::SayAtLife(const ChannelSet& atLife) {
    if (atLife.none()) {
        return;
    }
    const ChannelSockets::Figures figures = statistics.SocketFigures();
    for (int i : IndicesOf(atLife)) {
        AppendNote(
            SocketAtLifeLine(ChannelNumber(i), figures.insertions[static_cast<std::size_t>(i)],
                             socketLife, SocketMenuConfirm()),
            kJobErrorColour);
    }
}

// The row names the station and the port the figures are of, and the job's operator; the
// count before the replacement is the one the question showed.
void COrvalenTerminalDlg::ReplaceSocket(int channelIndex) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    const std::string port = statistics.Port();
    if (port.empty()) {
        AppendNote(NotConnectedLine(), kJobErrorColour);
        return;
    }
    const std::uint64_t used =
        statistics.SocketFigures().insertions[static_cast<std::size_t>(channelIndex)];
    std::wstring question = FormatResourceString(IDS_SOCKET_REPLACED_QUESTION,
                                                 std::to_wstring(ChannelNumber(channelIndex)));
    if (const std::size_t at = question.find(L"%s"); at != std::wstring::npos) {
        question.replace(at, 2, WidenText(GroupedNumber(used), CP_UTF8));
    }
    if (::MessageBoxW(hwnd, question.c_str(), L"Orvalen Terminal",
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES ||
        !records.CheckWritable()) {
        return;
    }
    const SocketReplacementRow row{std::chrono::system_clock::now(),
                                   records.Station(),
                                   port,
                                   channelIndex,
                                   job.operatorName,
                                   used};
    const DayFiles::Append append = AppendSocketReplacements(
        *PlatformRecordFiles(), records.Folder() / "records", {row}, kSocketRowLockBound);
    if (!append.error.empty()) {
        AppendNote(SocketReplacementFailedLine(ChannelNumber(channelIndex), append.error),
                   kJobErrorColour);
        return;
    }
    statistics.SocketReplaced(channelIndex);
    socketNearSaid[static_cast<std::size_t>(channelIndex)].clear();
    AppendNote(SocketReplacedLine(ChannelNumber(channelIndex), used), kJobNoticeColour);
    ShowSockets();
}

void COrvalenTerminalDlg::SwitchChannel(int channelIndex, bool off) {
    if (!SetChannelOff(channelPendingLock, channelOff, channelIndex, off)) {
        return;
    }
    const ChannelSet all = ChannelsOff();
    RememberChannelsOff(*settings, records.Station(), channelsOffPort, all);
    ShowChannel(channelIndex, off);
    statistics.SetChannelsOff(all);
    AppendNote(off ? ChannelsOffLine({ChannelNumber(channelIndex)})
                   : ChannelOnLine(ChannelNumber(channelIndex)),
               kJobNoticeColour);
}

ChannelSet COrvalenTerminalDlg::ChannelsOff() {
    return OffChannels(channelPendingLock, channelOff);
}

void COrvalenTerminalDlg::LoadChannelsOff() {
    channelsOffPort = connectedPort.empty() ? Recall(*settings).port : connectedPort;
    const ChannelSet off = RecallChannelsOff(*settings, records.Station(), channelsOffPort);
    for (int i = 0; i < kChannelCount; ++i) {
        const bool channelOffNow = off[static_cast<std::size_t>(i)];
        if (ChannelsOff()[static_cast<std::size_t>(i)] != channelOffNow) {
            SetChannelOff(channelPendingLock, channelOff, i, channelOffNow);
            ShowChannel(i, channelOffNow);
        }
    }
    statistics.SetChannelsOff(off);
}

void COrvalenTerminalDlg::OnChannelView(int channelIndex, int kind, int value) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    const auto i = static_cast<std::size_t>(channelIndex);
    const bool off = ChannelsOff()[i];
    if (kind == kViewState && value >= 0 && value < kChannelStateCount) {
        channelShownState[i] = static_cast<ChannelState>(value);
        // The control keeps only the handle; the pictures live as long as the window.
        channelIndicators[i].SetBitmap(off ? channelOffImage : channelStateImages[value]);
    } else if (kind == kViewButton) {
        channelButtonWanted[i] = value != 0;
        channelButtons[i].EnableWindow(channelButtonWanted[i] && !off);
    }
}

void COrvalenTerminalDlg::ShowChannel(int channelIndex, bool off) {
    const auto i = static_cast<std::size_t>(channelIndex);
    channelIndicators[i].SetBitmap(off ? channelOffImage
                                       : channelStateImages[channelShownState[i]]);
    channelButtons[i].EnableWindow(channelButtonWanted[i] && !off);
}

ChannelSet COrvalenTerminalDlg::BusyChannels() {
    ChannelSet busy;
    std::lock_guard<SlimLock> hold(channelPendingLock);
    for (std::size_t i = 0; i < busy.size(); ++i) {
        busy[i] = channelPending[i] != 0 || channelRunning[i] != 0;
    }
    return busy;
}

std::optional<std::uint64_t> COrvalenTerminalDlg::LotStartsLeft(const ChannelSet& busy,
                                                                LotRoom& room) {
    if (!job.quantity || job.lot.empty()) {
        return std::nullopt;
    }
    const LotCount::Figures figures = statistics.LotFigures();
    if (figures.counting || figures.lot != job.lot) {
        AppendNote(LotCountingLine(job.lot), kJobNoticeColour);
        return 0;
    }
    room = LotRoom{*job.quantity, figures.good, busy.count()};
    if (room.Complete()) {
        const std::string text = LotCompleteLine(job.lot, room.good, room.quantity);
        AppendNote(text, kJobNoticeColour);
        ::MessageBoxW(hwnd, WidenText(text, CP_UTF8).c_str(), L"Orvalen Terminal",
                      MB_OK | MB_ICONINFORMATION);
        return 0;
    }
    if (room.Left() == 0) {
        AppendNote(LotCoveredLine(job.lot, room), kJobNoticeColour);
    }
    return room.Left();
}

bool COrvalenTerminalDlg::MarkChannelPending(int channelIndex) {
    return MarkPending(channelPendingLock, channelPending, channelRunning, channelOff,
                       channelIndex);
}

MarkedChannels COrvalenTerminalDlg::MarkIdleChannelsPending(const ChannelSet& candidates) {
    // The batch learns its channels before any worker can take one of them.
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, channelOff,
                           candidates,
                           [this](const ChannelSet& marked) { records.BatchStarted(marked); });
}

int COrvalenTerminalDlg::TakePendingChannel() {
    const int channelIndex = TakePending(channelPendingLock, channelPending, channelRunning);
    records.JobStarted(channelIndex);
    return channelIndex;
}

void COrvalenTerminalDlg::ChannelJobDone(int channelIndex) {
    EndRunning(channelPendingLock, channelRunning, channelIndex);
}

bool COrvalenTerminalDlg::StartWorkerThread() {
    // Detached: nothing waits for the thread or reads its exit code; the WorkerGate
    // counts it instead.
    HANDLE thread = ::CreateThread(nullptr, 0, &ChannelJobThread, this, 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    ::CloseHandle(thread);
    return true;
}

void COrvalenTerminalDlg::EnableChannelButton(int channelIndex, bool enabled) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return;
    }
    Send(ChannelViewMessage(), static_cast<WPARAM>(channelIndex),
         MAKELPARAM(enabled ? 1 : 0, kViewButton));
}

void COrvalenTerminalDlg::SetChannelState(std::uint8_t channelIndex, ChannelState state) {
    if (channelIndex >= kChannelCount || state >= kChannelStateCount) {
        return;
    }
    Send(ChannelViewMessage(), channelIndex, MAKELPARAM(state, kViewState));
}

void COrvalenTerminalDlg::JobEnded(const JobResult& result) {
    NoteAttemptEnded(channelPendingLock, channelFailed, result.channelIndex, result.outcome);
    records.JobEnded(result);
}

void COrvalenTerminalDlg::AppendNote(const std::string& text, unsigned long colour) {
    notes.AppendNote(WidenText(text, CP_UTF8), static_cast<COLORREF>(colour));
}
