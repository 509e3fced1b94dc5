// CRC-32 computed one bit at a time: the plain form the table-driven Crc32 of the
// protocol is measured against.
#pragma once

#include <cstdint>

std::uint32_t Crc32Bitwise(const std::uint8_t* bytes, int count);
