#include "ui/orvalen_terminal_dlg.h"

#include <array>

#include "channels/job_lines.h"
#include "channels/job_texts.h"
#include "ui/about_dlg.h"
#include "ui/close_question.h"
#include "ui/command_line.h"
#include "ui/job_dlg.h"
#include "ui/job_settings.h"
#include "ui/message_pump.h"
#include "ui/resource.h"
#include "ui/text_conversion.h"
#include "ui/wnd/resource_string.h"

namespace {

constexpr COLORREF kHintColour = 0x0000E100;
constexpr COLORREF kStartAllFaceColour = RGB(0, 219, 0);
constexpr COLORREF kErrorColour = 0x000000FF;

// How long the close waits for the workers once they were asked to stop. Each ends
// within one exchange step (the link refuses new ones, a wait in progress ends at its
// next pass); only a serial call that never returns keeps one longer.
constexpr DWORD kWorkersBoundMs = 30000;
// At a session's end Windows ends the process about 5 s after WM_ENDSESSION: the whole
// end has one deadline within that, of which the records keep their share and the jobs
// get what comes before.
constexpr std::chrono::milliseconds kSessionEndBound{4000};
constexpr std::chrono::milliseconds kSessionEndRecordsShare{1500};
// What a close that leaves workers running waits for the records held.
constexpr std::chrono::milliseconds kHeldRecordsBound{3000};

// Items of the baud-rate box, in this order; the last one is selected at start.
constexpr std::array<const wchar_t*, 7> kBaudRates = {L"4800",  L"9600",  L"14400", L"19200",
                                                      L"38400", L"57600", L"115200"};

}  // namespace

COrvalenTerminalDlg::COrvalenTerminalDlg(HWND parent, std::unique_ptr<SettingsStore> settings)
    : CDialogEx(IDD_ORVALEN_TERMINAL_DIALOG, parent),
      serialPort("", 9600, serial::TimeoutSettings{}, serial::ByteSize::Eight, serial::Parity::None,
                 serial::StopBits::One, serial::FlowControl::None),
      link(nullptr, [](std::string, unsigned long) {}),
      settings(std::move(settings)) {
    appIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME));
    channelButtonWanted.fill(true);
}

COrvalenTerminalDlg::~COrvalenTerminalDlg() {
    if (hwnd != nullptr) {
        ::DestroyWindow(hwnd);  // OnDestroy ends the jobs
    }
    if (!workersLeftRunning) {
        StopWorkersAndWait();
        ReleaseChannelStateImages();
    }
}

INT_PTR COrvalenTerminalDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == ChannelViewMessage()) {
        OnChannelView(static_cast<int>(wParam), HIWORD(lParam), LOWORD(lParam));
        return TRUE;
    }
    switch (message) {
        case WM_CONTEXTMENU:
            return OnContextMenu(reinterpret_cast<HWND>(wParam), lParam) ? TRUE : FALSE;
        case WM_SYSCOMMAND:
            return OnSysCommand(static_cast<UINT>(wParam), lParam) ? TRUE : FALSE;
        case WM_PAINT:
            return OnPaint() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_QUERYENDSESSION:
            // A dialog procedure answers through DWLP_MSGRESULT.
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, OnQueryEndSession() ? TRUE : FALSE);
            return TRUE;
        case WM_ENDSESSION:
            OnEndSession(wParam != FALSE);
            ::SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        case WM_DEVICECHANGE:
            OnDeviceChange(wParam, lParam);
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return FALSE;
        default:
            return CDialogEx::WindowProc(message, wParam, lParam);
    }
}

void COrvalenTerminalDlg::DoDataExchange() {
    DDX_Control(IDC_NOTES, notes);
    DDX_Control(IDC_SCAN_PORTS, scanButton);
    DDX_Control(IDC_PORT_COMBO, portCombo);
    DDX_Control(IDC_BAUD_COMBO, baudCombo);
    DDX_Control(IDC_CONNECT, connectButton);
    for (int i = 0; i < kChannelCount; ++i) {
        DDX_Control(kChannelControls[i].indicatorId, channelIndicators[i]);
    }
    for (int i = 0; i < kChannelCount; ++i) {
        DDX_Control(kChannelControls[i].buttonId, channelButtons[i]);
    }
    DDX_Control(kStartAllButtonId, startAllButton);
    DDX_Control(IDC_JOB, jobButton);
    DDX_Control(IDC_LOT_PROGRESS, lotProgress);
}

BOOL COrvalenTerminalDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    records.Open(hwnd, notes, channelIndicators);
    if (const std::string& station = records.ConfiguredStation(); !station.empty()) {
        // Two consoles on one computer tell their stations apart by the title.
        wchar_t caption[128] = {};
        ::GetWindowTextW(hwnd, caption, static_cast<int>(std::size(caption)));
        const std::wstring title = std::wstring(caption) + L" - " + WidenText(station, CP_UTF8);
        ::SetWindowTextW(hwnd, title.c_str());
    }

    if (HMENU systemMenu = ::GetSystemMenu(hwnd, FALSE); systemMenu != nullptr) {
        const std::wstring about = LoadResourceString(IDS_ABOUTBOX);
        if (!about.empty()) {
            ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(systemMenu, MF_STRING, IDM_ABOUTBOX, about.c_str());
        }
    }
    records.SetListener(&statistics);
    statistics.Open(hwnd, notes, channelIndicators, records.Folder(), records.Station(), *settings);

    startAllButton.SetFaceColor(kStartAllFaceColour, true);

    Send(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon));
    Send(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIcon));

    LoadChannelStateImages();
    for (const wchar_t* rate : kBaudRates) {
        baudCombo.AddString(rate);
    }

    notes.AppendNote(LoadResourceString(IDS_START_HINT), kHintColour);
    baudCombo.SetCurSel(baudCombo.GetCount() - 1);
    OpenJob();
    OpenChannelSwitches();
    socketLife = ::SocketLife(socketLifeOption, *settings);
    statistics.SetSocketLife(socketLife);
    statistics.SetSocketListener([this] { ShowSockets(); });
    return TRUE;
}

void COrvalenTerminalDlg::SetStartJob(std::optional<ProductionJob> given,
                                      std::vector<std::pair<std::string, std::string>> refusals) {
    startJob = std::move(given);
    startJobRefusals = std::move(refusals);
}

void COrvalenTerminalDlg::OpenJob() {
    // The item sits above the statistics one (the About item when that one is missing).
    if (HMENU systemMenu = ::GetSystemMenu(hwnd, FALSE); systemMenu != nullptr) {
        const std::wstring item = LoadResourceString(IDS_JOB);
        if (!item.empty() && !::InsertMenuW(systemMenu, IDM_STATISTICS, MF_BYCOMMAND | MF_STRING,
                                            IDM_JOB, item.c_str())) {
            ::InsertMenuW(systemMenu, IDM_ABOUTBOX, MF_BYCOMMAND | MF_STRING, IDM_JOB,
                          item.c_str());
        }
    }
    jobKey.Attach(hwnd, VK_F8, IDM_JOB);

    wchar_t caption[256] = {};
    ::GetWindowTextW(hwnd, caption, static_cast<int>(std::size(caption)));
    titleWithoutJob = caption;
    requireJob = JobRequired(*settings);
    for (const auto& [option, problem] : startJobRefusals) {
        AppendNote(JobOptionRefusedLine(option, problem), kErrorColour);
    }
    if (startJob) {
        job = *startJob;
        RememberJob(*settings, job);
    } else {
        job = RecallJob(*settings);
    }
    ShowJobInTitle();
    if (!job.Empty()) {
        AppendNote(JobInUseLine(job), kHintColour);
    }
    lotProgress.SetBanner(::GetDlgItem(hwnd, IDC_BANNER));
    statistics.SetLotListener([this] { ShowLotProgress(); });
    records.SetJob(job);
    statistics.SetJob(job);
    ShowLotProgress();
}

void COrvalenTerminalDlg::OpenChannelSwitches() {
    // The retry's item sits above the job's.
    if (HMENU systemMenu = ::GetSystemMenu(hwnd, FALSE); systemMenu != nullptr) {
        const std::wstring item = LoadResourceString(IDS_RETRY_FAILED);
        if (!item.empty()) {
            ::InsertMenuW(systemMenu, IDM_JOB, MF_BYCOMMAND | MF_STRING, IDM_RETRY_FAILED,
                          item.c_str());
        }
    }
    retryKey.Attach(hwnd, VK_F7, IDM_RETRY_FAILED);
    channelMenu.Attach(hwnd, channelButtons, channelIndicators);
    LoadChannelsOff();
}

void COrvalenTerminalDlg::ShowLotProgress() {
    const LotCount::Figures figures = statistics.LotFigures();
    if (!job.quantity || job.lot.empty() || figures.lot != job.lot || figures.counting) {
        lotProgress.Show(L"");
        return;
    }
    lotProgress.Show(
        WidenText(LotProgressText(figures.good, job.quantity, figures.CountedInYield()), CP_UTF8));
}

void COrvalenTerminalDlg::OnJob() {
    CJobDlg window(hwnd, job);
    if (window.DoModal() == IDOK) {
        SetJob(window.Job());
    }
}

void COrvalenTerminalDlg::SetJob(const ProductionJob& newJob) {
    const bool same = newJob.lot == job.lot && newJob.product == job.product &&
                      newJob.operatorName == job.operatorName && newJob.quantity == job.quantity;
    if (same) {
        return;
    }
    job = newJob;
    RememberJob(*settings, job);
    records.SetJob(job);
    statistics.SetJob(job);
    ShowJobInTitle();
    ShowLotProgress();
    AppendNote(JobChangedLine(job), kHintColour);
}

void COrvalenTerminalDlg::ShowJobInTitle() {
    // With no job the title stays as it was: programs find the window by it.
    const std::string text = JobTitleText(job);
    const std::wstring title =
        text.empty() ? titleWithoutJob : titleWithoutJob + L" - " + WidenText(text, CP_UTF8);
    ::SetWindowTextW(hwnd, title.c_str());
}

bool COrvalenTerminalDlg::JobAllowsStart() {
    if (!requireJob || JobComplete(job)) {
        return true;
    }
    AppendNote(JobRequiredLine(), kJobNoticeColour);
    return false;
}

bool COrvalenTerminalDlg::OnCommand(int id, int code, HWND control) {
    if (id == IDOK || id == IDCANCEL) {
        return CDialogEx::OnCommand(id, code, control);
    }
    // A double click on an owner-drawn button arrives as BN_CLICKED then
    // BN_DOUBLECLICKED: only the first is a press, so start-all never runs twice.
    if (code != BN_CLICKED) {
        return false;
    }
    if (closing) {
        return true;  // the window is going away: start nothing new
    }
    if (id == IDC_SCAN_PORTS) {
        OnScanPorts();
    } else if (id == IDC_CONNECT) {
        OnConnect();
    } else if (id == kStartAllButtonId) {
        OnStartAllButton();
    } else if (id == IDC_JOB) {
        OnJob();
    } else if (const int channelIndex = ChannelIndexOfButton(id); channelIndex >= 0) {
        OnChannelButton(channelIndex);
    } else {
        return false;
    }
    return true;
}

void COrvalenTerminalDlg::OnClose() {
    if (closing || (workers.Running() > 0 && !AskToCloseWhileJobsRun(hwnd))) {
        return;
    }
    EndAfterWorkers(IDCANCEL);
}

bool COrvalenTerminalDlg::OnQueryEndSession() {
    if (closing || workers.Running() == 0) {
        return true;
    }
    // Shown by Windows beside the program in its list of what keeps the session; it
    // stays until the session ends or its end is cancelled (WM_ENDSESSION).
    const std::wstring reason = LoadResourceString(IDS_SESSION_END_BLOCKED);
    ::ShutdownBlockReasonCreate(hwnd, reason.c_str());
    return AskToCloseWhileJobsRun(hwnd);
}

void COrvalenTerminalDlg::OnEndSession(bool ending) {
    if (!ending || closing) {
        ::ShutdownBlockReasonDestroy(hwnd);
        return;
    }
    const EndDeadline sessionEnd = EndDeadline::In(kSessionEndBound);
    closing = true;
    notes.AppendNote(LoadResourceString(IDS_SESSION_ENDING), kErrorColour);
    workers.RequestStop();
    link.StopAccepting();
    // The stopped jobs end interrupted and add their records while the messages are
    // served; then the records go to the disk, with no question asked.
    if (ServeMessagesUntil([this] { return workers.Running() == 0; },
                           sessionEnd.Less(kSessionEndRecordsShare).Left())) {
        records.Close(WindowRecords::IfNotWritten::DoNotAsk, sessionEnd);
    } else {
        workersLeftRunning = true;
        records.WriteHeld(sessionEnd.Left());
    }
    ::ShutdownBlockReasonDestroy(hwnd);
    EndDialog(IDCANCEL);
}

bool COrvalenTerminalDlg::OnSysCommand(UINT id, LPARAM /*lParam*/) {
    if ((id & 0xFFF0) == IDM_STATISTICS) {
        statistics.ShowWindow();
        return true;
    }
    if ((id & 0xFFF0) == IDM_JOB) {
        if (!closing) {
            OnJob();
        }
        return true;
    }
    if ((id & 0xFFF0) == IDM_RETRY_FAILED) {
        if (!closing) {
            OnRetryFailed();
        }
        return true;
    }
    if ((id & 0xFFF0) != IDM_ABOUTBOX) {
        return false;  // move, minimise, close: the dialog manager's default
    }
    CAboutDlg about(hwnd);
    about.DoModal();
    return true;
}

bool COrvalenTerminalDlg::OnPaint() {
    if (!::IsIconic(hwnd)) {
        return false;
    }
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(hwnd, &paint);
    Send(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc));
    const int iconWidth = ::GetSystemMetrics(SM_CXICON);
    const int iconHeight = ::GetSystemMetrics(SM_CYICON);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    ::DrawIcon(dc, x, y, appIcon);
    ::EndPaint(hwnd, &paint);
    return true;
}

HCURSOR COrvalenTerminalDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(appIcon);
}

void COrvalenTerminalDlg::OnDestroy() {
    // Normally the jobs have ended already (EndAfterWorkers); this covers a window
    // destroyed by other means. The controls still exist here.
    if (!workersLeftRunning && StopWorkersAndWait()) {
        records.Close();
        statistics.Close();
        ReleaseChannelStateImages();
    } else {
        workersLeftRunning = true;
        records.WriteHeld(kHeldRecordsBound);
    }
}

// After the workers' bound the window still closes, "safely": it closes no port and
// frees nothing a worker may still use (the port, the link, the pictures, this
// object). It says so in the log, and workersLeftRunning tells the application to end
// the process rather than destroy them; the system then closes the port once the
// process's threads are gone.
void COrvalenTerminalDlg::EndAfterWorkers(INT_PTR result) {
    if (closing) {
        return;
    }
    closing = true;
    if (StopWorkersAndWait()) {
        records.Close();
        statistics.Close();
    } else {
        // The process ends without destroying what the workers use: the records held
        // so far go to the disk first.
        workersLeftRunning = true;
        notes.AppendNote(LoadResourceString(IDS_JOBS_STILL_RUNNING), kErrorColour);
        records.WriteHeld(kHeldRecordsBound);
    }
    EndDialog(result);
}

bool COrvalenTerminalDlg::StopWorkersAndWait() {
    workers.RequestStop();
    link.StopAccepting();
    return ServeMessagesUntil([this] { return workers.Running() == 0; },
                              std::chrono::milliseconds(kWorkersBoundMs));
}

void COrvalenTerminalDlg::LoadChannelStateImages() {
    for (int state = 0; state < kChannelStateCount; ++state) {
        if (channelStateImages[state] == nullptr) {
            channelStateImages[state] = static_cast<HBITMAP>(
                ::LoadImageW(instance, MAKEINTRESOURCEW(kChannelStateBitmaps[state]), IMAGE_BITMAP,
                             0, 0, LR_DEFAULTCOLOR));
        }
    }
    if (channelOffImage == nullptr) {
        channelOffImage = static_cast<HBITMAP>(::LoadImageW(
            instance, MAKEINTRESOURCEW(IDB_CHANNEL_OFF), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
    }
}

void COrvalenTerminalDlg::ReleaseChannelStateImages() {
    for (HBITMAP& image : channelStateImages) {
        if (image != nullptr) {
            ::DeleteObject(image);
            image = nullptr;
        }
    }
    if (channelOffImage != nullptr) {
        ::DeleteObject(channelOffImage);
        channelOffImage = nullptr;
    }
}
