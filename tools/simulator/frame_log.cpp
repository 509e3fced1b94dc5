/*
 * Writes frames as text lines to a file, to standard error or nowhere, as the constructor's path
 * decides. Without a target, Line does nothing.
 */
#include "tools/simulator/frame_log.h"

#include <cerrno>
#include <system_error>

#include "tools/simulator/frame_text.h"

FrameLog::FrameLog(const std::string& path) {
    if (path.empty()) {
        return;
    }
    if (path == "-") {
        // Not owned, so the destructor leaves standard error open.
        file_ = stderr;
        return;
    }
    // Mode "w" empties a log left from an earlier run.
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        throw std::system_error(errno, std::generic_category(), "open log " + path);
    }
    owned_ = true;
}

FrameLog::~FrameLog() {
    if (owned_) {
        std::fclose(file_);
    }
}

void FrameLog::Line(double ms, const char* direction, const std::vector<std::uint8_t>& bytes,
                    const std::string& summary) {
    if (file_ == nullptr) {
        return;
    }
    // The dash keeps the hex column filled when there are no bytes.
    const std::string hex = bytes.empty() ? "-" : Hex(bytes);
    std::fprintf(file_, "%.3f %s %s | %s\n", ms, direction, hex.c_str(), summary.c_str());
    std::fflush(file_);
}
