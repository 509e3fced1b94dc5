// Outcome codes carried by CMD_ERROR packages, and their texts.
#pragma once

#include <cstdint>

using ResultCode = std::uint8_t;

constexpr ResultCode RC_SUCCEED = 0;
constexpr ResultCode RC_CHECKSUM_ERROR = 1;
constexpr ResultCode RC_SIZE_ERROR = 2;
constexpr ResultCode RC_HEADER_ERROR = 3;
constexpr ResultCode RC_TAILER_ERROR = 4;
constexpr ResultCode RC_COMMAND_NOT_SUPPORT = 5;
constexpr ResultCode RC_BUSY = 6;
constexpr ResultCode RC_DISCONNECT_CTRL = 7;
constexpr ResultCode RC_DISCONNECT_OK = 8;
constexpr ResultCode RC_DISCONNECT_NG = 9;
constexpr ResultCode RC_DISCONNECT_CTRL_OK = 10;
constexpr ResultCode RC_DISCONNECT_CTRL_NG = 11;
constexpr ResultCode RC_DISCONNECT_OK_NG = 12;
constexpr ResultCode RC_DISCONNECT_CTRL_OK_NG = 13;
constexpr ResultCode RC_SERIAL_NOT_CONNECTED = 14;
constexpr ResultCode RC_UNKNOWN = 15;

constexpr int kResultTextCount = 16;

// Text of a code; every code outside 0 to 15 reads as RC_UNKNOWN's text.
const char* ResultCodeText(ResultCode code);
