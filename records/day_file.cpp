#include "records/day_file.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "records/csv.h"
#include "records/record_line.h"
#include "records/record_paths.h"

const char kRecordLockName[] = "records.lock";

namespace {

constexpr const char kBom[] = "\xEF\xBB\xBF";

std::optional<std::uint64_t> NumberOf(std::string_view field) {
    if (field.empty() || field.size() > 19 ||
        field.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoull(std::string(field));
}

// The lock file's text: the last number issued, CRLF, then the newest day that had a
// number issued, CRLF. Older writers read the first line only and write it alone.
std::string LockText(std::uint64_t number, const std::string& newestDay) {
    return std::to_string(number) + "\r\n" + newestDay + "\r\n";
}

struct LockFileText {
    std::optional<std::uint64_t> number;
    std::string newestDay;  // empty when not kept
};

LockFileText ParseLockText(std::string_view text) {
    LockFileText parsed;
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) {
        return parsed;
    }
    parsed.number = NumberOf(text.substr(0, end));
    const std::string_view rest = text.substr(end + 2);
    const std::size_t dayEnd = rest.find("\r\n");
    if (parsed.number && dayEnd != std::string_view::npos) {
        const std::string day(rest.substr(0, dayEnd));
        if (IsDatedName(day, "")) {
            parsed.newestDay = day;
        }
    }
    return parsed;
}

// Whether the fragment already ends the .partial file as a row of its own: a retry
// after the day file could not be cut back sets nothing aside again.
bool EndsWithRow(const std::string& text, const std::string& row) {
    return text.size() >= row.size() &&
           text.compare(text.size() - row.size(), row.size(), row) == 0 &&
           (text.size() == row.size() || text[text.size() - row.size() - 1] == '\n');
}

// Whether a day file's text names the job's columns: its header is the current one, or
// the current header was appended to it when an earlier version's file was upgraded.
bool NamesJobColumns(std::string_view contents) {
    const std::string_view header = kRecordHeaderRow;
    if (contents.substr(0, 3) == kBom) {
        contents.remove_prefix(3);
    }
    if (contents.substr(0, header.size()) == header) {
        return true;
    }
    for (std::size_t at = contents.find(header); at != std::string_view::npos;
         at = contents.find(header, at + 1)) {
        if (contents[at - 1] == '\n') {
            return true;
        }
    }
    return false;
}

}  // namespace

std::uint64_t HighestRecordNumber(std::string_view contents) {
    const CsvParse parse = ParseCsv(contents);
    std::uint64_t highest = 0;
    for (const auto& row : parse.rows) {
        if (!row.empty()) {
            highest = std::max(highest, NumberOf(row[0]).value_or(0));
        }
    }
    const std::string_view tail = contents.substr(parse.completeLength);
    return std::max(highest, NumberOf(tail.substr(0, tail.find(','))).value_or(0));
}

std::string SetAsidePartialRow(RecordFiles& files, const std::filesystem::path& file,
                               std::string& contents, std::vector<std::string>& setAside) {
    const CsvParse parse = ParseCsv(contents);
    if (parse.completeLength == contents.size()) {
        return {};
    }
    std::filesystem::path aside = file;
    aside += ".partial";
    std::string tail = contents.substr(parse.completeLength);
    tail += "\r\n";
    std::string keptAside;
    bool noneYet = false;
    if (std::string error = files.Read(aside, keptAside, noneYet); !error.empty()) {
        return error;
    }
    if (!EndsWithRow(keptAside, tail)) {
        if (std::string error = files.Append(aside, tail, true); !error.empty()) {
            return error;
        }
    }
    contents.resize(parse.completeLength);
    if (std::string error = files.Replace(file, contents); !error.empty()) {
        return error;
    }
    setAside.push_back(RecordPathText(aside));
    return {};
}

DayFiles::Append AppendFolderRows(RecordFiles& files, const std::filesystem::path& folder,
                                  const std::string& name, std::string_view start,
                                  std::string_view rows, std::chrono::milliseconds lockBound) {
    DayFiles::Append result;
    if (std::string error = files.MakeFolder(folder); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    std::unique_ptr<RecordLock> lock;
    if (std::string error = files.Lock(folder / kRecordLockName, lockBound, lock); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    const std::filesystem::path file = folder / RecordPath(name);
    std::string contents;
    bool missing = false;
    if (std::string error = files.Read(file, contents, missing); !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    if (std::string error = SetAsidePartialRow(files, file, contents, result.setAside);
        !error.empty()) {
        result.error = std::move(error);
        return result;
    }
    std::string bytes;
    // Only a BOM left (the first write was cut) counts as empty.
    if (contents.empty() || contents == kBom) {
        if (!contents.empty()) {
            if (std::string error = files.Replace(file, ""); !error.empty()) {
                result.error = std::move(error);
                return result;
            }
        }
        bytes = start;
    }
    bytes += rows;
    if (std::string error = files.Append(file, bytes, true); !error.empty()) {
        result.error = std::move(error);
    }
    return result;
}

DayFiles::DayFiles(std::filesystem::path folder, std::shared_ptr<RecordFiles> files,
                   std::chrono::milliseconds lockBound)
    : folder(std::move(folder)), files(std::move(files)), lockBound(lockBound) {}

DayFiles::Append DayFiles::AppendRow(const std::string& day, std::optional<std::uint64_t>& number,
                                     const std::function<std::string(std::uint64_t)>& line) {
    Append result;
    std::optional<Known> after;
    if (firstTry && (!number || *number != firstTry->number)) {
        firstTry.reset();  // the caller moved on from that row
    }
    Attempt(day, number, line, result, after);
    // After a failure nothing is known: the next append reads the whole file.
    known = result.error.empty() ? after : std::nullopt;
    if (result.error.empty()) {
        firstTry.reset();
    }
    return result;
}

// What the file added since this writer's last row, when the file still holds that row
// where it was written and what follows is whole rows: the whole file need not be read.
bool DayFiles::ReadSinceLastRow(const std::filesystem::path& file, std::uint64_t& size,
                                std::uint64_t& highest, std::string& error) {
    if (!known || known->file != file) {
        return false;
    }
    const std::uint64_t from = known->size - known->lastRow.size();
    std::string tail;
    bool missing = false;
    if (error = files->ReadFrom(file, from, tail, missing); !error.empty() || missing) {
        return false;
    }
    if (tail.compare(0, known->lastRow.size(), known->lastRow) != 0) {
        return false;  // moved, replaced, cut: look at all of it
    }
    const std::string_view added = std::string_view(tail).substr(known->lastRow.size());
    if (ParseCsv(added).completeLength != added.size()) {
        return false;  // a partial row to set aside
    }
    size = from + tail.size();
    highest = std::max(known->highest, HighestRecordNumber(added));
    return true;
}

void DayFiles::Attempt(const std::string& day, std::optional<std::uint64_t>& number,
                       const std::function<std::string(std::uint64_t)>& line, Append& result,
                       std::optional<Known>& after) {
    if (std::string error = files->MakeFolder(folder); !error.empty()) {
        result.error = std::move(error);
        return;
    }
    std::unique_ptr<RecordLock> lock;
    if (std::string error = files->Lock(folder / kRecordLockName, lockBound, lock);
        !error.empty()) {
        result.error = std::move(error);
        return;
    }

    // A row tried before goes to the file and with the bytes of its first try: a clock
    // or time zone changed since must not make it a second row.
    const std::string& rowDay = firstTry ? firstTry->day : day;
    const std::filesystem::path file = folder / RecordPath(rowDay + ".csv");
    std::uint64_t size = 0;
    std::uint64_t highestInFile = 0;
    std::string bytes;
    // A row tried before is looked for in the whole file.
    if (!number && ReadSinceLastRow(file, size, highestInFile, result.error)) {
        // The file has its header and ends on a whole row.
    } else {
        if (!result.error.empty()) {
            return;
        }
        std::string contents;
        bool missing = false;
        if (std::string error = files->Read(file, contents, missing); !error.empty()) {
            result.error = std::move(error);
            return;
        }
        highestInFile = HighestRecordNumber(contents);
        const CsvParse parse = ParseCsv(contents);

        if (std::string error = SetAsidePartialRow(*files, file, contents, result.setAside);
            !error.empty()) {
            result.error = std::move(error);
            return;
        }

        // A row that had its number already was tried before: its write may have gone
        // through with only the flush failing.
        if (number) {
            const std::string row = firstTry ? firstTry->row : line(*number);
            const std::size_t at = contents.find(row);
            if (at != std::string::npos && (at == 0 || contents[at - 1] == '\n')) {
                result.alreadyWritten = true;
                return;
            }
        }

        // Only a BOM left (the first write was cut) counts as empty.
        if (contents.empty() || contents == kBom) {
            if (!contents.empty()) {
                if (std::string error = files->Replace(file, ""); !error.empty()) {
                    result.error = std::move(error);
                    return;
                }
            }
            contents.clear();
            bytes = kRecordFileStart;
        } else if (!NamesJobColumns(contents)) {
            // A file begun by an earlier version, whose header ends at `polls`: the
            // header with the job's columns goes before the first row that has them.
            // The file is only ever appended to, so whoever follows it by its length
            // (forwarding, the collector, a reader mid-way) loses and repeats nothing.
            bytes = kRecordHeaderRow;
        }
        size = contents.size();
    }

    if (!number) {
        std::uint64_t next = 0;
        if (std::string error = NextNumber(*lock, rowDay, highestInFile, next); !error.empty()) {
            result.error = std::move(error);
            return;
        }
        number = next;
    }
    if (!firstTry) {
        firstTry = FirstTry{*number, rowDay, line(*number)};
    }
    const std::string& row = firstTry->row;
    bytes += row;
    if (std::string error = files->Append(file, bytes, true); !error.empty()) {
        result.error = std::move(error);
        return;
    }
    after = Known{file, size + bytes.size(), row, std::max(highestInFile, *number)};
}

// Issues the next number and keeps it in the lock file before the row is written, so
// that a row on the disk never carries a number the lock file has not passed.
//
// The lock file may be behind the day files (restored from a backup, or written by a
// writer that did not keep it): every day file from the newest day it names on is
// consulted, which in the steady state is today's alone (already read) and on a new
// day yesterday's once. A lock file that names no day (an older writer's) is checked
// against the newest day file with rows; an unreadable one against every day file.
std::string DayFiles::NextNumber(RecordLock& lock, const std::string& day,
                                 std::uint64_t highestInFile, std::uint64_t& next) {
    std::string text;
    if (std::string error = lock.Read(text); !error.empty()) {
        return error;
    }
    const LockFileText kept = ParseLockText(text);
    std::uint64_t last = std::max(highestInFile, kept.number.value_or(0));
    std::uint64_t highest = 0;
    if (kept.number && kept.newestDay.empty()) {
        if (std::string error = HighestInNewestFile(highest); !error.empty()) {
            return error;
        }
    } else if (std::string error = HighestInDaysFrom(kept.newestDay, day, highest);
               !error.empty()) {
        return error;
    }
    last = std::max(last, highest);
    next = last + 1;
    return lock.Write(LockText(next, std::max(kept.newestDay, day)));
}

// The day files of the folder, oldest first.
std::string DayFiles::DayFileNames(std::vector<std::string>& days) {
    std::vector<std::string> names;
    if (std::string error = files->List(folder, names); !error.empty()) {
        return error;
    }
    days.clear();
    std::copy_if(names.begin(), names.end(), std::back_inserter(days),
                 [](const std::string& name) { return IsDatedName(name, ".csv"); });
    std::sort(days.begin(), days.end());
    return {};
}

// The highest number of the day files of fromDay and later, today's (read already) left
// out; 0 when none.
std::string DayFiles::HighestInDaysFrom(const std::string& fromDay, const std::string& today,
                                        std::uint64_t& highest) {
    highest = 0;
    std::vector<std::string> days;
    if (std::string error = DayFileNames(days); !error.empty()) {
        return error;
    }
    for (const std::string& name : days) {
        if (name < fromDay || name == today + ".csv") {
            continue;
        }
        std::string contents;
        bool missing = false;
        if (std::string error = files->Read(folder / RecordPath(name), contents, missing);
            !error.empty()) {
            return error;
        }
        highest = std::max(highest, HighestRecordNumber(contents));
    }
    return {};
}

// The highest number of the newest day file that has a numbered row (0 when none).
std::string DayFiles::HighestInNewestFile(std::uint64_t& highest) {
    highest = 0;
    std::vector<std::string> days;
    if (std::string error = DayFileNames(days); !error.empty()) {
        return error;
    }
    for (auto name = days.rbegin(); name != days.rend(); ++name) {
        std::string contents;
        bool missing = false;
        if (std::string error = files->Read(folder / RecordPath(*name), contents, missing);
            !error.empty()) {
            return error;
        }
        highest = HighestRecordNumber(contents);
        if (highest > 0) {
            return {};
        }
    }
    return {};
}
