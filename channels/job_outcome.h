// How a channel job ended, in the words the production record, the headless runner's
// JSON and the window's summaries all use. The words are part of the record's file
// format and of what line automation parses: never change one, only add.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class JobOutcome : std::uint8_t {
    Succeeded,     // status 1
    Failed,        // another non-zero status, or a burn that never ended
    Refused,       // the controller answered CMD_ERROR or with another command
    NoAnswer,      // silence, a malformed reply or a serial error
    NotConnected,  // no port at the link check
    Interrupted,   // stopped by a disconnect, a close or an interrupt of the run
};
constexpr int kJobOutcomeCount = 6;

// Where the job ended: the step whose exchange decided the outcome.
enum class JobStep : std::uint8_t {
    LinkCheck,
    ChannelCheck,
    ChannelStart,
    Status,
};
constexpr int kJobStepCount = 4;

// "succeeded", "failed", "refused", "no_answer", "not_connected", "interrupted".
const char* OutcomeWord(JobOutcome outcome);
// "link_check", "channel_check", "channel_start", "status".
const char* StepWord(JobStep step);
// The inverse of OutcomeWord and StepWord; nothing for any other text.
std::optional<JobOutcome> ParseOutcomeWord(std::string_view word);
std::optional<JobStep> ParseStepWord(std::string_view word);

// One attempt of one channel, as RunChannelJob reports it to its host when it ends.
struct JobResult {
    int channelIndex = -1;  // 0-based; the record shows ChannelNumber
    JobOutcome outcome = JobOutcome::Interrupted;
    JobStep step = JobStep::LinkCheck;
    std::optional<int> code;    // result code when the controller refused with CMD_ERROR
    std::string reason;         // the reason exactly as the log shows it; empty if none
    std::optional<int> status;  // status byte of the last status reply
    int polls = 0;              // status queries written to the line whole
    std::chrono::system_clock::time_point started;  // wall clock, for the record
    std::chrono::system_clock::time_point ended;
    std::chrono::milliseconds duration{0};  // measured on a steady clock
};
