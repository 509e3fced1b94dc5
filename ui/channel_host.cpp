// COrvalenTerminalDlg as the ChannelHost of the channel jobs, and the dispatch
// handlers of the channel buttons. The ChannelHost operations run on worker threads
// (and on the user-interface thread for the dispatch).
#include <windows.h>

#include "channels/channel_dispatch.h"
#include "channels/channel_job.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/text_conversion.h"

DWORD WINAPI ChannelJobThread(LPVOID window) {
    auto* host = static_cast<COrvalenTerminalDlg*>(window);
    return static_cast<DWORD>(RunChannelWorker(*host));
}

void COrvalenTerminalDlg::OnChannelButton(int channelIndex) {
    RequestChannel(*this, channelIndex);
}

void COrvalenTerminalDlg::OnStartAllButton() {
    records.BatchStarted();
    RequestAllChannels(*this);
}

void COrvalenTerminalDlg::MarkChannelPending(int channelIndex) {
    MarkPending(channelPendingLock, channelPending, channelIndex);
}

void COrvalenTerminalDlg::MarkAllChannelsPending() {
    MarkAllPending(channelPendingLock, channelPending);
}

int COrvalenTerminalDlg::TakePendingChannel() {
    const int channelIndex = TakePending(channelPendingLock, channelPending);
    records.JobStarted(channelIndex);
    return channelIndex;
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
