/*
 * Feeds the day's figures, the lot's count and the sockets' insertions to the statistics window,
 * the indicator marks and the notes pane. The three counters report changes through PostRefresh,
 * which keeps one message pending at a time; Refresh then reads the figures on the window's thread
 * and hands them out. Load begins a day and port afresh, at Open, on connecting to another port
 * and when the timer finds a new day. A report is saved in posted steps: one message opens the
 * file dialog, another brings back the saver's result.
 */
#include "ui/console_statistics.h"

#include <commctrl.h>

#include <chrono>
#include <cstdio>

#include "channels/job_texts.h"
#include "records/local_time.h"
#include "records/record_files.h"
#include "ui/command_line.h"
#include "ui/dcs_notes.h"
#include "ui/resource.h"
#include "ui/save_file_dialog.h"
#include "ui/statistics_fill.h"
#include "ui/text_conversion.h"
#include "ui/wnd/resource_string.h"

namespace {

constexpr UINT_PTR kStatisticsSubclassId = 0x53544154;  // 'STAT'
constexpr UINT_PTR kDayTimerId = 0x5354;
constexpr UINT kDayTimerMs = 20000;  // how soon after midnight the new day's file counts

// The message that asks the window's thread to show the figures anew.
UINT RefreshMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"OrvalenTerminal.Statistics.Refresh");
    return message;
}

// "Save report..." was pressed: posted, so that the save dialog's loop never runs inside
// the statistics window's own button message.
UINT SaveMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"OrvalenTerminal.Statistics.Save");
    return message;
}

// A save has ended (posted by the saving thread).
UINT SaveEndedMessage() {
    static const UINT message = ::RegisterWindowMessageW(L"OrvalenTerminal.Statistics.Saved");
    return message;
}

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Today() {
    return DayName(ToLocalTime(std::chrono::system_clock::now()));
}

std::wstring AlertText(int channel, long long run) {
    const std::wstring format = LoadResourceString(IDS_FAIL_ALERT);
    // The 64 spare characters hold the two numbers and the terminating null.
    std::wstring text(format.size() + 64, L'\0');
    const int length =
        std::swprintf(text.data(), text.size(), format.c_str(), channel, static_cast<int>(run));
    // std::swprintf returns a negative value when the text does not fit or cannot be formatted;
    // the result is then an empty text.
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::wstring SaveFailedText(const std::string& error) {
    const std::wstring format = LoadResourceString(IDS_STATS_SAVE_FAILED);
    const std::wstring why = WidenText(error, CP_UTF8);
    // The error's length is open, so it is added to the buffer's size.
    std::wstring text(format.size() + why.size() + 16, L'\0');
    const int length = std::swprintf(text.data(), text.size(), format.c_str(), why.c_str());
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

// The model with the switched-off channels marked in their rows.
// The sockets' insertions (whatever the scope: they run since each replacement) and the
// life, when counted.
StatisticsModel WithSockets(StatisticsModel model, const ChannelSockets::Figures& sockets,
                            std::uint64_t life) {
    // While counting goes on, without a port, or when something was unreadable, the rows keep no
    // insertions, so that a partial count does not pass for the full one.
    if (sockets.counting || sockets.port.empty() || !sockets.unreadable.empty()) {
        return model;
    }
    for (StatisticsRow& row : model.channels) {
        // Rows carry channel numbers from 1, the array indices from 0: channel 5 reads
        // insertions[4]. The check keeps any other number from reaching past the array.
        if (row.channel >= 1 && row.channel <= kChannelCount) {
            row.insertions = sockets.insertions[static_cast<std::size_t>(row.channel - 1)];
            // A life of 0 means not counted, so the row's life stays unset.
            if (life > 0) {
                row.socketLife = life;
            }
        }
    }
    return model;
}

StatisticsModel MarkOff(StatisticsModel model, const ChannelSet& off) {
    for (StatisticsRow& row : model.channels) {
        // The range is tested first, so a row with a number outside it is simply not off.
        row.off = row.channel >= 1 && row.channel <= kChannelCount &&
                  off[static_cast<std::size_t>(row.channel - 1)];
    }
    return model;
}

}  // namespace

int FailAlertThreshold(std::optional<int> commandLine, SettingsStore& settings) {
    // A 0 is accepted and overrides the stored threshold; a negative number is passed over. A
    // stored word that does not parse leads to the default.
    if (commandLine && *commandLine >= 0) {
        return *commandLine;
    }
    if (const auto stored = settings.Read(ConsoleStatistics::kFailAlertSettingName)) {
        if (const auto value = ParseFailAlert(*stored)) {
            return *value;
        }
    }
    return FailAlert::kDefaultThreshold;
}

std::wstring DefaultReportName(const std::string& station, const std::string& day) {
    std::wstring name = WidenText(station, CP_UTF8);
    for (wchar_t& c : name) {
        // Control characters and those Windows forbids in file names become underscores: station
        // "A/B:1" gives "A_B_1-", then the day and ".html". An empty station leaves out the hyphen
        // too.
        if (c < 32 || std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos) {
            c = L'_';
        }
    }
    return (name.empty() ? L"" : name + L"-") + WidenText(day, CP_UTF8) + L".html";
}

ConsoleStatistics::~ConsoleStatistics() {
    Close();
}

void ConsoleStatistics::Open(HWND window, DCSNotes& pane,
                             const std::array<CStatic, kChannelCount>& indicators,
                             const std::filesystem::path& recordsFolder,
                             const std::string& stationName, SettingsStore& settings) {
    // A second Open changes nothing.
    if (day) {
        return;
    }
    dialog = window;
    folder = recordsFolder;
    station = stationName;
    notes = &pane;
    alert = FailAlert(FailAlertThreshold(failAlertOption, settings));
    RefreshMessage();  // registered before the first post
    SaveMessage();
    SaveEndedMessage();
    ::SetWindowSubclass(dialog, &ConsoleStatistics::SubclassProc, kStatisticsSubclassId,
                        reinterpret_cast<DWORD_PTR>(this));
    // Just above About, which stays the menu's last item.
    if (HMENU systemMenu = ::GetSystemMenu(dialog, FALSE); systemMenu != nullptr) {
        const std::wstring item = LoadResourceString(IDS_STATISTICS);
        // Inserting by command fails when the menu has no About item; the entry then goes to the
        // end, after a separator.
        if (!::InsertMenuW(systemMenu, IDM_ABOUTBOX, MF_BYCOMMAND | MF_STRING, IDM_STATISTICS,
                           item.c_str())) {
            ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(systemMenu, MF_STRING, IDM_STATISTICS, item.c_str());
        }
    }
    key.Attach(dialog, VK_F9, IDM_STATISTICS);
    marks.Attach(indicators);
    ::SetTimer(dialog, kDayTimerId, kDayTimerMs, nullptr);

    // The counters are made after the dialog handle, the messages and the subclass are in place,
    // so that their first reports find a receiver.
    day = std::make_unique<DayStatistics>(folder, station, [this] { PostRefresh(); });
    lot = std::make_unique<LotCount>(folder / "records", [this] { PostRefresh(); });
    sockets =
        std::make_unique<ChannelSockets>(folder / "records", station, [this] { PostRefresh(); });
    // Until the operator connects, the figures are of the port connected last.
    Load(NarrowText(Recall(settings).port, CP_UTF8));
}

void ConsoleStatistics::Load(const std::string& newPort) {
    port = newPort;
    alertStarted = false;  // the runs of this day and port are read afresh
    day->Load(Today(), port);
    CountSockets();
    PostRefresh();
}

void ConsoleStatistics::CountSockets() {
    // Only where the figures are used: the life's checks at the starts, and the window's
    // column (from its first opening on: kept up to date by the jobs that end, it is there
    // at once when the window opens again). Without either no port is set, and the count
    // of a port left behind is dropped.
    const bool wanted = socketLife > 0 || window != nullptr;
    sockets->Set(wanted ? port : std::string());
}

void ConsoleStatistics::ShowWindow() {
    if (!day) {
        return;
    }
    // The object can outlast its window; when the handle is gone a new window is made.
    if (!window || window->GetSafeHwnd() == nullptr) {
        window = std::make_unique<CStatisticsDlg>(dialog);
        if (!window->Create()) {
            window.reset();
            return;
        }
        window->SetSaveAction([this] { ::PostMessageW(dialog, SaveMessage(), 0, 0); });
        // A save begun from an earlier window may still be running, and the new window has to show
        // that.
        window->SetSaving(saver.Busy());
        // Now that window is set, the insertions are counted even when no life is.
        CountSockets();
        // Called directly, not posted, so that the window is filled before it appears.
        Refresh();
    }
    ::ShowWindow(window->GetSafeHwnd(), SW_SHOWNORMAL);
    ::SetForegroundWindow(window->GetSafeHwnd());
}

void ConsoleStatistics::SetJob(const ProductionJob& job) {
    if (!lot) {
        return;
    }
    // Kept here because the counter is told just the lot; Refresh joins the two for the window's
    // text.
    lotQuantity = job.quantity;
    lot->Set(job.lot);
    PostRefresh();
}

LotCount::Figures ConsoleStatistics::LotFigures() const {
    return lot ? lot->Now() : LotCount::Figures{};
}

ChannelSockets::Figures ConsoleStatistics::SocketFigures() const {
    return sockets ? sockets->Now() : ChannelSockets::Figures{};
}

void ConsoleStatistics::SocketReplaced(int channelIndex) {
    if (sockets) {
        sockets->Replaced(channelIndex);
    }
}

void ConsoleStatistics::SaveReport() {
    CStatisticsDlg* shown = Window();
    if (!day || shown == nullptr || saver.Busy()) {
        return;
    }
    // The day and port are taken before the file dialog opens, so the name and the contents agree
    // even if midnight passes or the port changes while it is up.
    const auto [today, todayPort] = day->TodayScope();
    const std::wstring name = DefaultReportName(station, today);
    const std::optional<std::filesystem::path> file =
        saveHooks.askFile ? saveHooks.askFile(shown->GetSafeHwnd(), name)
                          : AskSaveFileName(shown->GetSafeHwnd(), name,
                                            LoadResourceString(IDS_STATS_SAVE_FILTER), L"html");
    if (!file || !day) {
        return;  // cancelled, or the console closed meanwhile
    }
    DayPageRequest request{folder,
                           station,
                           todayPort,
                           today,
                           SelectedLanguage(),
                           saveHooks.generated
                               ? saveHooks.generated()
                               : IsoTimestamp(ToLocalTime(std::chrono::system_clock::now()))};
    // The callback captures the window handle and not this, since it runs on the saving thread and
    // must not touch members.
    const HWND owner = dialog;
    if (saver.Start(std::move(request), *file,
                    [owner] { ::PostMessageW(owner, SaveEndedMessage(), 0, 0); })) {
        // Asked for again, because the file dialog's message loop may have let the statistics
        // window close.
        if (CStatisticsDlg* open = Window()) {
            open->SetSaving(true);
        }
    }
}

void ConsoleStatistics::SaveEnded() {
    const std::string error = saver.TakeResult();
    CStatisticsDlg* open = Window();
    if (open != nullptr) {
        // Reset before the message box below, so that the window does not stay in its saving state
        // while the box waits.
        open->SetSaving(false);
    }
    if (error.empty()) {
        return;
    }
    // If the statistics window was closed during the save, the dialog owns the message.
    const HWND owner = open != nullptr ? open->GetSafeHwnd() : dialog;
    wchar_t caption[256] = {};
    ::GetWindowTextW(owner, caption, 256);
    ::MessageBoxW(owner, SaveFailedText(error).c_str(), caption, MB_OK | MB_ICONERROR);
}

void ConsoleStatistics::Close() {
    // Whatever posts to the dialog is closed first, and the timer and subclass go afterwards. The
    // IsWindow test covers a destructor that runs when the dialog is already gone.
    if (day) {
        day->Close();
    }
    if (lot) {
        lot->Close();
    }
    if (sockets) {
        sockets->Close();
    }
    saver.Close();
    if (dialog != nullptr && ::IsWindow(dialog)) {
        ::KillTimer(dialog, kDayTimerId);
        ::RemoveWindowSubclass(dialog, &ConsoleStatistics::SubclassProc, kStatisticsSubclassId);
    }
    window.reset();
}

void ConsoleStatistics::ConnectionChanged(const std::string& connected) {
    // A disconnection keeps the figures of the port just left.
    if (day && !connected.empty() && connected != port) {
        Load(connected);
    }
}

void ConsoleStatistics::BatchStarted() {
    if (day) {
        day->BatchStarted(port);
    }
}

void ConsoleStatistics::JobRecorded(const JobResult& result, const AttemptContext& context) {
    if (day) {
        day->JobEnded(result, context);
    }
    // The lot and the port come from the job's own context, not from the members, so a job that
    // ends after the operator changed either is passed on under those it ran with.
    if (lot) {
        lot->JobEnded(context.job.lot, result.outcome);
    }
    if (sockets) {
        sockets->JobEnded(context.port, result.channelIndex, result.outcome);
    }
}

std::optional<RecordListener::DayCounts> ConsoleStatistics::ChannelDayCounts(
    int channelIndex) const {
    if (channelIndex < 0 || channelIndex >= kChannelCount) {
        return std::nullopt;
    }
    // Refresh writes these once the day is fully read; until then a new day or port still shows
    // the earlier counts.
    return dayCounts[static_cast<std::size_t>(channelIndex)];
}

void ConsoleStatistics::SetChannelsOff(const ChannelSet& off) {
    if (off != channelsOff) {
        channelsOff = off;
        PostRefresh();
    }
}

void ConsoleStatistics::SetSocketLife(std::uint64_t life) {
    socketLife = life;
    if (sockets) {
        CountSockets();
    }
    PostRefresh();
}

void ConsoleStatistics::PostRefresh() {
    // The first caller sets the flag and posts; later ones find it set and rely on that message. A
    // failed post clears it, or no later change could ask for a refresh.
    if (!refreshPosted.exchange(true) && !::PostMessageW(dialog, RefreshMessage(), 0, 0)) {
        refreshPosted = false;
    }
}

void ConsoleStatistics::Refresh() {
    // Cleared before the figures are read: a change that arrives during the reading posts a new
    // refresh instead of being lost.
    refreshPosted = false;
    if (!day) {
        return;
    }
    // One time for both the day's and the batch's figures, so that they describe the same moment.
    const long long now = NowMs();
    const DayStatistics::Snapshot today = day->Today(now);
    const ChannelSockets::Figures socketFigures = SocketFigures();
    const StatisticsModel model =
        WithSockets(MarkOff(ModelOf(today), channelsOff), socketFigures, socketLife);
    const LotCount::Figures lotFigures = LotFigures();
    if (window && window->GetSafeHwnd() != nullptr) {
        window->Show(model, WithSockets(MarkOff(ModelOf(day->Batch(now)), channelsOff),
                                        socketFigures, socketLife));
        window->ShowLot(
            WidenText(LotStatisticsText(lotFigures.lot, lotFigures.counting, lotFigures.good,
                                        lotQuantity, lotFigures.CountedInYield()),
                      CP_UTF8));
    }
    // The listeners are called without a window too, and while the day is still being read.
    if (lotListener) {
        lotListener();
    }
    if (socketListener) {
        socketListener();
    }
    if (today.reading) {
        return;  // the runs and counts of the day are not known yet
    }
    FailAlert::Runs runs{};
    for (int i = 0; i < kChannelCount; ++i) {
        // Relies on the model holding its rows in channel order, one for each index below
        // kChannelCount.
        const StatisticsRow& row = model.channels[static_cast<std::size_t>(i)];
        runs[static_cast<std::size_t>(i)] = row.currentFailureRun.value_or(0);
        // The second count is the failures: 12 attempts with 9 succeeded give 9 and 3.
        dayCounts[static_cast<std::size_t>(i)] =
            DayCounts{row.succeeded, row.attempts - row.succeeded};
    }
    if (!alertStarted) {
        alert.Start(runs);  // runs alerted before a restart keep their mark, no new line
        alertStarted = true;
    } else {
        // Update names the channels to announce, and each gets one line in the notes.
        for (int channelIndex : alert.Update(runs)) {
            notes->AppendNote(AlertText(ChannelNumber(channelIndex),
                                        runs[static_cast<std::size_t>(channelIndex)]),
                              kAlertColour);
        }
    }
    // Set for every channel, marked or not, so that an indicator loses its mark when the alert
    // drops it.
    for (int i = 0; i < kChannelCount; ++i) {
        marks.SetMarked(i, alert.Marked(i));
    }
}

void ConsoleStatistics::CheckDay() {
    // Compares the day loaded with the clock's; once they differ, the new day is loaded for the
    // same port.
    if (day && day->TodayScope().first != Today()) {
        Load(port);
    }
}

LRESULT CALLBACK ConsoleStatistics::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* statistics = reinterpret_cast<ConsoleStatistics*>(self);
    // Registered message numbers are known only at run time, so they cannot be the cases of a
    // switch.
    if (message == RefreshMessage()) {
        statistics->Refresh();
        return 0;
    }
    if (message == SaveMessage()) {
        statistics->SaveReport();
        return 0;
    }
    if (message == SaveEndedMessage()) {
        statistics->SaveEnded();
        return 0;
    }
    // Other timers of the dialog pass on to its own handling.
    if (message == WM_TIMER && wParam == kDayTimerId) {
        statistics->CheckDay();
        return 0;
    }
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &ConsoleStatistics::SubclassProc, kStatisticsSubclassId);
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
