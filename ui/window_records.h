// WindowRecords: the console's production record. It owns the record writer of the
// records folder and feeds it: each job's end (with the port, baud rate and production
// job the job started under), each line of the log pane (the mirror), and it keeps the tallies
// behind the batch summary line and the indicators' tooltips.
//
// Usage: SetFolder (optional, before Open), Open in OnInitDialog before the first log
// line, SetConnection from the port panel, SetJob whenever the job changes, BatchStarted
// on start-all, JobStarted and JobEnded from the ChannelHost, Close once the jobs have
// ended.
//
// Threads: Open, SetFolder, SetConnection, SetJob, BatchStarted and Close on the
// user-interface thread; JobStarted and JobEnded on workers; the mirror on the
// user-interface thread (where the pane appends). The writer's reports arrive on its
// own thread and are posted to the window, and so are the line forwarder's (one line
// when forwarding stops, one when it catches up), so that the writer never waits for the
// user-interface thread. connectionLock guards connection and startedUnder; it is taken
// alone and held for no call out (the tallies have locks of their own, also leaves).
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/channel_table.h"
#include "channels/job_outcome.h"
#include "channels/pending_channels.h"
#include "protocol/slim_lock.h"
#include "records/batch_tally.h"
#include "records/channel_day_tally.h"
#include "records/end_deadline.h"
#include "records/line_forwarder.h"
#include "records/record_writer.h"
#include "ui/channel_tips.h"
#include "ui/wnd/controls.h"

class DCSNotes;

// Who else hears of the record's events (the statistics, ui/console_statistics.h).
class RecordListener {
  public:
    struct DayCounts {
        long long succeeded = 0;
        long long notSucceeded = 0;
    };
    virtual ~RecordListener() = default;
    // On the user-interface thread: the port now connected (empty when disconnected) and
    // a press of start-all.
    virtual void ConnectionChanged(const std::string& port) = 0;
    virtual void BatchStarted() = 0;
    // On the job's worker, after the record was queued.
    virtual void JobRecorded(const JobResult& result, const AttemptContext& context) = 0;
    // On the user-interface thread: the channel's counts of the day for its tooltip;
    // nothing while they are not known (the tooltip then counts this run's jobs).
    virtual std::optional<DayCounts> ChannelDayCounts(int channelIndex) const = 0;
};

class WindowRecords {
  public:
    WindowRecords() = default;
    ~WindowRecords();
    WindowRecords(const WindowRecords&) = delete;
    WindowRecords& operator=(const WindowRecords&) = delete;

    // The folder records/ and logs/ go into; DefaultRecordsFolder() when never set.
    void SetFolder(std::filesystem::path folder);
    const std::filesystem::path& Folder() const { return folder; }

    // Who hears of connections, presses and jobs besides the record; set before Open.
    void SetListener(RecordListener* newListener) { listener = newListener; }
    // The station name of the records (UTF-8), before Open; the computer's name when
    // never set or empty.
    void SetStation(std::string name);
    // The station name as set (empty when the computer's name is used).
    const std::string& ConfiguredStation() const { return configuredStation; }
    // The station name the records carry: set by Open (the configured name or the
    // computer's).
    const std::string& Station() const { return station; }

    // The line folder the records and the log mirror are forwarded to, before Open;
    // nothing is forwarded when never set or empty.
    void SetLineFolder(std::filesystem::path folder);

    // Starts the writer and mirrors notes into it; dialog receives the writer's reports;
    // the indicators get their tooltips.
    void Open(HWND dialog, DCSNotes& notes, const std::array<CStatic, kChannelCount>& indicators);

    // The port and baud rate as connected; an empty port when disconnected.
    void SetConnection(const std::string& port, int baud);
    // The production job of the jobs started from now on: their rows carry it.
    void SetJob(const ProductionJob& job);

    // Start-all marked these channels: the jobs of its batch. Called under
    // channelPendingLock (the tally's lock is a leaf).
    void BatchStarted(const ChannelSet& channels);
    // A job took channelIndex: it runs under the present connection.
    void JobStarted(int channelIndex);
    // Writes the job's record, counts it, and appends the batch summary line when it
    // was the last job of a start-all.
    void JobEnded(const JobResult& result);

    // The tooltip of channelIndex's indicator, and the tooltip control.
    std::wstring TipText(int channelIndex) const;
    HWND Tooltip() const { return tips.Tooltip(); }

    // Before a press starts a channel: whether the folder can take the rows now (it
    // exists or can be made, its lock can be taken, today's file opened for append).
    // When not, appends a red line naming the folder and the reason and returns false.
    // Blocks the user-interface thread for kCheckBound at most.
    static constexpr std::chrono::milliseconds kCheckBound{1500};
    bool CheckWritable();

    // Writes what is queued and ends the writer by deadline, serving the window's
    // messages while it waits; what is still kept then is abandoned, never written
    // later. The line forwarder is closed by the same deadline. When records could not be written
    // and ask is set, tells the operator before they are lost, with the choice to try again (not at
    // a session's end, which leaves no time for a question); the deadline then counts from the last
    // answer.
    enum class IfNotWritten { Ask, DoNotAsk };
    static constexpr std::chrono::milliseconds kCloseBound{3000};
    void Close(IfNotWritten ifNotWritten = IfNotWritten::Ask,
               EndDeadline deadline = EndDeadline::In(kCloseBound));

    // Waits (bounded, serving the window's messages) until what is queued is on the
    // disk, without ending the writer: for a close that leaves workers running, which
    // may still add their records.
    bool WriteHeld(std::chrono::milliseconds bound);

    // The writer's counts (tests).
    WriterCounts Counts() const;
    bool Flush(std::chrono::milliseconds bound);

  private:
    struct ReportTarget;
    static LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);

    std::filesystem::path folder;
    bool folderGiven = false;  // by SetFolder: its parents are never made
    HWND dialog = nullptr;
    DCSNotes* notes = nullptr;
    std::string configuredStation;
    std::string station;
    // Where the writer's reports go; shared with the writer's callback, which may
    // outlive this object when closing passed its bound.
    std::shared_ptr<ReportTarget> target;
    std::filesystem::path lineFolder;
    // Before the writer, which pokes it: ends after it.
    std::unique_ptr<LineForwarder> forwarder;
    std::unique_ptr<RecordWriter> writer;
    BatchTally batch;
    ChannelDayTally channels;
    ChannelTips tips;
    RecordListener* listener = nullptr;

    mutable SlimLock connectionLock;
    AttemptContext connection;                               // (connectionLock)
    std::array<AttemptContext, kChannelCount> startedUnder;  // (connectionLock)
};
