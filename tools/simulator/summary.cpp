/*
 * Turns the counters and notes into key=value text and puts it on disk by filling path.tmp,
 * closing it and renaming it over path. The counters print sorted by key because they live in a
 * map, whatever order they were counted in.
 */
#include "tools/simulator/summary.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

Summary::Summary() {
    // Seeded keys print as key=0 when nothing was counted; other counters show up only after their
    // first Add or Set.
    for (const char* key : {"requests.total", "invalid_frames", "discarded_bytes", "overlaps",
                            "late_requests", "replies.sent", "replies.unanswered", "verdicts",
                            "verdicts.held_back", "silences.long", "silences.stretched"}) {
        counts_[key] = 0;
    }
}

std::string Summary::Text() const {
    std::string text;
    for (const auto& [key, count] : counts_) {
        text += key + "=" + std::to_string(count) + "\n";
    }
    for (const auto& [key, value] : notes_) {
        text += key + "=" + value + "\n";
    }
    return text;
}

void Summary::WriteFile(const std::string& path) const {
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        throw std::system_error(errno, std::generic_category(), "open " + temporary);
    }
    const std::string text = Text();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved because fclose can overwrite errno. The close comes before the rename since it flushes
    // buffered bytes and can itself fail.
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        throw std::system_error(written ? errno : savedErrno, std::generic_category(),
                                "write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "rename to " + path);
    }
}
