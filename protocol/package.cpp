/*
 * Builds, serializes and parses frames laid out as header, command, length, data, checksum and
 * tailer, with both numbers low byte first. MakePackage and ParsePackage start from EmptyPackage
 * and take the permitted data size from DataLength, which keeps writes inside the two-byte data
 * array. ParsePackage reports a failure as an ordinary CMD_ERROR package, built by MakePackage
 * like any other, so callers tell the two apart by command. No state is kept between calls.
 */
#include "protocol/package.h"

#include "protocol/result_code.h"

namespace {

constexpr std::uint8_t kHeader0 = 'A';
constexpr std::uint8_t kHeader1 = 'T';
constexpr std::uint8_t kTailer0 = 'E';
constexpr std::uint8_t kTailer1 = 'D';

// Checksum of command, length (low byte first) and the data bytes, as on the wire.
std::uint32_t FrameChecksum(std::uint8_t command, std::uint16_t length, const std::uint8_t* data) {
    std::uint8_t covered[3 + 2] = {command, static_cast<std::uint8_t>(length & 0xFF),
                                   static_cast<std::uint8_t>(length >> 8), 0, 0};
    // Needs a length of at most 2, which MakePackage ensures through DataLength: covered has room
    // for two data bytes, and the CRC below reads 3 + length bytes of it.
    for (std::uint16_t i = 0; i < length && i < 2; ++i) {
        covered[3 + i] = data[i];
    }
    return Crc32(covered, 3 + length);
}

Package ErrorPackage(ResultCode code) {
    // ResultCode is a single byte and CMD_ERROR carries exactly one, so the code itself serves as
    // the data.
    return MakePackage(CMD_ERROR, &code);
}

std::uint32_t ReadLe32(const std::uint8_t* p) {
    // Each byte is widened before its shift, so the top one cannot run into a sign bit: 78 56 34
    // 12 gives 0x12345678.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Keep in step with DataLength: a command listed only there would be built by MakePackage but
// refused by ParsePackage.
bool IsSupported(std::uint8_t command) {
    switch (command) {
        case CMD_LINK_CHECK:
        case CMD_CHANNEL_CHECK:
        case CMD_CHANNEL_START:
        case CMD_STATUS_QUERY:
        case CMD_STATUS_REPLY:
        case CMD_ACK:
        case CMD_ERROR:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::uint16_t DataLength(std::uint8_t command) {
    switch (command) {
        case CMD_LINK_CHECK:
        case CMD_CHANNEL_CHECK:
        case CMD_STATUS_QUERY:
        case CMD_ACK:
        case CMD_ERROR:
            return 1;
        case CMD_CHANNEL_START:
        case CMD_STATUS_REPLY:
            return 2;
        default:
            return 0;
    }
}

Package EmptyPackage() {
    Package package{};
    package.header[0] = kHeader0;
    package.header[1] = kHeader1;
    package.tailer[0] = kTailer0;
    package.tailer[1] = kTailer1;
    return package;
}

Package MakePackage(std::uint8_t command, const std::uint8_t* data) {
    Package package = EmptyPackage();
    package.command = command;
    package.length = DataLength(command);
    for (std::uint16_t i = 0; i < package.length; ++i) {
        package.data[i] = data[i];
    }
    package.checksum = FrameChecksum(command, package.length, package.data);
    return package;
}

std::vector<std::uint8_t> SerializePackage(const Package& package) {
    std::vector<std::uint8_t> bytes;
    const std::uint16_t dataBytes = package.length < 2 ? package.length : 2;
    bytes.reserve(kFrameOverhead + package.length);
    bytes.push_back(package.header[0]);
    bytes.push_back(package.header[1]);
    bytes.push_back(package.command);
    bytes.push_back(static_cast<std::uint8_t>(package.length & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(package.length >> 8));
    // A well-formed package never has more than two data bytes; a malformed length
    // beyond that is padded with zeros rather than read past the array.
    for (std::uint16_t i = 0; i < package.length; ++i) {
        bytes.push_back(i < dataBytes ? package.data[i] : 0);
    }
    // Low byte first, the order ReadLe32 expects.
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(package.checksum >> shift));
    }
    bytes.push_back(package.tailer[0]);
    bytes.push_back(package.tailer[1]);
    return bytes;
}

Package ParsePackage(std::vector<std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    if (n < kFrameOverhead) {
        return ErrorPackage(RC_SIZE_ERROR);
    }
    if (bytes[0] != kHeader0 || bytes[1] != kHeader1) {
        return ErrorPackage(RC_HEADER_ERROR);
    }
    const std::uint8_t command = bytes[2];
    const std::uint16_t length = static_cast<std::uint16_t>(bytes[3] | bytes[4] << 8);
    // Once this holds, each index used below lies inside the frame: with length 2 the frame has 13
    // bytes, and the last tailer byte is bytes[12].
    if (static_cast<std::size_t>(length) + kFrameOverhead != n) {
        return ErrorPackage(RC_SIZE_ERROR);
    }
    // An unsupported command has DataLength 0, so with data it fails here as a size error; without
    // data it goes on to the IsSupported test. This also bounds the copy into package.data.
    if (length != DataLength(command)) {
        return ErrorPackage(RC_SIZE_ERROR);
    }
    Package package = EmptyPackage();
    package.command = command;
    package.length = length;
    for (std::uint16_t i = 0; i < length; ++i) {
        package.data[i] = bytes[5 + i];
    }
    package.checksum = ReadLe32(&bytes[5 + length]);
    // Starts at the command byte and covers the same bytes as FrameChecksum, leaving out header
    // and tailer.
    if (package.checksum != Crc32(&bytes[2], 3 + length)) {
        return ErrorPackage(RC_CHECKSUM_ERROR);
    }
    // The tailer is taken as received; the exchange only hands over frames ending in E,D.
    package.tailer[0] = bytes[9 + length];
    package.tailer[1] = bytes[10 + length];
    if (!IsSupported(command)) {
        return ErrorPackage(RC_COMMAND_NOT_SUPPORT);
    }
    return package;
}
