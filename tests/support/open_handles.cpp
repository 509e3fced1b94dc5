#include "open_handles.h"

namespace {

// Handle values are multiples of four, handed out lowest first; a process with more
// than this many open handles has a leak that the count shows anyway.
constexpr ULONG_PTR kHandleValuesProbed = 16384;

}  // namespace

std::vector<ULONG_PTR> OpenHandleValues() {
    std::vector<ULONG_PTR> values;
    for (ULONG_PTR value = 4; value <= 4 * kHandleValuesProbed; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            values.push_back(value);
        }
    }
    return values;
}
