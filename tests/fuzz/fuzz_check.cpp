#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

void FuzzFail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

bool SamePackage(const Package& a, const Package& b) {
    return SerializePackage(a) == SerializePackage(b) && a.data[0] == b.data[0] &&
           a.data[1] == b.data[1];
}

bool IsValidFrame(const std::vector<std::uint8_t>& bytes) {
    return SerializePackage(ParsePackage(bytes)) == bytes;
}
