#include <array>

#include "protocol/package.h"

namespace {

// Reflected table of polynomial 0x04C11DB7 (0xEDB88320 bit-reversed), built at compile
// time; equal to the bit-by-bit form for every input.
constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(const std::uint8_t* bytes, int count) {
    if (count <= 0) {
        return 0;
    }
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}
