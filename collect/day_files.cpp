/*
 * Walks a folder tree and keeps the regular files that lie directly in a directory called records
 * and are named after a real date. DayOfFileName does the name check and yields the day;
 * FindDayFiles collects the matches and reports a walk that broke off through error.
 */
#include "collect/day_files.h"

#include <algorithm>
#include <chrono>
#include <system_error>

std::string DayOfFileName(const std::string& name) {
    static constexpr char kShape[] = "dddd-dd-dd.csv";
    if (name.size() != sizeof(kShape) - 1) {
        return {};
    }
    int numbers[3] = {0, 0, 0};
    int field = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (kShape[i] == 'd') {
            if (name[i] < '0' || name[i] > '9') {
                return {};
            }
            numbers[field] = numbers[field] * 10 + (name[i] - '0');
        } else if (name[i] != kShape[i]) {
            return {};
        } else if (name[i] == '-') {
            ++field;
        }
    }
    const std::chrono::year_month_day date{std::chrono::year(numbers[0]),
                                           std::chrono::month(numbers[1]),
                                           std::chrono::day(numbers[2])};
    // Year 0 is valid to chrono and needs its own check; ok() refuses dates such as 2026-02-30.
    if (numbers[0] < 1 || !date.ok()) {
        return {};
    }
    return name.substr(0, 10);
}

std::vector<DayFile> FindDayFiles(const std::filesystem::path& folder, std::string& error) {
    namespace fs = std::filesystem;
    error.clear();
    std::vector<DayFile> files;
    std::error_code code;
    const fs::path root = fs::absolute(folder, code).lexically_normal();
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, code);
    const fs::recursive_directory_iterator end;
    while (!code && it != end) {
        const fs::directory_entry& entry = *it;
        // A separate code, so that an entry whose type cannot be read is passed over without
        // ending the walk.
        std::error_code typeCode;
        if (entry.path().parent_path().filename() == "records" && entry.is_regular_file(typeCode)) {
            std::string day = DayOfFileName(entry.path().filename().string());
            if (!day.empty()) {
                files.push_back({entry.path(), std::move(day)});
            }
        }
        it.increment(code);
    }
    if (code) {
        error = "folder " + root.string() + " cannot be read: " + code.message();
    }
    // The iterator's order is unspecified; sorting gives the same files the same order on each
    // run.
    std::sort(files.begin(), files.end(),
              [](const DayFile& a, const DayFile& b) { return a.path < b.path; });
    return files;
}
