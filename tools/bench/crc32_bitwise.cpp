#include "tools/bench/crc32_bitwise.h"

std::uint32_t Crc32Bitwise(const std::uint8_t* bytes, int count) {
    if (count <= 0) {
        return 0;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // All ones when the low bit is set, so the loop has no branch.
            const std::uint32_t mask = 0u - (crc & 1u);
            crc = (crc >> 1) ^ (0xEDB88320u & mask);
        }
    }
    return crc ^ 0xFFFFFFFFu;
}
