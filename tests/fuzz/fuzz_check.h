// Checks inside fuzz targets. A failed check prints what broke and aborts: libFuzzer
// keeps the input as a crash, and the corpus replay fails its test.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/package.h"

[[noreturn]] void FuzzFail(const char* what);

inline void FuzzRequire(bool ok, const char* what) {
    if (!ok) {
        FuzzFail(what);
    }
}

// Every field equal, including data bytes beyond the length.
bool SamePackage(const Package& a, const Package& b);

// True when the bytes are a valid frame, judged without the parser under test: header
// A,T, the command's data length (its own table), the size that length gives, and the
// CRC-32 (computed bit by bit here) over command, length and data. The tailer is not
// judged: the parser takes it as received.
bool IsWellFormedFrame(const std::vector<std::uint8_t>& bytes);

// The frame the protocol code builds for this command and data, with the tailer given.
std::vector<std::uint8_t> RebuiltFrame(const Package& parsed);
