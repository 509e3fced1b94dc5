// The framed unit exchanged with the controller, its wire form and CRC-32.
// All functions here are pure and may run on any thread at once.
#pragma once

#include <cstdint>
#include <vector>

constexpr std::uint8_t CMD_LINK_CHECK = 1;
constexpr std::uint8_t CMD_CHANNEL_CHECK = 2;
constexpr std::uint8_t CMD_CHANNEL_START = 3;
constexpr std::uint8_t CMD_STATUS_QUERY = 4;
constexpr std::uint8_t CMD_STATUS_REPLY = 5;
constexpr std::uint8_t CMD_ACK = 254;
constexpr std::uint8_t CMD_ERROR = 255;

// Header, command, length, checksum and tailer: a frame is this plus its data.
constexpr std::size_t kFrameOverhead = 11;
// No frame of a supported command is longer than this.
constexpr std::size_t kMaxFrameSize = kFrameOverhead + 2;

struct Package {
    std::uint8_t header[2];
    std::uint8_t command;
    std::uint16_t length;
    std::uint8_t data[2];
    std::uint32_t checksum;
    std::uint8_t tailer[2];
};

// Data bytes a command carries; 0 means the command is not supported.
std::uint16_t DataLength(std::uint8_t command);

// Reads exactly DataLength(command) bytes from data (none for an unsupported command).
Package MakePackage(std::uint8_t command, const std::uint8_t* data);

// A package with header A,T and tailer E,D and every other field 0.
Package EmptyPackage();

// Wire form; writes the stored checksum and tailer unchanged.
std::vector<std::uint8_t> SerializePackage(const Package& package);

// Never fails: a frame that fails a test becomes a CMD_ERROR package carrying the
// ResultCode of the first failed test (1, 2, 3 or 5).
Package ParsePackage(std::vector<std::uint8_t> bytes);

// Standard CRC-32 (zlib, Ethernet). A count of 0 or less yields 0.
std::uint32_t Crc32(const std::uint8_t* bytes, int count);
