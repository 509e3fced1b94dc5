/*
 * Converts between UTF-8 strings and paths, and recognises file names made of a date and an
 * extension.
 */
#include "records/record_paths.h"

std::filesystem::path RecordPath(const std::string& text) {
    // A plain std::string would be read in the platform's narrow encoding instead.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string RecordPathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsDatedName(const std::string& name, const std::string& extension) {
    if (name.size() != 10 + extension.size() ||
        name.compare(10, std::string::npos, extension) != 0) {
        return false;
    }
    // Checks only the shape: "2026-99-99" passes.
    for (std::size_t i = 0; i < 10; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) {
            return false;
        }
    }
    return true;
}
