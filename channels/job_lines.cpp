#include "channels/job_lines.h"

#include <array>
#include <string_view>

#include "channels/language.h"

namespace {

// One line in every language, in the order of Language. "{n}" stands for the channel
// number, "{reason}" for the link's error text (which stays in English). The Chinese
// lines are the console's original texts, byte for byte.
using LinePatterns = std::array<std::string_view, kLanguageCount>;

constexpr LinePatterns kNotConnected = {
    "串口没有链接....",
    "Serial port not connected....",
};
constexpr LinePatterns kCheckFailed = {
    "(短线)通道 {n} 失败:{reason}",
    "Channel {n} check failed: {reason}",
};
constexpr LinePatterns kStartFailed = {
    "启动通道 {n} 失败:{reason}",
    "Starting channel {n} failed: {reason}",
};
constexpr LinePatterns kStatusFailed = {
    "通道 {n} 状态异常:{reason}",
    "Channel {n} status error: {reason}",
};
constexpr LinePatterns kBurnSucceeded = {
    "通道 {n} 烧录成功",
    "Channel {n} programming succeeded",
};
constexpr LinePatterns kBurnFailed = {
    "通道 {n} 烧录失败",
    "Channel {n} programming failed",
};
constexpr LinePatterns kBurnInterrupted = {
    "通道 {n} 烧录中断",
    "Channel {n} programming interrupted",
};

// A start-all that skipped channels whose job runs or is about to: "{list}" names them
// ("3, 8"); English has a form for one channel and one for several.
constexpr LinePatterns kStillBurningOne = {
    "通道 {list} 仍在烧录, 本次未启动",
    "Channel {list} still burning: not started again",
};
constexpr LinePatterns kStillBurningMany = {
    "通道 {list} 仍在烧录, 本次未启动",
    "Channels {list} still burning: not started again",
};

// Channels switched off from their menu, left alone by start-all and a retry.
constexpr LinePatterns kChannelsOffOne = {
    "通道 {list} 已停用",
    "Channel {list} is switched off",
};
constexpr LinePatterns kChannelsOffMany = {
    "通道 {list} 已停用",
    "Channels {list} are switched off",
};
constexpr LinePatterns kChannelOn = {
    "通道 {n} 已启用",
    "Channel {n} is switched on",
};
constexpr LinePatterns kRetryFailedOne = {
    "重试失败通道 {list}",
    "Retrying failed channel {list}",
};
constexpr LinePatterns kRetryFailedMany = {
    "重试失败通道 {list}",
    "Retrying failed channels {list}",
};
constexpr LinePatterns kNoFailedChannels = {
    "没有要重试的失败通道, 未启动",
    "No failed channels to retry: nothing started",
};

constexpr int CountOf(std::string_view text, std::string_view part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Every language has the line, with the same placeholders as the first.
constexpr bool Complete(const LinePatterns& line) {
    for (std::string_view pattern : line) {
        if (pattern.empty() || CountOf(pattern, "{n}") != CountOf(line[0], "{n}") ||
            CountOf(pattern, "{reason}") != CountOf(line[0], "{reason}") ||
            CountOf(pattern, "{list}") != CountOf(line[0], "{list}")) {
            return false;
        }
    }
    return true;
}

static_assert(Complete(kNotConnected) && Complete(kCheckFailed) && Complete(kStartFailed) &&
                  Complete(kStatusFailed) && Complete(kBurnSucceeded) && Complete(kBurnFailed) &&
                  Complete(kBurnInterrupted) && Complete(kStillBurningOne) &&
                  Complete(kStillBurningMany) && Complete(kChannelsOffOne) &&
                  Complete(kChannelsOffMany) && Complete(kChannelOn) && Complete(kRetryFailedOne) &&
                  Complete(kRetryFailedMany) && Complete(kNoFailedChannels),
              "every job line needs every language, with the same placeholders");

// The line of the selected language with its placeholders filled in.
// "{reason}" and "{list}" both take text.
std::string Fill(const LinePatterns& line, int channelNumber, std::string_view reason = {}) {
    const std::string_view pattern = line[static_cast<std::size_t>(SelectedLanguage())];
    std::string text;
    std::size_t from = 0;
    for (std::size_t open = pattern.find('{'); open != std::string_view::npos;
         open = pattern.find('{', from)) {
        text.append(pattern.substr(from, open - from));
        const std::string_view rest = pattern.substr(open);
        if (rest.starts_with("{n}")) {
            text += std::to_string(channelNumber);
            from = open + 3;
        } else if (rest.starts_with("{reason}")) {
            text.append(reason);
            from = open + 8;
        } else if (rest.starts_with("{list}")) {
            text.append(reason);
            from = open + 6;
        } else {
            text += '{';
            from = open + 1;
        }
    }
    text.append(pattern.substr(from));
    return text;
}

}  // namespace

std::string NotConnectedLine() {
    return Fill(kNotConnected, 0);
}

std::string ChannelCheckFailedLine(int channelNumber, const std::string& reason) {
    return Fill(kCheckFailed, channelNumber, reason);
}

std::string ChannelStartFailedLine(int channelNumber, const std::string& reason) {
    return Fill(kStartFailed, channelNumber, reason);
}

std::string StatusFailedLine(int channelNumber, const std::string& reason) {
    return Fill(kStatusFailed, channelNumber, reason);
}

std::string BurnSucceededLine(int channelNumber) {
    return Fill(kBurnSucceeded, channelNumber);
}

std::string BurnFailedLine(int channelNumber) {
    return Fill(kBurnFailed, channelNumber);
}

std::string BurnInterruptedLine(int channelNumber) {
    return Fill(kBurnInterrupted, channelNumber);
}

namespace {

// "{list}" of a line about channels: their numbers joined by ", ".
std::string FillList(const LinePatterns& one, const LinePatterns& many,
                     const std::vector<int>& channelNumbers) {
    std::string list;
    for (int number : channelNumbers) {
        list += (list.empty() ? "" : ", ") + std::to_string(number);
    }
    return Fill(channelNumbers.size() == 1 ? one : many, 0, list);
}

}  // namespace

std::string StillBurningLine(const std::vector<int>& channelNumbers) {
    return FillList(kStillBurningOne, kStillBurningMany, channelNumbers);
}

std::string ChannelsOffLine(const std::vector<int>& channelNumbers) {
    return FillList(kChannelsOffOne, kChannelsOffMany, channelNumbers);
}

std::string ChannelOnLine(int channelNumber) {
    return Fill(kChannelOn, channelNumber);
}

std::string RetryFailedLine(const std::vector<int>& channelNumbers) {
    return FillList(kRetryFailedOne, kRetryFailedMany, channelNumbers);
}

std::string NoFailedChannelsLine() {
    return Fill(kNoFailedChannels, 0);
}

std::string UnexpectedReplyReason(int command) {
    // A reason, like the link's own texts: English in every language.
    return "Unexpected reply command " + std::to_string(command);
}
