/*
 * Gives the record tests fixed times and two ways to read back what was written. Result builds its
 * times from At, so rows come out the same on each run once SetTimeZone has fixed the process's
 * zone. ReadFile returns the raw bytes, while PythonCsvRows runs a Python script on the file and
 * takes the rows from the JSON it prints.
 */
#include "record_test_support.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

void SetTimeZone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
}

std::chrono::system_clock::time_point At(std::chrono::milliseconds offset) {
    // 2026-12-17T01:15:02.123Z
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797470102)) +
           std::chrono::milliseconds(123) + offset;
}

JobResult Result(int channelIndex, JobOutcome outcome, JobStep step, long startMs,
                 long durationMs) {
    JobResult r;
    r.channelIndex = channelIndex;
    r.outcome = outcome;
    r.step = step;
    r.started = At(std::chrono::milliseconds(startMs));
    r.ended = At(std::chrono::milliseconds(startMs + durationMs));
    r.duration = std::chrono::milliseconds(durationMs);
    return r;
}

// Binary mode keeps BOM and CRLF bytes as they are. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::vector<std::string>> PythonCsvRows(const std::filesystem::path& file) {
    // Standard error joins the output, so the script's message reaches the test failure below.
    const std::string command =
        std::string("python3 '") + ORVALEN_READ_CSV + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return {};
    }
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof(buffer), pipe)) {
        output.append(buffer, got);
    }
    const int status = ::pclose(pipe);
    if (status != 0) {
        ADD_FAILURE() << "the CSV reader refused " << file << ": " << output;
        return {};
    }
    return nlohmann::json::parse(output).get<std::vector<std::vector<std::string>>>();
}
