/*
 * Answers one request at a time, from the configured faults first and the simulated burns last.
 * Answer tests in a fixed order: channel range, silence, configured error, wrong reply, then the
 * normal reply. A request caught by an earlier test never reaches the burns, so a start answered
 * with an error starts nothing. The options are held by reference and must outlive the controller.
 */
#include "tools/simulator/controller.h"

#include "protocol/result_code.h"

Package AckPackage() {
    const std::uint8_t data = 0x00;
    return MakePackage(CMD_ACK, &data);
}

Package ErrorReply(std::uint8_t code) {
    return MakePackage(CMD_ERROR, &code);
}

Package StatusReply(std::uint8_t index, std::uint8_t status) {
    const std::uint8_t data[2] = {index, status};
    return MakePackage(CMD_STATUS_REPLY, data);
}

// A rule for the exact channel wins over one for all channels. The result points into the options'
// map; null means no error is configured.
const std::uint8_t* Controller::ErrorFor(std::uint8_t command, int index) const {
    auto exact = options_.errors.find({command, index});
    if (exact != options_.errors.end()) {
        return &exact->second;
    }
    auto all = options_.errors.find({command, kAllChannels});
    return all != options_.errors.end() ? &all->second : nullptr;
}

bool Controller::HasRule(const std::set<RuleKey>& rules, std::uint8_t command, int index) const {
    return rules.count({command, index}) != 0 || rules.count({command, kAllChannels}) != 0;
}

bool Controller::IsSilent(std::uint8_t command, int index) const {
    return HasRule(options_.silent, command, index);
}

std::uint8_t Controller::Status(int index, double nowMs) {
    Burn& burn = burns_[index];
    const auto& sequence = options_.statusSequence[index];
    if (!sequence.empty()) {
        // A scripted sequence ignores the clock and repeats its last entry: 0, 0, 1 answers 0, 0,
        // 1, 1 and so on until a start resets the count.
        const std::size_t at = burn.queries < sequence.size() ? burn.queries : sequence.size() - 1;
        ++burn.queries;
        return sequence[at];
    }
    if (!burn.started) {
        return kStatusNeverStarted;
    }
    // Started at 1,000 ms with a burn of 8,000, a channel reports 0 up to 9,000 and its verdict
    // from then on.
    return nowMs < burn.startMs + options_.burnMs ? 0 : options_.verdict[index];
}

std::optional<Package> Controller::Answer(const Package& request, double nowMs) {
    const std::uint8_t command = request.command;
    int index = kAllChannels;
    if (command == CMD_CHANNEL_CHECK || command == CMD_CHANNEL_START ||
        command == CMD_STATUS_QUERY) {
        // Comes first because the index later selects array elements; a bad channel therefore gets
        // its error even when the command is set to stay silent.
        if (request.data[0] >= kChannelCount) {
            return ErrorReply(kCodeBadChannel);
        }
        index = request.data[0];
    }
    if (IsSilent(command, index)) {
        return std::nullopt;
    }
    if (const std::uint8_t* code = ErrorFor(command, index)) {
        return ErrorReply(*code);
    }
    if (HasRule(options_.wrongReply, command, index)) {
        const std::uint8_t channel = index == kAllChannels ? 0 : static_cast<std::uint8_t>(index);
        return command == CMD_STATUS_QUERY ? AckPackage() : StatusReply(channel, 0);
    }
    switch (command) {
        case CMD_LINK_CHECK:
        case CMD_CHANNEL_CHECK:
            return AckPackage();
        case CMD_CHANNEL_START:
            // A start while burning restarts the burn.
            burns_[index] = Burn{true, nowMs, 0};
            return AckPackage();
        case CMD_STATUS_QUERY:
            return StatusReply(static_cast<std::uint8_t>(index), Status(index, nowMs));
        default:
            // Replies (5, 254, 255) are never requests.
            return ErrorReply(RC_COMMAND_NOT_SUPPORT);
    }
}
