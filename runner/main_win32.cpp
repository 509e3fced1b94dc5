// The Windows entry point: the command line as UTF-16 (wmain, linked with -municode),
// carried on as UTF-8, so that a port, a folder or a name in any script arrives whole
// rather than through the ANSI code page.
#include <windows.h>

#include <string>
#include <vector>

#include "runner/run_options.h"
#include "runner/runner_main.h"

namespace {

// Unpaired surrogates (which no file name the user typed has) become U+FFFD.
std::string Utf8(const wchar_t* text) {
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length) - 1);  // without the terminating zero
    return utf8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    std::vector<const char*> pointers;
    try {
        for (int i = 0; i < argc; ++i) {
            arguments.push_back(Utf8(argv[i]));
        }
    } catch (...) {
        return kExitUnexpectedError;  // out of memory before the program began
    }
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    return RunnerMain(argc, pointers.data());
}
