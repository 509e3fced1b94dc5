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

// True when the bytes are a frame the parser accepts unchanged.
bool IsValidFrame(const std::vector<std::uint8_t>& bytes);
