/*
 * Walks the given folders recursively, collecting the dated CSV files that lie directly in a
 * folder named "records". FindDayFiles starts one Search per given folder; all of them add to the
 * same DayFileSearch, which is sorted once the walks are done. A folder that cannot be listed
 * leaves an error and ends only its own branch.
 */
#include "report/day_files.h"

#include <algorithm>

#include "records/record_paths.h"

namespace {

constexpr int kMaxDepth = 12;

void Search(ReportFiles& files, const std::filesystem::path& folder, int depth,
            std::string_view from, std::string_view to, DayFileSearch& found, bool top) {
    std::vector<ReportFiles::Entry> entries;
    const std::string error = files.List(folder, entries);
    if (!error.empty()) {
        found.errors.push_back(error);
        return;
    }
    if (top) {
        ++found.foldersRead;
    }
    // A path with a trailing separator ("share/records/") has an empty filename, so the name is
    // then taken from its parent path.
    const bool recordsFolder =
        PathText(folder.filename()) == "records" ||
        (folder.filename().empty() && PathText(folder.parent_path().filename()) == "records");
    std::string day;
    for (const ReportFiles::Entry& entry : entries) {
        if (entry.folder && entry.link) {
            // Not walked into: a link out of the folder may lead anywhere (a Wine
            // prefix's drive letters lead to /), and a folder inside it is read anyway.
            found.linksNotWalked.push_back(PathText(folder / entry.name));
        } else if (entry.folder) {
            // The given folder has depth 0, so folders at depth 12 are still listed but not
            // entered further.
            if (depth < kMaxDepth) {
                Search(files, folder / entry.name, depth + 1, from, to, found, false);
            }
        } else if (recordsFolder && IsDayFileName(PathText(entry.name), day)) {
            // Days have the fixed form YYYY-MM-DD, so comparing text compares dates. The bounds
            // select files only; the day itself is noted either way.
            if ((from.empty() || day >= from) && (to.empty() || day <= to)) {
                found.files.push_back(DayFile{folder / entry.name, day});
            }
            found.days.push_back(day);
        }
    }
}

}  // namespace

bool IsDayFileName(std::string_view name, std::string& day) {
    if (!IsDatedName(std::string(name), ".csv")) {
        return false;
    }
    // The fixed positions rely on IsDatedName having accepted the name: "2026-12-17.csv" gives
    // month 12 from 5 and 6, date 17 from 8 and 9.
    const int month = (name[5] - '0') * 10 + (name[6] - '0');
    const int date = (name[8] - '0') * 10 + (name[9] - '0');
    if (month < 1 || month > 12 || date < 1 || date > 31) {
        return false;
    }
    day.assign(name.substr(0, 10));
    return true;
}

DayFileSearch FindDayFiles(ReportFiles& files, const std::vector<std::filesystem::path>& folders,
                           std::string_view from, std::string_view to) {
    DayFileSearch found;
    for (const std::filesystem::path& folder : folders) {
        Search(files, folder, 0, from, to, found, true);
    }
    std::sort(found.files.begin(), found.files.end(), [](const DayFile& a, const DayFile& b) {
        return a.day != b.day ? a.day < b.day : a.path < b.path;
    });
    std::sort(found.days.begin(), found.days.end());
    found.days.erase(std::unique(found.days.begin(), found.days.end()), found.days.end());
    // A folder given twice, or inside another given one, is read once.
    found.files.erase(std::unique(found.files.begin(), found.files.end(),
                                  [](const DayFile& a, const DayFile& b) {
                                      return a.path.lexically_normal() == b.path.lexically_normal();
                                  }),
                      found.files.end());
    return found;
}
