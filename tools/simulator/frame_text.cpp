/*
 * Turns command codes, channel indexes and raw bytes into the short texts used in log lines and
 * summary keys. Describe builds on CommandName, upper-casing its result and then adding the fields
 * that the command carries. Nothing here keeps state.
 */
#include "tools/simulator/frame_text.h"

#include <cctype>
#include <cstdio>

#include "protocol/result_code.h"
#include "tools/simulator/options.h"

std::string CommandName(std::uint8_t command) {
    switch (command) {
        case CMD_LINK_CHECK:
            return "link";
        case CMD_CHANNEL_CHECK:
            return "check";
        case CMD_CHANNEL_START:
            return "start";
        case CMD_STATUS_QUERY:
            return "status";
        case CMD_STATUS_REPLY:
            return "status_reply";
        case CMD_ACK:
            return "ack";
        case CMD_ERROR:
            return "error";
        default:
            return "cmd" + std::to_string(command);
    }
}

// Index 4 gives "ch5"; -1 and 24 both give "ch?", so a bad index from the wire still yields a
// usable key.
std::string ChannelName(int index) {
    if (index < 0 || index >= kChannelCount) {
        return "ch?";
    }
    return "ch" + std::to_string(index + 1);
}

bool NamesChannel(std::uint8_t command) {
    return command == CMD_CHANNEL_CHECK || command == CMD_CHANNEL_START ||
           command == CMD_STATUS_QUERY || command == CMD_STATUS_REPLY;
}

std::string Describe(const Package& package) {
    std::string text = CommandName(package.command);
    for (char& c : text) {
        // toupper is undefined for negative values, hence the step through unsigned char.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (NamesChannel(package.command)) {
        // The index is printed without a range check, unlike in ChannelName: a data byte of 200
        // shows as ch=201.
        text += " ch=" + std::to_string(package.data[0] + 1);
    }
    if (package.command == CMD_STATUS_REPLY) {
        text += " status=" + std::to_string(package.data[1]);
    } else if (package.command == CMD_ERROR) {
        text += " code=" + std::to_string(package.data[0]) + " (" +
                ResultCodeText(package.data[0]) + ")";
    }
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    // Two hex digits and the terminating zero need three chars, so a byte fits.
    char digits[4];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X", byte);
        if (!text.empty()) {
            text += ' ';
        }
        text += digits;
    }
    return text;
}
