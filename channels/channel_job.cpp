#include "channels/channel_job.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "channels/channel_host.h"
#include "channels/channel_table.h"
#include "channels/job_lines.h"
#include "channels/job_outcome.h"
#include "channels/worker_gate.h"
#include "protocol/controller_link.h"
#include "protocol/package.h"

namespace {

// Status byte of a CMD_STATUS_REPLY (its second data byte).
constexpr std::uint8_t kStatusRunning = 0;
constexpr std::uint8_t kStatusSucceeded = 1;

struct StepOutcome {
    bool succeeded = false;
    Package reply = EmptyPackage();
    std::string reason;  // why the step failed, copied under exchangeLock
    // How a failed step failed, judged under exchangeLock.
    JobOutcome failure = JobOutcome::NoAnswer;
    std::optional<int> refusedCode;  // the controller's CMD_ERROR code
    // The owner cut the exchange (a disconnect or a close), or took the port away
    // after the job had found it: the verdict is not known.
    bool cut = false;
    // The whole request went out on the line.
    bool sent = false;
};

// A failed step: the controller answered but not as asked (refused), the port was not
// there, or no valid answer came.
void JudgeFailure(const ControllerLink& link, bool exchanged, StepOutcome& outcome) {
    if (exchanged) {
        outcome.failure = JobOutcome::Refused;
    } else if (outcome.reply.command == CMD_ERROR && !link.replyMalformed) {
        outcome.failure = JobOutcome::Refused;
        outcome.refusedCode = outcome.reply.data[0];
    } else if (outcome.reason == link.ResultText(RC_SERIAL_NOT_CONNECTED)) {
        outcome.failure = JobOutcome::NotConnected;
    } else {
        outcome.failure = JobOutcome::NoAnswer;
    }
}

// One exchange, with exchangeLock held from building the request until the reply has
// been judged and the reason copied; never held while the window is touched by the
// job itself (the link's own reports do run under it). portFound: an earlier step of
// this job found the port, so finding none now means the owner took it away (a job
// that waited for exchangeLock through a disconnect): cut, without asking the link,
// which would report a missing port.
StepOutcome RunStep(ControllerLink& link, std::uint8_t command, const std::uint8_t* payload,
                    std::uint8_t expectedReply, bool portFound) {
    StepOutcome outcome;
    ExchangeGuard hold(link.exchangeLock);
    if (portFound && !link.PortReady()) {
        outcome.cut = true;
        return outcome;
    }
    const Package request = MakePackage(command, payload);
    outcome.reply = EmptyPackage();
    const bool exchanged = link.Exchange(request, outcome.reply);
    outcome.sent = link.requestSent;
    outcome.succeeded = exchanged && outcome.reply.command == expectedReply;
    outcome.cut = !exchanged && link.exchangeCut;
    if (!outcome.succeeded && !outcome.cut) {
        outcome.reason = exchanged ? UnexpectedReplyReason(outcome.reply.command) : link.errorText;
        JudgeFailure(link, exchanged, outcome);
    }
    return outcome;
}

class ChannelJob {
  public:
    ChannelJob(ChannelHost& host, int channelIndex)
        : host(host),
          index(static_cast<std::uint8_t>(channelIndex)),
          number(ChannelNumber(channelIndex)) {
        result.channelIndex = channelIndex;
    }

    // Runs the steps and says how they ended.
    JobResult Run() {
        result.started = std::chrono::system_clock::now();
        const auto start = std::chrono::steady_clock::now();
        RunSteps();
        result.ended = std::chrono::system_clock::now();
        result.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return result;
    }

  private:
    // The four steps; returns when the job has reached a verdict or was stopped.
    void RunSteps() {
        const std::uint8_t linkPayload[1] = {0x00};
        const std::uint8_t channelPayload[1] = {index};
        const std::uint8_t startPayload[2] = {index, 0x00};

        StepOutcome step;
        result.step = JobStep::LinkCheck;
        if (!Exchange(CMD_LINK_CHECK, linkPayload, CMD_ACK, step)) {
            return;
        }
        if (!step.succeeded) {
            host.SetChannelState(index, CHANNEL_DISCONNECTED);
            host.AppendNote(NotConnectedLine(), kJobErrorColour);
            return;
        }

        result.step = JobStep::ChannelCheck;
        if (!Exchange(CMD_CHANNEL_CHECK, channelPayload, CMD_ACK, step)) {
            return;
        }
        if (!step.succeeded) {
            host.SetChannelState(index, CHANNEL_DISCONNECTED);
            host.AppendNote(ChannelCheckFailedLine(number, step.reason), kJobErrorColour);
            return;
        }
        host.SetChannelState(index, CHANNEL_CONNECTED);

        result.step = JobStep::ChannelStart;
        if (!Exchange(CMD_CHANNEL_START, startPayload, CMD_ACK, step)) {
            return;
        }
        if (!step.succeeded) {
            host.SetChannelState(index, CHANNEL_FAILED);
            host.AppendNote(ChannelStartFailedLine(number, step.reason), kJobErrorColour);
            return;
        }
        host.SetChannelState(index, CHANNEL_BUSY);

        result.step = JobStep::Status;
        const auto burnStarted = std::chrono::steady_clock::now();
        const auto burnLimit = host.BurnLimit();
        // Poll without pause: the reply wait paces the polls, and the lock is left
        // between polls so that other channels' exchanges run in between.
        for (;;) {
            if (!Exchange(CMD_STATUS_QUERY, channelPayload, CMD_STATUS_REPLY, step)) {
                return;
            }
            if (!step.succeeded) {
                host.AppendNote(StatusFailedLine(number, step.reason), kJobErrorColour);
                host.SetChannelState(index, CHANNEL_FAILED);
                host.AppendNote(BurnFailedLine(number), kJobVerdictColour);
                return;
            }
            const std::uint8_t status = step.reply.data[1];
            result.status = status;
            if (status == kStatusRunning) {
                if (burnLimit && std::chrono::steady_clock::now() - burnStarted >= *burnLimit) {
                    result.outcome = JobOutcome::Failed;
                    result.reason = kBurnTimeoutReason;
                    host.SetChannelState(index, CHANNEL_FAILED);
                    host.AppendNote(BurnFailedLine(number), kJobVerdictColour);
                    return;
                }
                continue;
            }
            if (status == kStatusSucceeded) {
                result.outcome = JobOutcome::Succeeded;
                host.SetChannelState(index, CHANNEL_SUCCEEDED);
                host.AppendNote(BurnSucceededLine(number), kJobVerdictColour);
            } else {
                result.outcome = JobOutcome::Failed;
                host.SetChannelState(index, CHANNEL_FAILED);
                host.AppendNote(BurnFailedLine(number), kJobVerdictColour);
            }
            return;
        }
    }

    // Runs one step unless the owner asked the jobs to stop; false means the job was
    // interrupted: a stop seen before the exchange, an exchange the owner cut (a
    // disconnect or a close), or a port taken away after the link check. The job then
    // shows "unknown" and one red line, and its outcome stays Interrupted. A failed
    // step sets the job's outcome, code and reason.
    bool Exchange(std::uint8_t command, const std::uint8_t* payload, std::uint8_t expected,
                  StepOutcome& step) {
        if (host.Workers().StopRequested()) {
            return Interrupted();
        }
        step = RunStep(host.Link(), command, payload, expected, result.step != JobStep::LinkCheck);
        // Counted as the controller can have seen them: not a query that a stop or a
        // disconnect refused while it waited for the line.
        if (command == CMD_STATUS_QUERY && step.sent) {
            ++result.polls;
        }
        if (step.succeeded) {
            return true;
        }
        if (step.cut || host.Workers().StopRequested()) {
            return Interrupted();
        }
        result.outcome = step.failure;
        result.code = step.refusedCode;
        result.reason = step.reason;
        return true;
    }

    bool Interrupted() {
        result.outcome = JobOutcome::Interrupted;
        host.SetChannelState(index, CHANNEL_UNKNOWN);
        host.AppendNote(BurnInterruptedLine(number), kJobErrorColour);
        return false;
    }

    ChannelHost& host;
    const std::uint8_t index;
    const int number;
    JobResult result;
};

}  // namespace

int RunChannelJob(ChannelHost& host) {
    if (host.Workers().StopRequested()) {
        return -1;
    }
    const int channelIndex = host.TakePendingChannel();
    if (channelIndex < 0) {
        return -1;
    }
    host.EnableChannelButton(channelIndex, false);
    host.SetChannelState(static_cast<std::uint8_t>(channelIndex), CHANNEL_UNKNOWN);
    const JobResult result = ChannelJob(host, channelIndex).Run();
    host.JobEnded(result);
    host.ChannelJobDone(channelIndex);
    host.EnableChannelButton(channelIndex, true);
    return 0;
}

int RunChannelWorker(ChannelHost& host) {
    const int result = RunChannelJob(host);
    host.Workers().Leave();
    return result;
}
