/*
 * Talks to a program outside the test process by exchanging small files in one directory. The old
 * answer file is deleted before the request is written, so that one left from an earlier exchange
 * is not taken for the reply. While it waits for the answer to appear, the calling thread keeps
 * serving window messages through PumpUntil. Restart and Pull both go through Ask and compare its
 * text with one expected word; Counters does the exchange itself, because its answer is parsed
 * line by line.
 */
#include "soak_controller.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "window_fixture.h"

namespace {

// Starting a controller takes well under a second; these only bound a broken setup.
constexpr auto kAnswerTimeout = std::chrono::seconds(20);

std::wstring Widen(const char* text) {
    // The length -1 makes the count include the terminating null: "ab" gives 3, and the resize
    // below cuts that to 2. A failed conversion gives 0, for which one character is allocated and
    // cut again, so the result is empty.
    const int needed = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 1), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), needed);
    wide.resize(wide.size() - 1);
    return wide;
}

std::string ReadWholeFile(const std::wstring& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool FileExists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Written under another name and renamed, so the script never reads half of it.
bool WriteWholeFile(const std::wstring& path, const std::string& text) {
    const std::wstring temporary = path + L".tmp";
    {
        // The inner block closes the stream before the rename, which Windows would refuse while
        // the file is open here.
        std::ofstream file(temporary.c_str(), std::ios::binary | std::ios::trunc);
        file << text;
        if (!file) {
            return false;
        }
    }
    return ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace

SoakController::SoakController() {
    if (const char* value = std::getenv("ORVALEN_SOAK_DIR"); value != nullptr) {
        dir = Widen(value);
    }
}

std::wstring SoakController::PathOf(const wchar_t* name) const {
    return dir + L"\\" + name;
}

std::string SoakController::Ask(const wchar_t* request, const std::string& text,
                                const wchar_t* answer) {
    const std::wstring answerPath = PathOf(answer);
    ::DeleteFileW(answerPath.c_str());
    // Error texts come back the same way as replies; they match neither "ready" nor "killed", so
    // the callers report them as failures.
    if (!WriteWholeFile(PathOf(request), text)) {
        return "cannot write the request";
    }
    // The test thread owns the window: keep serving it while the script works.
    if (!PumpUntil([&] { return FileExists(answerPath); }, kAnswerTimeout)) {
        return "no answer from with-controller";
    }
    std::string reply = ReadWholeFile(answerPath);
    // The callers compare with a bare word, so "ready\r\n" has to become "ready".
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) {
        reply.pop_back();
    }
    return reply;
}

bool SoakController::Restart(const std::string& scenario) {
    const std::string reply = Ask(L"restart-now", scenario, L"sim-ready");
    if (reply != "ready") {
        ADD_FAILURE() << "controller " << scenario << ": " << reply;
        return false;
    }
    return true;
}

bool SoakController::Pull() {
    const std::string reply = Ask(L"kill-now", "", L"sim-killed");
    if (reply != "killed") {
        ADD_FAILURE() << "pulling the controller: " << reply;
        return false;
    }
    return true;
}

std::map<std::string, long long> SoakController::Counters() {
    const std::wstring summary = PathOf(L"summary");
    ::DeleteFileW(summary.c_str());
    std::map<std::string, long long> counters;
    if (!WriteWholeFile(PathOf(L"summary-now"), "") ||
        !PumpUntil([&] { return FileExists(summary); }, kAnswerTimeout)) {
        ADD_FAILURE() << "the controller wrote no summary";
        return counters;
    }
    std::istringstream lines(ReadWholeFile(summary));
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        char* end = nullptr;
        const std::string value = line.substr(equals + 1);
        const long long number = std::strtoll(value.c_str(), &end, 10);
        // The whole value must be a number: "verdicts=12" is stored as 12, while "verdicts=12x"
        // and "verdicts=" are skipped.
        if (end != value.c_str() && *end == '\0') {
            counters[line.substr(0, equals)] = number;
        }
    }
    return counters;
}

long long CounterOf(const std::map<std::string, long long>& counters, const std::string& key) {
    const auto found = counters.find(key);
    return found == counters.end() ? 0 : found->second;
}
