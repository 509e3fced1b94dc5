// The port panel's handlers: scan the machine's serial ports, connect and disconnect,
// and follow ports that come and go (WM_DEVICECHANGE).
//
// Connecting and disconnecting while channel jobs run: the panel must not close or
// reopen the port while an exchange uses it, and must not block on exchangeLock
// while the worker that holds it waits for this thread to take a log line. So the link
// first stops accepting exchanges (new ones are refused, one in flight ends at its
// next pass; the jobs end as interrupted); then the panel takes exchangeLock with
// TryEnter, serving the workers' synchronous messages between tries. Holding the lock,
// it opens or closes the port and rebinds the link; no exchange runs meanwhile.
//
// The wait for exchangeLock is bounded (kLinkHoldBoundMs). An exchange whose serial
// call does not return (a driver that hangs despite the write time-outs) still holds
// the lock then, and may be inside a call on the port. Going on "safely" means: touch
// neither the port nor the link. A disconnect leaves the port open and bound, says so
// in red, and keeps the link refusing exchanges (every job ends, none starts an
// exchange); pressing 断开 again retries once the call has returned. A connect opens
// nothing.
#include <shlwapi.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "protocol/exchange_timeouts.h"
#include "serial/port_list.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/port_events.h"
#include "ui/resource.h"
#include "ui/settings_store.h"
#include "ui/text_conversion.h"
#include "ui/window_log_callback.h"
#include "ui/wnd/resource_string.h"

namespace {

constexpr COLORREF kScanDoneColour = 0x000097DA;    // orange
constexpr COLORREF kConnectionColour = 0x0000E100;  // green
constexpr COLORREF kPanelErrorColour = 0x000000FF;  // red

// How long the panel waits for a running exchange to leave the line.
constexpr DWORD kLinkHoldBoundMs = 15000;

// Holds the link's exchangeLock for the panel, taken without blocking the
// user-interface thread for longer than kLinkHoldBoundMs; the link accepts exchanges
// again when released, unless the lock was never taken (see the file's comment).
class PanelLinkHold {
  public:
    explicit PanelLinkHold(ControllerLink& link) : link(link) {
        link.StopAccepting();
        const DWORD start = ::GetTickCount();
        while (!(held = link.exchangeLock.TryEnter())) {
            if (::GetTickCount() - start >= kLinkHoldBoundMs) {
                return;
            }
            // Serve only messages sent by other threads (the workers' log lines,
            // indicator and button changes); operator input waits in the queue.
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        }
    }
    ~PanelLinkHold() {
        if (!held) {
            return;
        }
        if (!rebound) {
            link.ResumeAccepting();
        }
        link.exchangeLock.Leave();
    }
    PanelLinkHold(const PanelLinkHold&) = delete;
    PanelLinkHold& operator=(const PanelLinkHold&) = delete;

    bool Held() const { return held; }

    void Rebind(serial::Serial* port, LogCallback callback) {
        link.Rebind(port, std::move(callback));
        rebound = true;
    }

  private:
    ControllerLink& link;
    bool held = false;
    bool rebound = false;
};

int FindItem(const CComboBox& box, const std::wstring& text) {
    const LRESULT index = box.Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                   reinterpret_cast<LPARAM>(text.c_str()));
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

}  // namespace

void COrvalenTerminalDlg::OnScanPorts() {
    scanButton.EnableWindow(false);
    const RememberedConnection last = Recall(*settings);
    FillPortBox(last.port);
    if (const int baud = FindItem(baudCombo, last.baud); baud >= 0) {
        baudCombo.SetCurSel(baud);
    }
    notes.AppendNote(LoadResourceString(IDS_SCAN_DONE), kScanDoneColour);
    scanButton.EnableWindow(true);
}

void COrvalenTerminalDlg::FillPortBox(const std::wstring& preferred) {
    const std::vector<serial::PortEntry> ports = serial::enumeratePorts();
    portCombo.ResetContent();
    for (const serial::PortEntry& port : ports) {
        portCombo.AddString(WidenText(port.portName, CP_UTF8));
    }
    const int index = FindItem(portCombo, preferred);
    if (index >= 0) {
        portCombo.SetCurSel(index);
    } else if (portCombo.GetCount() > 0) {
        portCombo.SetCurSel(0);
    }
}

void COrvalenTerminalDlg::OnConnect() {
    connectButton.EnableWindow(false);
    if (serialPort.isOpen()) {
        Disconnect();
    } else {
        Connect(portCombo.GetText(), baudCombo.GetText());
    }
    connectButton.EnableWindow(true);
}

bool COrvalenTerminalDlg::Connect(const std::wstring& portText, const std::wstring& baudText) {
    PanelLinkHold hold(link);
    if (!hold.Held()) {
        notes.AppendNote(LoadResourceString(IDS_LINE_STILL_BUSY), kPanelErrorColour);
        return false;
    }
    try {
        const auto baudRate = static_cast<std::uint32_t>(::StrToIntW(baudText.c_str()));
        serialPort.setPort(NarrowText(portText, CP_THREAD_ACP));
        serialPort.setBaudRate(baudRate);
        serialPort.setTimeouts(ExchangeTimeouts(baudRate));
        serialPort.open();
    } catch (const std::exception& error) {
        // Tell the operator why (missing port, port busy, bad settings).
        notes.AppendNote(WidenText(error.what(), CP_THREAD_ACP), kPanelErrorColour);
        return false;
    }
    if (!serialPort.isOpen()) {
        return false;
    }
    connectButton.SetText(LoadResourceString(IDS_DISCONNECT));
    notes.AppendNote(LoadResourceString(IDS_CONNECT), kConnectionColour);
    hold.Rebind(&serialPort, WindowLogCallback{this});
    records.SetConnection(NarrowText(portText, CP_UTF8), ::StrToIntW(baudText.c_str()));
    connectedPort = portText;
    connectedBaud = baudText;
    lostPort.clear();
    Remember(*settings, {portText, baudText});
    // Each port of a station has its own sockets, so its own switched-off channels.
    LoadChannelsOff();
    return true;
}

// Closes the connected port and nothing else: no other name, rate or time-out is
// applied on the way.
bool COrvalenTerminalDlg::Disconnect() {
    PanelLinkHold hold(link);
    if (!hold.Held()) {
        notes.AppendNote(LoadResourceString(IDS_LINE_STILL_BUSY), kPanelErrorColour);
        return false;
    }
    try {
        serialPort.close();
    } catch (const std::exception& error) {
        notes.AppendNote(WidenText(error.what(), CP_THREAD_ACP), kPanelErrorColour);
    }
    // A close that failed leaves no usable port either: show the panel as
    // disconnected rather than keep a caption that misleads.
    connectButton.SetText(LoadResourceString(IDS_CONNECT));
    notes.AppendNote(LoadResourceString(IDS_DISCONNECT), kConnectionColour);
    hold.Rebind(nullptr, WindowLogCallback{this});
    records.SetConnection("", 0);
    connectedPort.clear();
    return true;
}

void COrvalenTerminalDlg::OnDeviceChange(WPARAM event, LPARAM data) {
    const PortEvent change = ReadPortEvent(event, data);
    if (change.kind == PortEvent::None || closing) {
        return;
    }
    FillPortBox(portCombo.GetText());
    if (change.kind == PortEvent::Removed && serialPort.isOpen() &&
        ::lstrcmpiW(change.name.c_str(), connectedPort.c_str()) == 0) {
        const std::wstring port = connectedPort;
        const std::wstring baud = connectedBaud;
        if (Disconnect()) {
            notes.AppendNote(FormatResourceString(IDS_PORT_REMOVED, port), kPanelErrorColour);
            lostPort = port;
            connectedBaud = baud;
        }
    } else if (change.kind == PortEvent::Arrived && !serialPort.isOpen() && !lostPort.empty() &&
               ::lstrcmpiW(change.name.c_str(), lostPort.c_str()) == 0) {
        const std::wstring port = lostPort;
        if (Connect(port, connectedBaud)) {
            if (const int index = FindItem(portCombo, port); index >= 0) {
                portCombo.SetCurSel(index);
            }
            notes.AppendNote(FormatResourceString(IDS_PORT_BACK, port), kConnectionColour);
        }
    }
}
