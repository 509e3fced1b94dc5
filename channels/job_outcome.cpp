/*
 * Turns outcomes and steps into fixed words and back, through arrays indexed by the enum's value:
 * the words must stand in the order of the enumerators.
 */
#include "channels/job_outcome.h"

#include <array>

namespace {

constexpr std::array<const char*, kJobOutcomeCount> kOutcomeWords = {
    "succeeded", "failed", "refused", "no_answer", "not_connected", "interrupted"};
constexpr std::array<const char*, kJobStepCount> kStepWords = {"link_check", "channel_check",
                                                               "channel_start", "status"};

// The position of the match becomes the enum value: "refused", at 2, gives JobOutcome::Refused.
// The whole word must match, case included.
template <typename Enum, std::size_t N>
std::optional<Enum> FindWord(const std::array<const char*, N>& words, std::string_view word) {
    for (std::size_t i = 0; i < N; ++i) {
        if (word == words[i]) {
            return static_cast<Enum>(i);
        }
    }
    return std::nullopt;
}

}  // namespace

const char* OutcomeWord(JobOutcome outcome) {
    return kOutcomeWords[static_cast<std::size_t>(outcome)];
}

// step must be a declared enumerator, since its value is the index.
const char* StepWord(JobStep step) {
    return kStepWords[static_cast<std::size_t>(step)];
}

std::optional<JobOutcome> ParseOutcomeWord(std::string_view word) {
    return FindWord<JobOutcome>(kOutcomeWords, word);
}

std::optional<JobStep> ParseStepWord(std::string_view word) {
    return FindWord<JobStep>(kStepWords, word);
}
