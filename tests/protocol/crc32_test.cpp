#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "protocol/package.h"

namespace {

std::uint32_t Reflect(std::uint32_t value, int bits) {
    std::uint32_t out = 0;
    for (int i = 0; i < bits; ++i) {
        if (value & (1u << i)) {
            out |= 1u << (bits - 1 - i);
        }
    }
    return out;
}

// The bit-by-bit form: each byte reflected and fed MSB first into a left-shifting
// register with polynomial 0x04C11DB7; the register reflected and inverted at the end.
std::uint32_t BitwiseCrc32(const std::uint8_t* bytes, int count) {
    if (count <= 0) {
        return 0;
    }
    std::uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        reg ^= Reflect(bytes[i], 8) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    }
    return Reflect(reg, 32) ^ 0xFFFFFFFFu;
}

TEST(Crc32Test, CheckValueAndEmptyInput) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc32(digits, 9), 0xCBF43926u);
    EXPECT_EQ(BitwiseCrc32(digits, 9), 0xCBF43926u) << "reference form is wrong";
    EXPECT_EQ(Crc32(digits, 0), 0u);
    EXPECT_EQ(Crc32(digits, -5), 0u);
}

TEST(Crc32Test, EqualsBitwiseFormForRandomInputs) {
    std::mt19937 random(12345);
    std::vector<std::uint8_t> bytes(300);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(random());
    }
    // Every prefix length, so that every split position of the table walk is covered.
    for (int count = 1; count <= static_cast<int>(bytes.size()); ++count) {
        ASSERT_EQ(Crc32(bytes.data(), count), BitwiseCrc32(bytes.data(), count))
            << "length " << count;
    }
    for (int value = 0; value < 256; ++value) {
        const std::uint8_t one = static_cast<std::uint8_t>(value);
        ASSERT_EQ(Crc32(&one, 1), BitwiseCrc32(&one, 1)) << "byte " << value;
    }
}

}  // namespace
