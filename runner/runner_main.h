// The runner's program, after the platform's entry point has its arguments as UTF-8
// (main_posix.cpp, main_win32.cpp). Lets no exception out: one that nothing else
// caught is said on stderr and ends the run with kExitUnexpectedError.
#pragma once

int RunnerMain(int argc, const char* const* argv);
