/*
 * Connects the record writer, the optional line forwarder, the batch tally, the day's channel
 * counts and the channel tips to one dialog and its log pane. The folders and the station must be
 * set before Open, which builds the writer and forwarder from them. A job passes through
 * JobStarted, which keeps the connection it began under, and JobEnded, which hands the result to
 * writer, counts, listener and tally. Reports of the writer and forwarder travel as posted
 * messages to SubclassProc, which appends them to the pane. Close takes all this down in a fixed
 * order.
 */
#include "ui/window_records.h"

#include <commctrl.h>

#include <cstdio>
#include <utility>

#include "records/local_time_win32.h"
#include "records/record_check.h"
#include "ui/dcs_notes.h"
#include "ui/message_pump.h"
#include "ui/resource.h"
#include "ui/text_conversion.h"
#include "ui/wnd/resource_string.h"

namespace {

constexpr COLORREF kSummaryColour = 0x0000E100;       // green
constexpr COLORREF kRecordsErrorColour = 0x000000FF;  // red
// A COLORREF has red in its lowest byte, then green, then blue: here red 0xDA, green 0x97 and blue
// 0.
constexpr COLORREF kNoticeColour = 0x000097DA;        // orange
// SetWindowSubclass and RemoveWindowSubclass identify the subclass by procedure and id together,
// so all calls must use this id.
constexpr UINT_PTR kRecordsSubclassId = 0x52454344;   // 'RECD'

// The private message that carries one of the writer's reports to the window: wParam
// the colour, lParam a std::wstring the receiver deletes.
UINT ReportMessage() {
    // Windows gives the same string the same number for the whole session, and the static keeps it
    // after the first call.
    static const UINT message = ::RegisterWindowMessageW(L"OrvalenTerminal.Records.Report");
    return message;
}

// The string table's format id filled with args (%d, %ls, %llu, %.1f).
template <typename... Args>
std::wstring FormatResource(UINT id, Args... args) {
    // The arguments pass through C varargs and must match the placeholders of the text. A result
    // that does not fit the buffer comes back empty.
    const std::wstring format = LoadResourceString(id);
    std::wstring text(format.size() + 512, L'\0');
    const int length = std::swprintf(text.data(), text.size(), format.c_str(), args...);
    text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return text;
}

std::wstring Wide(const std::string& utf8) {
    return WidenText(utf8, CP_UTF8);
}

std::wstring OutcomeName(JobOutcome outcome) {
    // Relies on the outcome names standing in the string table in the order of JobOutcome.
    return LoadResourceString(IDS_OUTCOME_SUCCEEDED + static_cast<UINT>(outcome));
}

std::wstring SummaryText(const BatchSummary& summary) {
    // The breakdown only when the failures are not all verdicts of the controller.
    std::wstring detail;
    // With 2 failed jobs and 1 of another outcome, 3 differs from 2 and both are listed, each name
    // before its count. With 3 failed jobs the detail stays empty.
    if (summary.NotSucceeded() != summary.Count(JobOutcome::Failed)) {
        for (int i = 0; i < kJobOutcomeCount; ++i) {
            const auto outcome = static_cast<JobOutcome>(i);
            if (outcome != JobOutcome::Succeeded && summary.Count(outcome) > 0) {
                // The first entry brings its own space and opening bracket, so the detail can
                // stand directly behind a number and leaves no trace when it is empty.
                detail += (detail.empty() ? L" (" : L", ") + OutcomeName(outcome) + L" " +
                          std::to_wstring(summary.Count(outcome));
            }
        }
        detail += L")";
    }
    // The elapsed count is turned into seconds as a floating-point value: 12500 becomes 12.5.
    return FormatResource(IDS_BATCH_SUMMARY, summary.Count(JobOutcome::Succeeded),
                          summary.NotSucceeded(), detail.c_str(),
                          static_cast<double>(summary.elapsed.count()) / 1000.0);
}

}  // namespace

// The window the writer's reports are posted to; cleared when the records close.
struct WindowRecords::ReportTarget {
    SlimLock lock;  // a leaf: held for PostMessage only
    HWND window = nullptr;
    std::string lastError;  // the latest CannotWrite error (lock)

    // The lock spans both the test and the post, so once Close has cleared the window under the
    // same lock, no further message can be posted to it.
    void Post(const std::wstring& text, COLORREF colour) {
        std::lock_guard<SlimLock> hold(lock);
        if (window == nullptr) {
            return;
        }
        // The message is handled after this call has returned, so the text needs a copy of its
        // own. A successful post hands that copy to SubclassProc; after a failed one nobody else
        // would delete it.
        auto* copy = new std::wstring(text);
        if (!::PostMessageW(window, ReportMessage(), colour, reinterpret_cast<LPARAM>(copy))) {
            delete copy;
        }
    }

    void Report(const WriterReport& report) {
        switch (report.kind) {
            case WriterReport::CannotWrite: {
                {
                    // The inner block frees the lock before Post takes it. The error is kept
                    // because Close shows it when it asks the operator.
                    std::lock_guard<SlimLock> hold(lock);
                    lastError = report.error;
                }
                Post(FormatResource(IDS_RECORDS_CANNOT_WRITE, Wide(report.error).c_str()),
                     kRecordsErrorColour);
                break;
            }
            case WriterReport::Dropped:
                Post(
                    FormatResource(IDS_RECORDS_DROPPED, report.droppedRecords, report.droppedLines),
                    kRecordsErrorColour);
                break;
            case WriterReport::WritingAgain:
                // Red if even one record or log line was dropped in the meantime, green if
                // everything was kept.
                Post(FormatResource(IDS_RECORDS_WRITING_AGAIN, report.records, report.lines,
                                    report.droppedRecords, report.droppedLines),
                     report.droppedRecords + report.droppedLines > 0 ? kRecordsErrorColour
                                                                     : kSummaryColour);
                break;
            case WriterReport::SetAside:
                Post(FormatResource(IDS_RECORDS_SET_ASIDE, Wide(report.path).c_str()),
                     kNoticeColour);
                break;
            case WriterReport::NotWritten:
                break;  // Close has asked the operator already
        }
    }

    // Any kind other than Stopped is reported as caught up.
    void Report(const ForwarderReport& report) {
        if (report.kind == ForwarderReport::Stopped) {
            Post(FormatResource(IDS_LINE_STOPPED, Wide(report.error).c_str()), kNoticeColour);
        } else {
            Post(FormatResource(IDS_LINE_CAUGHT_UP, report.rows, report.lines), kSummaryColour);
        }
    }
};

WindowRecords::~WindowRecords() {
    // Returns at once if Close has already run, because the writer is gone by then.
    Close();
}

void WindowRecords::SetFolder(std::filesystem::path newFolder) {
    folder = std::move(newFolder);
    // Read from the member, since the parameter has been moved from. An empty path leaves the
    // choice to Open, which takes the default folder.
    folderGiven = !folder.empty();
}

// Open fills in the default folder and the pane. Before that, an unset folder gives false, and the
// reason is not shown anywhere.
bool WindowRecords::CheckWritable() {
    RecordCheck check;
    check.folder = folder;
    // Missing parent folders may be made for the default folder but not for one that was given,
    // the same rule Open passes to the writer.
    check.makeParents = !folderGiven;
    check.lockBound = kCheckBound / 2;
    check.bound = kCheckBound;
    const std::string reason =
        folder.empty() ? std::string("no records folder found") : CheckRecordsFolder(check);
    // An empty reason is the check's way of saying that the folder can be used.
    if (reason.empty()) {
        return true;
    }
    if (notes != nullptr) {
        notes->AppendNote(
            FormatResource(IDS_RECORDS_REFUSED, folder.wstring().c_str(), Wide(reason).c_str()),
            kRecordsErrorColour);
    }
    return false;
}

void WindowRecords::SetLineFolder(std::filesystem::path newFolder) {
    lineFolder = std::move(newFolder);
}

void WindowRecords::SetStation(std::string name) {
    configuredStation = std::move(name);
}

void WindowRecords::Open(HWND window, DCSNotes& pane,
                         const std::array<CStatic, kChannelCount>& indicators) {
    // A second Open while the writer exists changes nothing; after Close, it would build
    // everything anew.
    if (writer) {
        return;
    }
    dialog = window;
    notes = &pane;
    if (folder.empty()) {
        folder = DefaultRecordsFolder();
    }
    station = configuredStation.empty() ? StationName() : configuredStation;
    target = std::make_shared<ReportTarget>();
    // The window is set before the writer and forwarder exist, so that their first report already
    // has somewhere to go.
    target->window = window;
    ReportMessage();  // registered before the writer can post
    ::SetWindowSubclass(window, &WindowRecords::SubclassProc, kRecordsSubclassId,
                        reinterpret_cast<DWORD_PTR>(this));

    RecordWriterOptions options;
    options.folder = folder;
    options.makeParents = !folderGiven;
    // The callbacks share ownership of the target and do not capture this. A writer that outlives
    // this object can then still report, and Post drops the text because the window has been
    // cleared.
    options.report = [shared = target](const WriterReport& report) { shared->Report(report); };
    // Forwarding copies from the local folder to the line's folder, so it needs both. The
    // forwarder is made before the writer because the writer's options take its Poker.
    if (!lineFolder.empty() && !folder.empty()) {
        LineForwarderOptions forwarding;
        forwarding.localFolder = folder;
        forwarding.lineFolder = lineFolder;
        forwarding.station = station;
        forwarding.report = [shared = target](const ForwarderReport& report) {
            shared->Report(report);
        };
        forwarder = std::make_unique<LineForwarder>(std::move(forwarding));
        options.written = forwarder->Poker();
    }
    writer = std::make_unique<RecordWriter>(std::move(options));
    // The mirror uses the writer through this, so Close must remove it before the writer is
    // destroyed.
    pane.SetMirror([this](const SYSTEMTIME& time, const std::wstring& text) {
        writer->AppendLogLine(FromSystemTime(time), NarrowText(text, CP_UTF8));
    });
    tips.Attach(window, indicators, [this](int channelIndex) { return TipText(channelIndex); });
}

void WindowRecords::SetConnection(const std::string& port, int baud) {
    {
        std::lock_guard<SlimLock> hold(connectionLock);
        connection.port = port;
        connection.baud = baud;
    }
    // The listener is called after the lock is released, so its work does not hold up a job that
    // is starting or ending.
    if (listener != nullptr) {
        listener->ConnectionChanged(port);
    }
}

void WindowRecords::SetJob(const ProductionJob& job) {
    std::lock_guard<SlimLock> hold(connectionLock);
    connection.job = job;
}

void WindowRecords::BatchStarted(const ChannelSet& channels) {
    batch.Start(BatchTally::Clock::now(), channels);
    if (listener != nullptr) {
        listener->BatchStarted();
    }
}

void WindowRecords::JobStarted(int channelIndex) {
    if (channelIndex >= 0 && channelIndex < kChannelCount) {
        // Copied as a whole under the lock, so the port, the baud rate and the job belong
        // together. If a job starts on COM3 and the connection then changes to COM5, its record
        // still names COM3.
        std::lock_guard<SlimLock> hold(connectionLock);
        startedUnder[static_cast<std::size_t>(channelIndex)] = connection;
    }
    // Outside the check on purpose of the tally's own bookkeeping: an index out of range skips the
    // copy above but is still passed on.
    batch.JobStarted(channelIndex);
}

void WindowRecords::JobEnded(const JobResult& result) {
    // Checked first, because the index is used on startedUnder below.
    if (result.channelIndex < 0 || result.channelIndex >= kChannelCount) {
        return;
    }
    AttemptContext context;
    {
        std::lock_guard<SlimLock> hold(connectionLock);
        context = startedUnder[static_cast<std::size_t>(result.channelIndex)];
    }
    // The station is fixed when the records open, so it is filled in here and not kept with each
    // connection.
    context.station = station;
    if (writer) {
        writer->Add(result, context);
    }
    // Filed under the local time at which the job ended, not the time it started, which matters
    // for a job running past midnight.
    channels.Add(result, ToLocalTime(result.ended));
    if (listener != nullptr) {
        listener->JobRecorded(result, context);
    }
    // The tally is told of each ending that gets this far, with or without a pane; just the note
    // depends on there being one.
    if (const auto summary = batch.JobEnded(result, BatchTally::Clock::now());
        summary && notes != nullptr) {
        notes->AppendNote(SummaryText(*summary), kSummaryColour);
    }
}

std::wstring WindowRecords::TipText(int channelIndex) const {
    ChannelDay day =
        channels.Of(channelIndex, DayName(ToLocalTime(std::chrono::system_clock::now())));
    // Counts from the listener replace both numbers, while the last job shown below still comes
    // from this object's own channel counts. Without a listener, or when it has none for the
    // channel, the own counts stand.
    if (const auto counts = listener ? listener->ChannelDayCounts(channelIndex) : std::nullopt) {
        day.succeeded = static_cast<int>(counts->succeeded);  // the day's file and this run
        day.notSucceeded = static_cast<int>(counts->notSucceeded);
    }
    std::wstring text = FormatResource(IDS_TIP_COUNTS, ChannelNumber(channelIndex), day.succeeded,
                                       day.notSucceeded);
    if (day.last) {
        text += L"\r\n" + FormatResource(IDS_TIP_LAST, Wide(TimeOfDayText(day.last->ended)).c_str(),
                                         OutcomeName(day.last->outcome).c_str());
        if (!day.last->reason.empty()) {
            text += L": " + Wide(day.last->reason);
        }
    }
    return text;
}

bool WindowRecords::WriteHeld(std::chrono::milliseconds bound) {
    using namespace std::chrono_literals;
    // Flush with no wait serves as the test, so the thread goes on handling messages while the
    // writer works. The result is false without a writer.
    return writer && ServeMessagesUntil([this] { return writer->Flush(0ms); }, bound);
}

void WindowRecords::Close(IfNotWritten ifNotWritten, EndDeadline deadline) {
    // Makes a repeated Close harmless, including the one from the destructor.
    if (!writer) {
        return;
    }
    using namespace std::chrono_literals;
    // The reserve is held back from this first wait, so that time remains for the closing steps
    // further down.
    ServeMessagesUntil([this] { return writer->Flush(0ms); },
                       deadline.Less(RecordWriter::kSettleReserve).Left());
    // Records the folder would not take are lost once the program ends: say so while
    // the operator can still make the folder writable and try again.
    bool asked = false;
    // Asks again after each retry until nothing is kept any more, the operator cancels or the
    // dialog is gone. Without IfNotWritten::Ask the loop is skipped.
    while (ifNotWritten == IfNotWritten::Ask && writer->Counts().keptRecords > 0 &&
           dialog != nullptr && ::IsWindow(dialog)) {
        std::string error;
        {
            // The writer's thread may be replacing the error at this moment, so it is copied under
            // the lock, which is released before the message box opens.
            std::lock_guard<SlimLock> hold(target->lock);
            error = target->lastError;
        }
        const std::wstring text =
            FormatResource(IDS_RECORDS_NOT_WRITTEN, writer->Counts().keptRecords,
                           folder.wstring().c_str(), Wide(error).c_str());
        asked = true;
        if (::MessageBoxW(dialog, text.c_str(), L"Orvalen Terminal",
                          MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY) {
            break;
        }
        writer->Retry();
        ServeMessagesUntil([this] { return writer->Flush(0ms); }, 10s);
    }
    // The message box may have stayed open past the old deadline. The new one allows two reserves
    // from now: one for the wait on RequestClose and one for FinishClose.
    if (asked) {
        deadline = EndDeadline::In(RecordWriter::kSettleReserve * 2);
    }
    // Notes appended from here on must not reach the writer, which is about to close and be
    // destroyed.
    if (notes != nullptr) {
        notes->SetMirror(nullptr);
    }
    const EndDeadline tryUntil = deadline.Less(RecordWriter::kSettleReserve);
    writer->RequestClose(tryUntil.At());
    ServeMessagesUntil([this] { return writer->WaitClosed(0ms); }, tryUntil.Left());
    // From here on what is still kept is never written: the program is ending.
    writer->FinishClose(deadline.At());
    {
        // Taken under the lock so that a Post already under way finishes first. The target itself
        // may live on in the callbacks.
        std::lock_guard<SlimLock> hold(target->lock);
        target->window = nullptr;
    }
    // The dialog may have been destroyed before Close; its subclass was then removed on
    // WM_NCDESTROY.
    if (dialog != nullptr && ::IsWindow(dialog)) {
        ::RemoveWindowSubclass(dialog, &WindowRecords::SubclassProc, kRecordsSubclassId);
    }
    writer.reset();  // joins the writer, or leaves it to end on its own past the deadline
    // Within what the records left of the deadline; what was not forwarded waits in the
    // local files for the next start.
    if (forwarder) {
        // Closed after the writer, which was given this forwarder's Poker as its written callback.
        forwarder->CloseBy(deadline);
        forwarder.reset();
    }
}

WriterCounts WindowRecords::Counts() const {
    // After Close the counts are those of a default WriterCounts.
    return writer ? writer->Counts() : WriterCounts{};
}

bool WindowRecords::Flush(std::chrono::milliseconds bound) {
    // Waits in the writer itself for up to the bound, unlike WriteHeld, which serves messages
    // meanwhile.
    return writer && writer->Flush(bound);
}

LRESULT CALLBACK WindowRecords::SubclassProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam, UINT_PTR /*id*/, DWORD_PTR self) {
    auto* records = reinterpret_cast<WindowRecords*>(self);
    if (message == ReportMessage()) {
        // Takes ownership first, so the text is freed even when there is no pane to show it.
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
        if (records->notes != nullptr) {
            records->notes->AppendNote(*text, static_cast<COLORREF>(wParam));
        }
        return 0;
    }
    // The last message a window receives: the subclass has to be removed before the window is
    // gone, and the message still goes on to the default handling.
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, &WindowRecords::SubclassProc, kRecordsSubclassId);
    }
    return ::DefSubclassProc(window, message, wParam, lParam);
}
