/*
 * Gives the fuzz targets a verdict on frames that does not come from the parser. IsWellFormedFrame
 * uses its own length table and CRC, while SamePackage and RebuiltFrame go through the protocol's
 * serialiser to compare results.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    // abort need not flush streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

bool SamePackage(const Package& a, const Package& b) {
    return SerializePackage(a) == SerializePackage(b) && a.data[0] == b.data[0] &&
           a.data[1] == b.data[1];
}

namespace {

// Data bytes of each supported command; 0 for any other.
std::size_t ExpectedDataLength(std::uint8_t command) {
    switch (command) {
        case 1:    // link check
        case 2:    // channel check
        case 4:    // status query
        case 254:  // ack
        case 255:  // error
            return 1;
        case 3:  // channel start
        case 5:  // status reply
            return 2;
        default:
            return 0;
    }
}

std::uint32_t BitwiseCrc32(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only then.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

}  // namespace

bool IsWellFormedFrame(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 11 || bytes[0] != 'A' || bytes[1] != 'T') {
        return false;
    }
    const std::size_t length = bytes[3] | static_cast<std::size_t>(bytes[4]) << 8;
    const std::size_t expected = ExpectedDataLength(bytes[2]);
    // Zero marks an unknown command. The 11 fixed bytes are header 2, command 1, length 2,
    // checksum 4 and tailer 2, so channel start takes 13.
    if (expected == 0 || length != expected || bytes.size() != 11 + length) {
        return false;
    }
    std::uint32_t checksum = 0;
    for (int i = 3; i >= 0; --i) {
        checksum = checksum << 8 | bytes[5 + length + static_cast<std::size_t>(i)];
    }
    return checksum == BitwiseCrc32(&bytes[2], 3 + length);
}

std::vector<std::uint8_t> RebuiltFrame(const Package& parsed) {
    Package rebuilt = MakePackage(parsed.command, parsed.data);
    rebuilt.tailer[0] = parsed.tailer[0];
    rebuilt.tailer[1] = parsed.tailer[1];
    return SerializePackage(rebuilt);
}
