// JSON Lines: one object per event, "event" and "time" first, flushed at once so that
// a reader at the other end of a pipe sees each event as it happens.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "channels/channel_table.h"
#include "protocol/slim_lock.h"
#include "records/local_time.h"
#include "runner/run_output.h"

using Json = nlohmann::ordered_json;

namespace {

// The ordered JSON type keeps insertion order, so fields a caller adds later follow these two in
// the order they are assigned. The time is the caller's, not the moment of writing, so lines from
// several threads need not be in time order.
Json Event(const char* name, std::chrono::system_clock::time_point time) {
    return Json{{"event", name}, {"time", IsoTimestamp(ToLocalTime(time))}};
}

// The fields of a job's end, named as the production record's columns; empty values
// are null.
void AddJobFields(Json& event, const JobResult& result) {
    event["channel"] = ChannelNumber(result.channelIndex);
    event["outcome"] = OutcomeWord(result.outcome);
    event["step"] = StepWord(result.step);
    // Both branches are built as Json so the conditional has one type; the key is written even
    // without a value, which gives job_end lines the same set of keys.
    event["code"] = result.code ? Json(*result.code) : Json(nullptr);
    event["reason"] = result.reason.empty() ? Json(nullptr) : Json(result.reason);
    event["status"] = result.status ? Json(*result.status) : Json(nullptr);
    event["polls"] = result.polls;
    // count() is the bare number in the duration's own unit; nothing here converts it to
    // milliseconds.
    event["duration_ms"] = result.duration.count();
}

// Each override builds a complete object from its arguments and hands it to Write. The lock is the
// only state, so events depend on nothing sent before them.
class JsonOutput : public RunOutput {
  public:
    void RunStarted(const RunStart& start) override {
        Json event = Event("run_start", start.time);
        event["port"] = start.port;
        event["baud"] = start.baud;
        // Made an array explicitly: a default Json would print as null, not [], when no channel
        // starts.
        Json channels = Json::array();
        for (int index : start.channels) {
            channels.push_back(ChannelNumber(index));
        }
        event["channels"] = std::move(channels);
        event["lot"] = start.job.lot;
        event["product"] = start.job.product;
        event["operator"] = start.job.operatorName;
        event["quantity"] = start.job.quantity ? Json(*start.job.quantity) : Json(nullptr);
        event["good_before"] = start.goodBefore ? Json(*start.goodBefore) : Json(nullptr);
        Json notStarted = Json::array();
        for (const NotStarted& channel : start.notStarted) {
            notStarted.push_back(
                {{"channel", ChannelNumber(channel.channelIndex)}, {"reason", channel.reason}});
        }
        event["not_started"] = std::move(notStarted);
        // Without socket data the key is left out, unlike quantity, which becomes null; an empty
        // list still prints as [].
        if (start.sockets) {
            Json sockets = Json::array();
            for (const SocketUse& socket : *start.sockets) {
                sockets.push_back({{"channel", ChannelNumber(socket.channelIndex)},
                                   {"insertions", socket.insertions},
                                   {"life", socket.life}});
            }
            event["sockets"] = std::move(sockets);
        }
        Write(event);
    }

    void JobStarted(int channelIndex, std::chrono::system_clock::time_point time) override {
        Json event = Event("job_start", time);
        event["channel"] = ChannelNumber(channelIndex);
        Write(event);
    }

    void JobEnded(const JobResult& result) override {
        Json event = Event("job_end", result.ended);
        AddJobFields(event, result);
        Write(event);
    }

    // Carries totals only, not end.results. In RunBurns a channel held back by its socket counts
    // as failed without a job: of three requested, two burned well and one held back give
    // succeeded 2, failed 1.
    void RunEnded(const RunEnd& end) override {
        Json event = Event("run_end", end.time);
        event["succeeded"] = end.succeeded;
        event["failed"] = end.failed;
        event["started"] = end.started;
        event["duration_ms"] = end.duration.count();
        event["exit_code"] = end.exitCode;
        // Present only when true, so a reader takes its absence as false.
        if (end.lotComplete) {
            event["lot_complete"] = true;
        }
        // Tests whether a count exists, not its value: 0 is still written.
        if (end.recordsNotWritten) {
            event["records_not_written"] = *end.recordsNotWritten;
        }
        if (end.portError) {
            event["port_error"] = {{"port", end.portError->port},
                                   {"kind", end.portError->kind},
                                   {"text", end.portError->text}};
        }
        Write(event);
    }

  private:
    void Write(const Json& event) {
        // Replace, not throw, should a reason ever carry bytes that are not UTF-8.
        const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace);
        // Text, newline and flush are three calls; without the lock another thread's event could
        // land between them. The text is built before locking, so threads wait only for the output
        // itself.
        std::lock_guard<SlimLock> hold(writeLock);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    SlimLock writeLock;  // one line at a time from any thread
};

}  // namespace

std::unique_ptr<RunOutput> MakeJsonOutput() {
    return std::make_unique<JsonOutput>();
}
