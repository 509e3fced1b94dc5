// Replaces an entry of this executable's import address table, so that a test sees
// (and may refuse) the platform calls the code under test makes, with that code
// unchanged. Win32 only; the executable must import the function by name.
#pragma once

#include <windows.h>

namespace serial_test {

// Points this executable's import of dll!function at replacement; returns the address
// it held (the real function), or nullptr when the executable does not import it.
void* ReplaceImport(const char* dll, const char* function, void* replacement);

}  // namespace serial_test
