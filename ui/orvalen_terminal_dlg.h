// COrvalenTerminalDlg: the console's main window (dialog 102). It owns everything the
// program has at run time: the controls, the serial port, the ControllerLink, the
// channels' pending flags with their lock, the indicator pictures and the icon. It is
// also the ChannelHost of the channel jobs.
//
// Threads: the window, its controls, `closing` and the handlers belong to the
// user-interface thread. Channel workers call the ChannelHost operations from their
// own threads: the pending, running, switched-off and failed flags under
// channelPendingLock, the link under its exchangeLock, the controls through synchronous
// window messages (an indicator's picture and a button's state through one message of
// the window's own, so that what a job shows and a channel's switch-off are decided on
// one thread). Locks are never
// nested, but for the batch tally's leaf lock, taken under channelPendingLock as
// start-all marks its channels: channelPendingLock is held only for that and to set,
// take or clear flags, and the user-interface thread never waits for exchangeLock or
// for a worker without a bound:
// the port panel (port_panel.cpp) and the close (StopWorkersAndWait) serve the
// workers' messages while they wait, and give up after their bounds without touching
// what a worker may still use.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channels/channel_host.h"
#include "channels/channel_table.h"
#include "channels/lot_room.h"
#include "channels/pending_channels.h"
#include "channels/worker_gate.h"
#include "protocol/controller_link.h"
#include "protocol/slim_lock.h"
#include "records/production_job.h"
#include "serial/serial.h"
#include "ui/banner_text.h"
#include "ui/channel_menu.h"
#include "ui/console_statistics.h"
#include "ui/dcs_notes.h"
#include "ui/settings_store.h"
#include "ui/shortcut_key.h"
#include "ui/window_records.h"
#include "ui/wnd/controls.h"
#include "ui/wnd/dialog.h"
#include "ui/wnd/mfc_button.h"

class COrvalenTerminalDlg : public CDialogEx, public ChannelHost {
  public:
    // settings keeps the last connection; by default the user's registry key.
    explicit COrvalenTerminalDlg(HWND parent = nullptr,
                                 std::unique_ptr<SettingsStore> settings = MakeUserRegistryStore());
    // Ends the channel jobs that still run before the members they use go away.
    ~COrvalenTerminalDlg() override;

    // ChannelHost, called from any thread.
    bool MarkChannelPending(int channelIndex) override;
    MarkedChannels MarkIdleChannelsPending(const ChannelSet& candidates) override;
    int TakePendingChannel() override;
    void ChannelJobDone(int channelIndex) override;
    bool StartWorkerThread() override;
    void EnableChannelButton(int channelIndex, bool enabled) override;
    void SetChannelState(std::uint8_t channelIndex, ChannelState state) override;
    void AppendNote(const std::string& text, unsigned long colour) override;
    void JobEnded(const JobResult& result) override;
    ControllerLink& Link() override { return link; }
    WorkerGate& Workers() override { return workers; }

    HICON appIcon;
    DCSNotes notes;
    CButton scanButton;
    CComboBox portCombo;
    CComboBox baudCombo;
    CButton connectButton;
    std::array<CStatic, kChannelCount> channelIndicators;
    std::array<CMFCButton, kChannelCount> channelButtons;
    CMFCButton startAllButton;
    CButton jobButton;
    // The lot's progress while the job has a lot and a quantity ("" otherwise).
    CBannerText lotProgress;
    // Declared before link, which points at it while connected: it outlives the link.
    serial::Serial serialPort;
    ControllerLink link;
    SlimLock channelPendingLock;
    ChannelPendingFlags channelPending{};
    // A channel's job runs from a worker's take until its end is reported.
    ChannelRunningFlags channelRunning{};
    // Channels switched off from their menu: no button, start-all or retry starts them.
    ChannelOffFlags channelOff{};
    // Channels whose last attempt in this console failed (the retry's channels).
    ChannelFailedFlags channelFailed{};
    // The workers in flight and the request to stop them (closing).
    WorkerGate workers;
    // Indicator pictures by ChannelState: loaded in OnInitDialog, before any worker
    // can exist, released in OnDestroy, after the last one has ended; only read between.
    std::array<HBITMAP, kChannelStateCount> channelStateImages{};
    // The production record, the log mirror, the batch summary and the tooltips.
    WindowRecords records;
    // The statistics window, the socket-health alert and the tooltips' day counts.
    ConsoleStatistics statistics;
    // True when the close gave up waiting for workers that still run: they keep the
    // window object, the link and the port, which must then outlive the window (the
    // application ends the process instead of destroying them).
    bool WorkersLeftRunning() const { return workersLeftRunning; }

    // The job the command line gave (none: the remembered one is used) and the job
    // options it refused (ConsoleOptions), before the window is made.
    void SetStartJob(std::optional<ProductionJob> given,
                     std::vector<std::pair<std::string, std::string>> refusals);
    // The production job in use: remembered per user, shown in the title.
    const ProductionJob& Job() const { return job; }
    // Makes newJob the job in use (as the job window's OK does): remembered, shown in the
    // title, and a line in the pane when it differs from the one before.
    void SetJob(const ProductionJob& newJob);

    // Switches channelIndex off (off) or on again, as its menu does: remembered for this
    // station and port, its indicator and button, a line in the pane, the statistics
    // window's mark.
    void SwitchChannel(int channelIndex, bool off);
    // The channels switched off.
    ChannelSet ChannelsOff();
    // The command line's socket life (none: the per-user value SocketLife), before the
    // window is made.
    void SetSocketLifeOption(std::optional<std::uint64_t> life) { socketLifeOption = life; }
    // The insertions a socket is rated for (0: not counted), as read at start.
    std::uint64_t SocketLife() const { return socketLife; }
    // The channels whose socket is at its life (not started until it is replaced).
    ChannelSet SocketsAtLifeNow();
    // Records channelIndex's socket as replaced after asking (Yes/No), as its menu does.
    void ReplaceSocket(int channelIndex);
    // The picture of a switched-off channel's indicator.
    HBITMAP ChannelOffImage() const { return channelOffImage; }

  protected:
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange() override;
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    // Enter and Escape (IDOK, IDCANCEL from the dialog manager) do nothing: a barcode
    // scanner's Enter or a stray key must not close the window under running burns.
    void OnOK() override {}
    void OnCancel() override {}
    // The close box, Alt+F4, the system menu's close: asks first while jobs run; Yes
    // ends the jobs and the window, No keeps everything running.
    void OnClose();

    // WM_QUERYENDSESSION (logoff, restart, shutdown): while jobs run, blocks the end
    // with a reason and asks as the close does; true lets the session end.
    bool OnQueryEndSession();
    // WM_ENDSESSION: when the session ends, stops the jobs and writes their records
    // within the time Windows gives; otherwise drops the block reason.
    void OnEndSession(bool ending);

    bool OnSysCommand(UINT id, LPARAM lParam);
    bool OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnDestroy();

    // The port panel (port_panel.cpp).
    void OnScanPorts();
    void OnConnect();
    // WM_DEVICECHANGE: refreshes the port box; a removed connected port disconnects,
    // its return reconnects.
    void OnDeviceChange(WPARAM event, LPARAM data);

    void OnChannelButton(int channelIndex);
    void OnStartAllButton();
    // WM_CONTEXTMENU: a channel's menu (its button or indicator); false when the
    // message is for no channel (the default handling then takes it).
    bool OnContextMenu(HWND window, LPARAM point);
    // The retry of failed channels (system menu, F7): starts the channels whose last
    // attempt here failed, was refused or had no answer, but for switched-off ones.
    void OnRetryFailed();
    // The job window (system menu, F8, the job button): OK sets the job it shows.
    void OnJob();

  private:
    void EndAfterWorkers(INT_PTR result);
    // Asks every job to stop and serves the window's messages until the last worker
    // has left, so that workers blocked in SendMessage can finish; false when some
    // were still running after kWorkersBoundMs.
    bool StopWorkersAndWait();
    // The port panel's steps (port_panel.cpp); each says in the log what it did.
    void FillPortBox(const std::wstring& preferred);
    bool Connect(const std::wstring& portText, const std::wstring& baudText);
    bool Disconnect();
    // The switched-off channels remembered for this station and the port in use (the
    // connected one, else the last connected), made the flags and shown.
    void LoadChannelsOff();
    // The window's own message by which a job shows a channel (sent, from any thread).
    static UINT ChannelViewMessage();
    // The view message's work on the user-interface thread: a job's picture or button
    // state for a channel, shown as the channel's switch-off allows.
    void OnChannelView(int channelIndex, int kind, int value);
    void ShowChannel(int channelIndex, bool off);
    void LoadChannelStateImages();
    void ReleaseChannelStateImages();
    // The sockets' figures anew: each channel's mark from 90 % of its life, its line once
    // a day, its at-life flag.
    void ShowSockets();
    // Whether a press may start channels as far as the sockets go: not while their
    // insertions are still being counted (a line says so). Brings the flags up to date.
    bool SocketsAllowStart();
    // One line per channel of atLife: its socket is at its life, replace it and confirm.
    void SayAtLife(const ChannelSet& atLife);
    // The job at start (the command line's or the remembered one), its menu item and key.
    void OpenJob();
    void ShowJobInTitle();
    // The retry's menu item and key, the channels' menus and their remembered switch-off.
    void OpenChannelSwitches();
    // Whether a press may start channels as far as the job goes: under RequireJob, only
    // with a lot and an operator (else a line in the pane says so).
    bool JobAllowsStart();
    // The channels whose job runs or is pending.
    ChannelSet BusyChannels();
    // With a lot and a quantity set: how many jobs a press may start (quantity - good -
    // busy), room the figures it was judged by. 0 when nothing may start, which a line in
    // the pane explains (a complete lot also a message box): the lot is complete, the
    // busy channels cover what remains, or its good devices are still being counted.
    // Nothing when the job caps no start.
    std::optional<std::uint64_t> LotStartsLeft(const ChannelSet& busy, LotRoom& room);
    // The banner's line of the lot's progress, anew.
    void ShowLotProgress();

    bool closing = false;
    bool workersLeftRunning = false;
    std::unique_ptr<SettingsStore> settings;
    // The port and baud rate of the open connection, as the boxes showed them.
    std::wstring connectedPort;
    std::wstring connectedBaud;
    // A connected port that was removed, to reconnect when it comes back.
    std::wstring lostPort;
    std::optional<ProductionJob> startJob;
    std::vector<std::pair<std::string, std::string>> startJobRefusals;
    ProductionJob job;
    bool requireJob = false;       // the per-user value RequireJob, read at start
    std::wstring titleWithoutJob;  // the title as it was before any job
    ShortcutKey jobKey;
    ShortcutKey retryKey;
    ChannelMenu channelMenu;
    // What the jobs last gave each channel (user-interface thread): shown again when the
    // channel is switched on.
    std::array<ChannelState, kChannelCount> channelShownState{};
    std::array<bool, kChannelCount> channelButtonWanted{};
    // The port whose switched-off channels the flags hold.
    std::wstring channelsOffPort;
    HBITMAP channelOffImage = nullptr;  // loaded and released with the six pictures
    std::optional<std::uint64_t> socketLifeOption;
    std::uint64_t socketLife = 0;  // read in OnInitDialog
    // Per channel, the day and port of its last line at 90 % of its socket's life.
    std::array<std::string, kChannelCount> socketNearSaid{};
    std::string socketsUnreadableSaid;  // the port whose unreadable record was said
};

// The Win32 thread routine of a channel worker; window is the COrvalenTerminalDlg.
// Returns RunChannelWorker's result as the thread's exit code.
DWORD WINAPI ChannelJobThread(LPVOID window);
