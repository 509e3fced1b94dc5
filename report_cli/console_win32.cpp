/*
 * Converts between the wide text of Windows calls and the program's UTF-8, and sets stdout up
 * before the report is written.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "report_cli/console.h"

namespace {

std::string Utf8(const wchar_t* text) {
    // Length -1 makes size count the terminating zero: "COM3" gives 5, an empty text 1, a failed
    // conversion 0.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        return args;
    }
    for (int i = 1; i < count; ++i) {
        args.push_back(Utf8(wide[i]));
    }
    ::LocalFree(wide);
    return args;
}

std::filesystem::path PathFromUtf8(const std::string& text) {
    // An explicit length leaves the terminating zero out of size, so nothing is trimmed here;
    // empty text gives 0 and an empty path.
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? static_cast<std::size_t>(size) : 0, L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                              size);
    }
    return std::filesystem::path(wide);
}

bool PrepareStdout() {
    // Text still buffered would otherwise go out under the new mode, its line ends untranslated.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or pipe: redirected output is binary but gets no colours.
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
        return false;
    }
    ::SetConsoleOutputCP(CP_UTF8);
    // Consoles before Windows 10 refuse the flag: they get no colours.
    return ::SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
