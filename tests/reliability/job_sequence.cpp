/*
 * Checks one job's events with a forward-only cursor that consumes an event when it fits what may
 * come next. ReadJob branches on the indicator states and lines it meets, so the path taken
 * decides the ending, and a failure line yields its reason as the text after a fixed prefix. At
 * the first event that does not fit, Problem names what was expected and what stands at the
 * cursor. A journal that fits to its end gets one last comparison, between the reason and the
 * link's report.
 */
#include "job_sequence.h"

#include <vector>

#include "channels/channel_state.h"

namespace {

constexpr unsigned long kRed = 255;
constexpr unsigned long kGreen = 57600;

const char* const kLinkReports[] = {"Timeout...", "Serial port exception...",
                                    "SerialPort Not connect"};

// Walks a journal from its first event; each Take consumes one matching event.
class Cursor {
  public:
    explicit Cursor(const std::vector<JobEvent>& events) : events(events) {}

    bool AtEnd() const { return at == events.size(); }

    bool Take(JobEvent::Kind kind) {
        if (AtEnd() || events[at].kind != kind) {
            return false;
        }
        ++at;
        return true;
    }

    // A mismatch leaves the cursor in place, so ReadJob can try one state after another on the
    // same event.
    bool TakeState(ChannelState state) {
        if (AtEnd() || events[at].kind != JobEvent::State || events[at].state != state) {
            return false;
        }
        ++at;
        return true;
    }

    bool TakeNote(const std::string& text, unsigned long colour) {
        std::string rest;
        return TakeNoteWithPrefix(text, colour, rest) && rest.empty();
    }

    // A line that starts with prefix; rest gets what follows it.
    bool TakeNoteWithPrefix(const std::string& prefix, unsigned long colour, std::string& rest) {
        // A text shorter than the prefix compares unequal and does not throw, since position 0 is
        // valid even in an empty string.
        if (AtEnd() || events[at].kind != JobEvent::Note || events[at].colour != colour ||
            events[at].text.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        rest = events[at].text.substr(prefix.size());
        ++at;
        return true;
    }

    // The link's own red report, if one comes next.
    bool TakeLinkReport(std::string& report) {
        for (const char* text : kLinkReports) {
            if (TakeNote(text, kRed)) {
                report = text;
                return true;
            }
        }
        return false;
    }

    std::string Next() const { return AtEnd() ? "the end" : events[at].Describe(); }

  private:
    // Held by reference, so the journal must outlive the cursor.
    const std::vector<JobEvent>& events;
    std::size_t at = 0;
};

// Starts from a fresh reading: whatever ReadJob had gathered is dropped and ending is back at its
// default, LinkFailed. Callers must therefore look at problem before they trust ending.
JobReading Problem(const Cursor& cursor, const std::string& expected) {
    JobReading reading;
    reading.problem = "expected " + expected + ", found " + cursor.Next();
    return reading;
}

}  // namespace

const char* JobEndingName(JobEnding ending) {
    switch (ending) {
        case JobEnding::LinkFailed:
            return "link check failed";
        case JobEnding::CheckFailed:
            return "channel check failed";
        case JobEnding::StartFailed:
            return "start failed";
        case JobEnding::StatusFailed:
            return "status query failed";
        case JobEnding::Succeeded:
            return "burn succeeded";
        case JobEnding::BurnFailed:
            return "burn failed";
    }
    return "?";
}

JobReading ReadJob(const JobJournal& job) {
    // The lines count channels from 1: index 4 is written as "5".
    const std::string n = std::to_string(job.channelIndex + 1);
    Cursor c(job.events);
    JobReading r;
    if (!c.Take(JobEvent::Disable)) {
        return Problem(c, "the button disabled");
    }
    if (!c.TakeState(CHANNEL_UNKNOWN)) {
        return Problem(c, "CHANNEL_UNKNOWN");
    }
    // A link report belongs to the exchange that failed, so it may only come right
    // before the failure's own indicator or line.
    bool reported = c.TakeLinkReport(r.linkReport);
    // Two endings share this state, so the line after it tells them apart.
    if (c.TakeState(CHANNEL_DISCONNECTED)) {
        if (c.TakeNote("串口没有链接....", kRed)) {
            r.ending = JobEnding::LinkFailed;
        } else if (c.TakeNoteWithPrefix("(短线)通道 " + n + " 失败:", kRed, r.reason)) {
            r.ending = JobEnding::CheckFailed;
        } else {
            return Problem(c, "the line of a failed link or channel check");
        }
    } else if (!reported && c.TakeState(CHANNEL_CONNECTED)) {
        // Only reached with reported still false, so the flag now speaks for the start step. If a
        // report is taken here, CHANNEL_BUSY is refused below and only CHANNEL_FAILED fits.
        reported = c.TakeLinkReport(r.linkReport);
        if (c.TakeState(CHANNEL_FAILED)) {
            if (!c.TakeNoteWithPrefix("启动通道 " + n + " 失败:", kRed, r.reason)) {
                return Problem(c, "the line of a failed start");
            }
            r.ending = JobEnding::StartFailed;
        } else if (!reported && c.TakeState(CHANNEL_BUSY)) {
            reported = c.TakeLinkReport(r.linkReport);
            // A failed status query writes its line before CHANNEL_FAILED, while a failed burn
            // shows CHANNEL_FAILED first. Both close with the same green verdict, so this order is
            // what separates the two endings.
            if (c.TakeNoteWithPrefix("通道 " + n + " 状态异常:", kRed, r.reason)) {
                if (!c.TakeState(CHANNEL_FAILED)) {
                    return Problem(c, "CHANNEL_FAILED after a failed status query");
                }
                if (!c.TakeNote("通道 " + n + " 烧录失败", kGreen)) {
                    return Problem(c, "the failed verdict after a failed status query");
                }
                r.ending = JobEnding::StatusFailed;
            } else if (!reported && c.TakeState(CHANNEL_SUCCEEDED)) {
                if (!c.TakeNote("通道 " + n + " 烧录成功", kGreen)) {
                    return Problem(c, "the green success verdict");
                }
                r.ending = JobEnding::Succeeded;
            } else if (!reported && c.TakeState(CHANNEL_FAILED)) {
                if (!c.TakeNote("通道 " + n + " 烧录失败", kGreen)) {
                    return Problem(c, "the green failure verdict");
                }
                r.ending = JobEnding::BurnFailed;
            } else {
                return Problem(c, "a verdict or a failed status query");
            }
        } else {
            return Problem(c, "CHANNEL_FAILED or CHANNEL_BUSY after the channel check");
        }
    } else {
        return Problem(c, "CHANNEL_DISCONNECTED or CHANNEL_CONNECTED");
    }
    if (!c.Take(JobEvent::Enable)) {
        return Problem(c, "the button enabled again");
    }
    if (!c.AtEnd()) {
        return Problem(c, "the end of the job");
    }
    // LinkFailed is left out because its line carries no reason. For the others, a report
    // "Timeout..." followed by the reason "Serial port exception..." sets problem, but here ending
    // and reason stay filled in.
    if (reported && r.ending != JobEnding::LinkFailed && r.reason != r.linkReport) {
        r.problem =
            "the line's reason [" + r.reason + "] is not the link's report [" + r.linkReport + "]";
    }
    return r;
}
