// ConsoleStatistics: the statistics of the main window. It owns the day's figures
// (DayStatistics), the current lot's count (LotCount), the sockets' insertions (ChannelSockets),
// the statistics window, the socket-health alert with its marks on the indicators, the system-menu
// item with its key (F9) and the day counts of the indicators' tooltips; WindowRecords tells it of
// connections, start-all presses and each recorded job.
//
// The statistics window's "Save report..." saves today's page of this station and port
// (the rows orvalen-report counts for the records folder, station, port and day) as
// HTML, through the standard save dialog and a ReportSaver; a save that fails is shown
// in a message box with the system's error text.
//
// Usage: SetFailAlertOption (the command line's --fail-alert, optional) before Open;
// Open in OnInitDialog after the About item; SetJob at start and whenever the job
// changes; ShowWindow for the system-menu command; Close once the jobs have ended.
//
// Threads: JobRecorded on workers (it only hands the job to DayStatistics, which posts
// to the window); everything else on the user-interface thread. The figures reach the
// window through one posted message at a time (`refreshPosted`); the end of a save
// through another, posted by the saving thread.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/channel_table.h"
#include "channels/pending_channels.h"
#include "records/production_job.h"
#include "report/lot_count.h"
#include "report/socket_count.h"
#include "ui/day_statistics.h"
#include "ui/fail_alert.h"
#include "ui/indicator_marks.h"
#include "ui/report_saver.h"
#include "ui/settings_store.h"
#include "ui/shortcut_key.h"
#include "ui/statistics_dlg.h"
#include "ui/window_records.h"
#include "ui/wnd/controls.h"

class DCSNotes;

class ConsoleStatistics : public RecordListener {
  public:
    // What "Save report..." asks of the world; tests replace them.
    struct SaveHooks {
        // The file the page goes to, nothing when cancelled (the standard save dialog,
        // owned by owner and offering defaultName).
        std::function<std::optional<std::filesystem::path>(HWND owner,
                                                           const std::wstring& defaultName)>
            askFile;
        // When the page was made, as local ISO text (now).
        std::function<std::string()> generated;
    };

    // The per-user value of the alert's threshold.
    static constexpr const wchar_t* kFailAlertSettingName = L"FailAlert";
    static constexpr COLORREF kAlertColour = 0x000097DA;  // orange, as the log's notices

    ConsoleStatistics() = default;
    ~ConsoleStatistics() override;
    ConsoleStatistics(const ConsoleStatistics&) = delete;
    ConsoleStatistics& operator=(const ConsoleStatistics&) = delete;

    void SetFailAlertOption(std::optional<int> threshold) { failAlertOption = threshold; }
    void SetSaveHooks(SaveHooks hooks) { saveHooks = std::move(hooks); }
    // station: the station name the records carry (its rows are the day's figures).
    void Open(HWND dialog, DCSNotes& notes, const std::array<CStatic, kChannelCount>& indicators,
              const std::filesystem::path& folder, const std::string& station,
              SettingsStore& settings);
    // Opens the statistics window, or brings it to the front.
    void ShowWindow();
    // The job in use: its lot is counted (afresh when the lot changes) and shown with its
    // quantity in the statistics window.
    void SetJob(const ProductionJob& job);
    // The current lot's figures (no lot before Open).
    LotCount::Figures LotFigures() const;
    // The life the sockets are held against (0: not counted): the insertions and the life
    // in the window's channel table.
    void SetSocketLife(std::uint64_t life);
    // The channels switched off in this console: marked in the window's channel table.
    void SetChannelsOff(const ChannelSet& off);
    // Called on the user-interface thread whenever the lot's figures may have changed.
    void SetLotListener(std::function<void()> listener) { lotListener = std::move(listener); }
    // Each channel's socket insertions for this station and the port of the figures (none
    // before Open; counted only with a life set or once the window has been opened).
    ChannelSockets::Figures SocketFigures() const;
    // The port the figures are of: the connected one, else the last connected.
    const std::string& Port() const { return port; }
    // The mark of a socket from 90 % of its life on, on channelIndex's indicator.
    void MarkSocket(int channelIndex, bool nearLife) {
        marks.SetSocketMarked(channelIndex, nearLife);
    }
    // channelIndex's socket was replaced (its row written): its count starts from 0.
    void SocketReplaced(int channelIndex);
    // Called on the user-interface thread whenever the sockets' figures may have changed.
    void SetSocketListener(std::function<void()> listener) { socketListener = std::move(listener); }
    void Close();

    // RecordListener.
    void ConnectionChanged(const std::string& port) override;
    void BatchStarted() override;
    void JobRecorded(const JobResult& result, const AttemptContext& context) override;
    std::optional<DayCounts> ChannelDayCounts(int channelIndex) const override;

    // What tests look at.
    CStatisticsDlg* Window() { return window && window->GetSafeHwnd() ? window.get() : nullptr; }
    const FailAlert& Alert() const { return alert; }
    const IndicatorMarks& Marks() const { return marks; }
    bool Reading() const { return day && day->Reading(); }
    bool Saving() const { return saver.Busy(); }

  private:
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    void PostRefresh();
    void Refresh();
    // The day changed (midnight): today's figures follow the new day's file.
    void CheckDay();
    void Load(const std::string& port);
    // Counts the sockets of the port when a life is set or the window has been opened.
    void CountSockets();
    // "Save report...": asks for the file, then starts the save.
    void SaveReport();
    // The save has ended: the button again, and the error when there is one.
    void SaveEnded();

    HWND dialog = nullptr;  // set by Open, then read by any thread (posts go to it)
    DCSNotes* notes = nullptr;
    std::optional<int> failAlertOption;
    std::unique_ptr<DayStatistics> day;
    std::unique_ptr<LotCount> lot;
    std::optional<std::uint64_t> lotQuantity;
    std::function<void()> lotListener;
    std::unique_ptr<ChannelSockets> sockets;
    std::function<void()> socketListener;
    std::unique_ptr<CStatisticsDlg> window;
    FailAlert alert;
    bool alertStarted = false;  // the runs of the day's file are known
    IndicatorMarks marks;
    ShortcutKey key;
    std::filesystem::path folder;  // the records folder's parent
    std::string station;
    SaveHooks saveHooks;
    ReportSaver saver;
    std::string port;  // the port the figures are of: the connected one, else the last
    std::array<std::optional<DayCounts>, kChannelCount> dayCounts{};
    ChannelSet channelsOff;
    std::uint64_t socketLife = 0;
    std::atomic<bool> refreshPosted{false};
};

// The alert's threshold: the command line's, else the per-user value, else the default;
// a value that is not a number from 0 to 1000 counts as not given.
int FailAlertThreshold(std::optional<int> commandLine, SettingsStore& settings);

// The name "Save report..." offers: "<station>-<day>.html", with the characters a file
// name cannot hold in the station's name made '_'.
std::wstring DefaultReportName(const std::string& station, const std::string& day);
