// COrvalenTerminalDlg as the ChannelHost of the channel jobs, and the dispatch
// handlers of the channel buttons. The ChannelHost operations run on worker threads
// (and on the user-interface thread for the dispatch).
#include <windows.h>

#include "channels/channel_dispatch.h"
#include "channels/channel_job.h"
#include "channels/job_lines.h"
#include "channels/job_texts.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/text_conversion.h"

DWORD WINAPI ChannelJobThread(LPVOID window) {
    auto* host = static_cast<COrvalenTerminalDlg*>(window);
    return static_cast<DWORD>(RunChannelWorker(*host));
}

// Nothing is burned that cannot be recorded: each press proves the folder first.
void COrvalenTerminalDlg::OnChannelButton(int channelIndex) {
    if (!JobAllowsStart() || !records.CheckWritable()) {
        return;
    }
    LotRoom room;
    if (const auto left = LotStartsLeft(BusyChannels(), room); left && *left == 0) {
        return;
    }
    RequestChannel(*this, channelIndex);
}

// A channel whose job runs (or is about to) keeps it: its indicator, its disabled
// button and its one record row. One line names the channels left alone.
void COrvalenTerminalDlg::OnStartAllButton() {
    if (!JobAllowsStart() || !records.CheckWritable()) {
        return;
    }
    const ChannelSet busy = BusyChannels();
    LotRoom room;
    const std::optional<std::uint64_t> left = LotStartsLeft(busy, room);
    if (left && *left == 0) {
        return;
    }
    ChannelSet started;
    if (left) {
        // The lot's quantity: the lowest idle channels, as many as it still needs.
        const ChannelSet idle = ~busy;
        const ChannelSet chosen = LowestChannels(idle, *left);
        if (chosen.count() < idle.count()) {
            AppendNote(LotCapLine(job.lot, room, chosen.count()), kJobNoticeColour);
        }
        std::vector<int> indices;
        for (int i = 0; i < kChannelCount; ++i) {
            if (chosen[static_cast<std::size_t>(i)]) {
                indices.push_back(i);
            }
        }
        started = RequestChannels(*this, indices);
    } else {
        started = RequestAllChannels(*this);
    }
    std::vector<int> skipped;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (!started[index] && (!left || busy[index])) {
            skipped.push_back(ChannelNumber(i));
        }
    }
    if (!skipped.empty()) {
        AppendNote(StillBurningLine(skipped), kJobNoticeColour);
    }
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
    return MarkPending(channelPendingLock, channelPending, channelRunning, channelIndex);
}

MarkedChannels COrvalenTerminalDlg::MarkIdleChannelsPending(const ChannelSet& candidates) {
    // The batch learns its channels before any worker can take one of them.
    return MarkIdlePending(channelPendingLock, channelPending, channelRunning, candidates,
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
    channelButtons[static_cast<std::size_t>(channelIndex)].EnableWindow(enabled);
}

void COrvalenTerminalDlg::SetChannelState(std::uint8_t channelIndex, ChannelState state) {
    if (channelIndex >= kChannelCount || state >= kChannelStateCount) {
        return;
    }
    // The control keeps only the handle; the six pictures live as long as the window.
    channelIndicators[channelIndex].SetBitmap(channelStateImages[state]);
}

void COrvalenTerminalDlg::JobEnded(const JobResult& result) {
    records.JobEnded(result);
}

void COrvalenTerminalDlg::AppendNote(const std::string& text, unsigned long colour) {
    notes.AppendNote(WidenText(text, CP_UTF8), static_cast<COLORREF>(colour));
}
