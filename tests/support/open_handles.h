// The open handles of this process, found by probing handle values. Wine does not
// count handles (GetProcessHandleCount reports 0 there), so tests that check for
// handles left behind list them instead.
#pragma once

#include <windows.h>

#include <vector>

// Open handle values, lowest first.
std::vector<ULONG_PTR> OpenHandleValues();
