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

// The lock file's text: the last number issued, then CRLF.
std::string LockText(std::uint64_t number) {
    return std::to_string(number) + "\r\n";
}

std::optional<std::uint64_t> NumberOfLockText(std::string_view text) {
    const std::size_t end = text.find("\r\n");
    return end == std::string_view::npos ? std::nullopt : NumberOf(text.substr(0, end));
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

DayFiles::DayFiles(std::filesystem::path folder, std::shared_ptr<RecordFiles> files,
                   std::chrono::milliseconds lockBound)
    : folder(std::move(folder)), files(std::move(files)), lockBound(lockBound) {}

DayFiles::Append DayFiles::AppendRow(const std::string& day, std::optional<std::uint64_t>& number,
                                     const std::function<std::string(std::uint64_t)>& line) {
    Append result;
    std::optional<Known> after;
    Attempt(day, number, line, result, after);
    // After a failure nothing is known: the next append reads the whole file.
    known = result.error.empty() ? after : std::nullopt;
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

    const std::filesystem::path file = folder / RecordPath(day + ".csv");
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

        // A row that was cut (a crash, a full disk) goes beside the file; the file stays
        // valid CSV. Under the lock no other writer is in the middle of a row.
        if (parse.completeLength < contents.size()) {
            std::filesystem::path aside = file;
            aside += ".partial";
            std::string tail = contents.substr(parse.completeLength);
            tail += "\r\n";
            if (std::string error = files->Append(aside, tail, true); !error.empty()) {
                result.error = std::move(error);
                return;
            }
            contents.resize(parse.completeLength);
            if (std::string error = files->Replace(file, contents); !error.empty()) {
                result.error = std::move(error);
                return;
            }
            result.setAside.push_back(RecordPathText(aside));
        }

        // A row that had its number already was tried before: its write may have gone
        // through with only the flush failing.
        if (number) {
            const std::string row = line(*number);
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
        }
        size = contents.size();
    }

    if (!number) {
        std::uint64_t next = 0;
        if (std::string error = NextNumber(*lock, highestInFile, next); !error.empty()) {
            result.error = std::move(error);
            return;
        }
        number = next;
    }
    const std::string row = line(*number);
    bytes += row;
    if (std::string error = files->Append(file, bytes, true); !error.empty()) {
        result.error = std::move(error);
        return;
    }
    after = Known{file, size + bytes.size(), row, std::max(highestInFile, *number)};
}

// Issues the next number and keeps it in the lock file before the row is written, so
// that a row on the disk never carries a number the lock file has not passed.
std::string DayFiles::NextNumber(RecordLock& lock, std::uint64_t highestInFile,
                                 std::uint64_t& next) {
    std::string text;
    if (std::string error = lock.Read(text); !error.empty()) {
        return error;
    }
    std::uint64_t last = highestInFile;
    if (const auto kept = NumberOfLockText(text)) {
        last = std::max(last, *kept);
    } else {
        std::uint64_t highest = 0;
        if (std::string error = HighestInNewestFile(highest); !error.empty()) {
            return error;
        }
        last = std::max(last, highest);
    }
    next = last + 1;
    return lock.Write(LockText(next));
}

// The highest number of the newest day file that has a numbered row (0 when none).
std::string DayFiles::HighestInNewestFile(std::uint64_t& highest) {
    highest = 0;
    std::vector<std::string> names;
    if (std::string error = files->List(folder, names); !error.empty()) {
        return error;
    }
    std::vector<std::string> days;
    std::copy_if(names.begin(), names.end(), std::back_inserter(days),
                 [](const std::string& name) { return IsDatedName(name, ".csv"); });
    std::sort(days.rbegin(), days.rend());
    for (const std::string& day : days) {
        std::string contents;
        bool missing = false;
        if (std::string error = files->Read(folder / RecordPath(day), contents, missing);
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
