// Names and one-line descriptions of frames for the log and the summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/package.h"

// "link", "check", "start", "status", "status_reply", "ack", "error", or "cmd<N>".
std::string CommandName(std::uint8_t command);

// Channel number (index + 1) as "ch5"; "ch?" for an index beyond the last channel.
std::string ChannelName(int index);

// Whether the command's first data byte is a channel index.
bool NamesChannel(std::uint8_t command);

// E.g. "CHECK ch=5", "STATUS_REPLY ch=5 status=1", "ERROR code=6 (Is Busy Now)".
std::string Describe(const Package& package);

// "41 54 01 ..."
std::string Hex(const std::vector<std::uint8_t>& bytes);
