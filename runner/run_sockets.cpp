/*
 * Reads the day files of the records folder to learn how worn the sockets are and which channels
 * failed today, and appends socket replacements there. SocketsPlaceOf fixes the folder, station
 * and port, and the other functions look at that place alone. Recording a replacement and planning
 * a run share one count of insertions but treat its failure differently: a replacement is refused,
 * while a run goes ahead with the channels requested. Channels are 0-based indices in the program
 * and numbers from 1 in the files and messages.
 */
#include "runner/run_sockets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "channels/channel_table.h"
#include "channels/job_texts.h"
#include "records/local_time.h"
#include "records/record_check.h"
#include "records/record_files.h"
#include "records/record_paths.h"
#include "records/record_writer.h"
#include "records/socket_file.h"
#include "report/last_outcomes.h"
#include "report/socket_insertions.h"
#include "report/socket_summaries.h"
#include "runner/runner_texts.h"

namespace {

// A line of the sockets on stderr (channels/job_texts.h, shared with the console's pane).
void SaySockets(const std::string& line) {
    std::fprintf(stderr, "orvalen-run: %s\n", line.c_str());
}

// hardware_concurrency may return 0 when the number is unknown, which becomes 1 thread; 16 cores
// give 4.
int CountingThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// The insertions of the place's sockets of channels (0-based); an error when a file of
// the folder could not be read.
std::string CountInsertions(const RunSocketsPlace& place, const std::vector<int>& channels,
                            std::vector<std::uint64_t>& insertions) {
    SocketScope scope{place.station, place.port, {}};
    for (int index : channels) {
        scope.channels.push_back(ChannelNumber(index));
    }
    const SocketInsertions counted =
        CountSocketInsertions(*PlatformReportFiles(), place.recordsFolder, scope,
                              SocketCountOptions{CountingThreads(), DefaultSocketSummaries(), {}});
    // One unreadable file voids the whole count, since a sum without it could make a worn socket
    // look fresh. The caller's vector is then left untouched.
    if (!counted.unreadable.empty()) {
        return counted.unreadable.front();
    }
    // The result runs parallel to channels: insertions[i] belongs to channels[i], and both callers
    // index it that way. A channel without an entry gets 0, which keeps the two in step.
    insertions.clear();
    for (int index : channels) {
        const auto found =
            counted.sockets.find(SocketKey{place.station, place.port, ChannelNumber(index)});
        insertions.push_back(found != counted.sockets.end() ? found->second.insertions : 0);
    }
    return {};
}

}  // namespace

RunSocketsPlace SocketsPlaceOf(const RunOptions& options) {
    RunSocketsPlace place;
    place.defaultFolder = options.recordsDir.empty();
    const std::filesystem::path folder =
        place.defaultFolder ? DefaultRecordsFolder() : std::filesystem::u8path(options.recordsDir);
    // The record writer keeps its day files in folder/records.
    if (!folder.empty()) {
        // Without a folder the path stays empty, and the functions below test for that.
        place.recordsFolder = folder / "records";
    }
    place.station = options.station.empty() ? StationName() : options.station;
    place.port = options.port;
    return place;
}

std::string RecordSocketReplacements(const RunSocketsPlace& place, const std::vector<int>& channels,
                                     const std::string& operatorName) {
    if (place.recordsFolder.empty()) {
        return Texts().noRecordsFolder;
    }
    // recordsFolder is the "records" subfolder; its parent is the folder that the user gave or the
    // default, so that one is checked and named in messages.
    const std::string folderText = RecordPathText(place.recordsFolder.parent_path());
    RecordCheck check;
    check.folder = place.recordsFolder.parent_path();
    check.makeParents = place.defaultFolder;
    check.lockBound = kRecordLockBound;
    check.bound = check.lockBound + std::chrono::seconds(2);
    if (const std::string reason = CheckRecordsFolder(check); !reason.empty()) {
        return folderText + ": " + Texts().folderUnwritable + ": " + reason;
    }
    // Counted before the rows are appended, because a replacement starts the count anew: each row
    // keeps the number its old socket had reached.
    std::vector<std::uint64_t> insertions;
    if (std::string error = CountInsertions(place, channels, insertions); !error.empty()) {
        return SocketsNotCountedLine(error);
    }
    // One time for all rows, so replacements recorded together share the same moment.
    const auto now = std::chrono::system_clock::now();
    std::vector<SocketReplacementRow> rows;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        rows.push_back(SocketReplacementRow{now, place.station, place.port, channels[i],
                                            operatorName, insertions[i]});
    }
    const DayFiles::Append append = AppendSocketReplacements(
        *PlatformRecordFiles(), place.recordsFolder, rows, kRecordLockBound);
    if (!append.error.empty()) {
        return folderText + ": " + Texts().folderUnwritable + ": " + append.error;
    }
    // A partial row set aside does not fail the call; it is just reported.
    for (const std::string& aside : append.setAside) {
        std::fprintf(stderr, "orvalen-run: %s: %s %s\n", Texts().recordWord,
                     Texts().partialRowSetAside, aside.c_str());
    }
    // Announced after the append has succeeded, so no replacement is claimed that was not
    // recorded.
    for (std::size_t i = 0; i < channels.size(); ++i) {
        SaySockets(SocketReplacedLine(ChannelNumber(channels[i]), insertions[i]));
    }
    return {};
}

FailedToday FailedChannelsToday(const RunSocketsPlace& place) {
    FailedToday result;
    if (place.recordsFolder.empty()) {
        return result;
    }
    // The day is the local one: shortly after midnight the new day's file is read, and failures
    // from the evening before are not found.
    const std::string today = DayName(ToLocalTime(std::chrono::system_clock::now()));
    const LastOutcomes last =
        ReadLastOutcomes(*PlatformReportFiles(), place.recordsFolder / RecordPath(today + ".csv"),
                         place.station, place.port);
    // An error is handed on together with the channels that could be read; the caller has to look
    // at both.
    result.error = last.error;
    for (const auto& [channel, outcome] : last.byChannel) {
        // The number comes from a file, so it is tested before it becomes an index: 24 gives 23,
        // while 0 or 25 is passed over. A channel without an outcome today is not counted as
        // failed.
        if (outcome != JobOutcome::Succeeded && channel >= 1 && channel <= kChannelCount) {
            result.channels.push_back(channel - 1);
        }
    }
    return result;
}

SocketPlan PlanSockets(const RunSocketsPlace& place, const std::vector<int>& channels,
                       std::uint64_t life) {
    SocketPlan plan;
    // The answer when no life is set or the count fails: the requested channels all start and
    // sockets stays unset, meaning not counted.
    plan.start = channels;
    if (life == 0 || channels.empty()) {
        return plan;
    }
    std::vector<std::uint64_t> insertions;
    if (std::string error = CountInsertions(place, channels, insertions); !error.empty()) {
        SaySockets(SocketsNotCountedLine(error));
        return plan;
    }
    plan.start.clear();
    // From here the sockets count as known, so the optional is filled even before the first entry.
    plan.sockets.emplace();
    for (std::size_t i = 0; i < channels.size(); ++i) {
        const int index = channels[i];
        const std::uint64_t used = insertions[i];
        // Listed for each requested channel, including those held back below.
        plan.sockets->push_back(SocketUse{index, used, life});
        if (AtSocketLife(used, life)) {
            plan.notStarted.push_back(NotStarted{index, "socket_life"});
            // The last argument is the option that records the replacement, ready to type: index 4
            // gives "--socket-replaced 5".
            SaySockets(SocketAtLifeLine(ChannelNumber(index), used, life,
                                 "--socket-replaced " + std::to_string(ChannelNumber(index))));
            continue;
        }
        // A socket near its life brings a warning, but its channel still starts.
        if (NearSocketLife(used, life)) {
            SaySockets(SocketNearLifeLine(ChannelNumber(index), used, life));
        }
        // Appended in the order of the request, so a sorted list stays sorted after channels are
        // held back.
        plan.start.push_back(index);
    }
    return plan;
}
