// The log lines a channel job writes (UTF-8) and their colours (COLORREF), in the
// language selected at start (channels/language.h).
#pragma once

#include <string>
#include <vector>

constexpr unsigned long kJobErrorColour = 255;          // red
constexpr unsigned long kJobVerdictColour = 57600;      // green 0x0000E100
constexpr unsigned long kJobNoticeColour = 0x000097DA;  // orange

std::string NotConnectedLine();
std::string ChannelCheckFailedLine(int channelNumber, const std::string& reason);
std::string ChannelStartFailedLine(int channelNumber, const std::string& reason);
std::string StatusFailedLine(int channelNumber, const std::string& reason);
std::string BurnSucceededLine(int channelNumber);
std::string BurnFailedLine(int channelNumber);
// A job cut by a disconnect or a close: the verdict is not known (red).
std::string BurnInterruptedLine(int channelNumber);
// A start-all that left channels alone because their job runs (or is about to):
// their numbers, ascending (orange).
std::string StillBurningLine(const std::vector<int>& channelNumbers);
// Start-all, a retry or a channel's menu: the switched-off channels left alone, their
// numbers ascending ("通道 5, 12 已停用") (orange).
std::string ChannelsOffLine(const std::vector<int>& channelNumbers);
// The channel's menu switched it on again (orange).
std::string ChannelOnLine(int channelNumber);
// A retry of the failed channels starts these (orange).
std::string RetryFailedLine(const std::vector<int>& channelNumbers);
// A retry found no failed channel that may start: nothing started (orange).
std::string NoFailedChannelsLine();
// Reason of a burn given up after the host's BurnLimit.
constexpr const char* kBurnTimeoutReason = "Burn timeout";
// Reason shown when a valid reply carries another command than the one expected.
std::string UnexpectedReplyReason(int command);
