// The port panel's handlers: scan the machine's serial ports, connect and disconnect.
//
// Connecting and disconnecting while channel jobs run: the panel must not close or
// reopen the port while an exchange uses it, and must not block on exchangeLock
// while the worker that holds it waits for this thread to take a log line. So the link
// first stops accepting exchanges (new ones fail as "SerialPort Not connect", one in
// flight ends at its next pass); then the panel takes exchangeLock with TryEnter,
// serving the workers' synchronous messages between tries. Holding the lock, it
// reconfigures, opens or closes the port and rebinds the link; no exchange runs
// meanwhile. A disconnect is therefore never refused, whatever the controller does.
#include <shlwapi.h>

#include <exception>
#include <string>
#include <vector>

#include "serial/port_list.h"
#include "ui/orvalen_terminal_dlg.h"
#include "ui/resource.h"
#include "ui/text_conversion.h"
#include "ui/window_log_callback.h"
#include "ui/wnd/resource_string.h"

namespace {

constexpr COLORREF kScanDoneColour = 0x000097DA;    // orange
constexpr COLORREF kConnectionColour = 0x0000E100;  // green
constexpr COLORREF kErrorColour = 0x000000FF;       // red

// Read time-outs of the exchange: a read returns 1 ms after the last byte or after
// 100 ms in all; writes have none.
constexpr serial::TimeoutSettings kPanelTimeouts{1, 100, 0, 0, 0};

// Holds the link's exchangeLock for the panel, taken without blocking the
// user-interface thread; the link accepts exchanges again when released.
class PanelLinkHold {
  public:
    explicit PanelLinkHold(ControllerLink& link) : link(link) {
        link.StopAccepting();
        while (!link.exchangeLock.TryEnter()) {
            // Serve only messages sent by other threads (the workers' log lines,
            // indicator and button changes); operator input waits in the queue.
            MSG message;
            ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_SENDMESSAGE);
        }
    }
    ~PanelLinkHold() {
        if (!rebound) {
            link.ResumeAccepting();
        }
        link.exchangeLock.Leave();
    }
    PanelLinkHold(const PanelLinkHold&) = delete;
    PanelLinkHold& operator=(const PanelLinkHold&) = delete;

    void Rebind(serial::Serial* port, LogCallback callback) {
        link.Rebind(port, std::move(callback));
        rebound = true;
    }

  private:
    ControllerLink& link;
    bool rebound = false;
};

}  // namespace

void COrvalenTerminalDlg::OnScanPorts() {
    scanButton.EnableWindow(false);
    const std::vector<serial::PortEntry> ports = serial::enumeratePorts();
    portCombo.ResetContent();
    for (const serial::PortEntry& port : ports) {
        portCombo.AddString(WidenText(port.portName, CP_UTF8));
    }
    if (portCombo.GetCount() > 0) {
        portCombo.SetCurSel(0);
    }
    notes.AppendNote(LoadResourceString(IDS_SCAN_DONE), kScanDoneColour);
    scanButton.EnableWindow(true);
}

void COrvalenTerminalDlg::OnConnect() {
    connectButton.EnableWindow(false);
    const std::wstring portText = portCombo.GetText();
    const std::wstring baudText = baudCombo.GetText();
    {
        PanelLinkHold hold(link);
        const bool wasConnected = serialPort.isOpen();
        try {
            serialPort.setPort(NarrowText(portText, CP_THREAD_ACP));
            serialPort.setBaudRate(static_cast<std::uint32_t>(::StrToIntW(baudText.c_str())));
            serialPort.setTimeouts(kPanelTimeouts);
            if (serialPort.isOpen()) {
                serialPort.close();
                connectButton.SetText(LoadResourceString(IDS_CONNECT));
                notes.AppendNote(LoadResourceString(IDS_DISCONNECT), kConnectionColour);
                hold.Rebind(nullptr, WindowLogCallback{this});
                records.SetConnection("", 0);
            } else {
                serialPort.open();
                if (serialPort.isOpen()) {
                    connectButton.SetText(LoadResourceString(IDS_DISCONNECT));
                    notes.AppendNote(LoadResourceString(IDS_CONNECT), kConnectionColour);
                    hold.Rebind(&serialPort, WindowLogCallback{this});
                    records.SetConnection(NarrowText(portText, CP_UTF8),
                                          ::StrToIntW(baudText.c_str()));
                }
            }
        } catch (const std::exception& error) {
            // Tell the operator why (missing port, port busy, bad settings).
            notes.AppendNote(WidenText(error.what(), CP_THREAD_ACP), kErrorColour);
            // A reopen that failed while connected leaves the port closed: show the
            // panel as disconnected rather than keep a caption that misleads.
            if (wasConnected && !serialPort.isOpen()) {
                connectButton.SetText(LoadResourceString(IDS_CONNECT));
                hold.Rebind(nullptr, WindowLogCallback{this});
                records.SetConnection("", 0);
            }
        }
    }
    connectButton.EnableWindow(true);
}
