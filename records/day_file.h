// DayFiles: the day files of one records folder (folder/YYYY-MM-DD.csv), shared with
// every other writer of the folder: threads, processes, consoles and runners on this
// computer or on others writing one network folder.
//
// Each append runs under the folder's lock (folder/records.lock, a byte-range lock):
// make the folder, read the day file, set a partial last row aside, learn the next
// number, write the header to a new file, append the row and put it on the disk. Every
// append looks at the folder and the file again, so a folder or a file moved away,
// deleted or replaced is made again (BOM and header first) and a row left half-written
// by a failure is set aside. The one thing kept between appends is where this writer's
// last row ended, so that only what the file gained since is read: it is used only
// while the file still holds that row there, and dropped after any failure.
//
// Numbering: the lock file holds the last number issued in the folder and the newest
// day that had one. The next number is one more than the highest of that number and
// the numbers in the day files of that day and later (a row written by a writer that
// did not update the lock file, a lock file restored from a backup); without a
// readable lock file, every day file counts. A number is issued once: a row keeps its
// number when its append fails, and its next append first looks for the row in the
// file (the write went through but its flush failed), by the bytes and in the file of
// its first try (kept here, not rendered again: a time zone changed between the tries
// must not make it a second row), so that it is never written twice. A partial row is
// set aside once, also when the day file cannot be cut back on the first try.
//
// Threads: one DayFiles belongs to one thread; several, in threads or processes, may
// share a folder.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/record_files.h"

// The name of the lock file in a records folder.
extern const char kRecordLockName[];

class DayFiles {
  public:
    static constexpr std::chrono::milliseconds kLockBound{10000};

    DayFiles(std::filesystem::path folder, std::shared_ptr<RecordFiles> files,
             std::chrono::milliseconds lockBound = kLockBound);

    struct Append {
        std::string error;                  // empty on success
        std::vector<std::string> setAside;  // .partial files written to (UTF-8)
        bool alreadyWritten = false;        // the row was found on the disk
    };

    // Appends the row of number to day's file ("2026-12-17"): number is issued here
    // when empty and kept by the caller for the next try when the append fails; line
    // makes the row (CRLF-ended) of a number.
    Append AppendRow(const std::string& day, std::optional<std::uint64_t>& number,
                     const std::function<std::string(std::uint64_t)>& line);

    const std::filesystem::path& Folder() const { return folder; }

  private:
    // The file this writer appended to last, as it left it: a belief, checked against the
    // file before each use and dropped after any failure.
    struct Known {
        std::filesystem::path file;
        std::uint64_t size = 0;  // after the row
        std::string lastRow;     // the row, ending at size
        std::uint64_t highest = 0;
    };

    void Attempt(const std::string& day, std::optional<std::uint64_t>& number,
                 const std::function<std::string(std::uint64_t)>& line, Append& result,
                 std::optional<Known>& after);
    bool ReadSinceLastRow(const std::filesystem::path& file, std::uint64_t& size,
                          std::uint64_t& highest, std::string& error);
    std::string NextNumber(RecordLock& lock, const std::string& day, std::uint64_t highestInFile,
                           std::uint64_t& next);
    std::string DayFileNames(std::vector<std::string>& days);
    std::string HighestInDaysFrom(const std::string& fromDay, const std::string& today,
                                  std::uint64_t& highest);
    std::string HighestInNewestFile(std::uint64_t& highest);

    // The row whose number was issued and whose append has not succeeded yet, as first
    // made: retried with these bytes into this day's file.
    struct FirstTry {
        std::uint64_t number = 0;
        std::string day;
        std::string row;
    };

    std::filesystem::path folder;
    std::shared_ptr<RecordFiles> files;
    std::chrono::milliseconds lockBound;
    std::optional<Known> known;
    std::optional<FirstTry> firstTry;
};

// The numbers of a day file's text: the highest of its complete rows and of a partial
// last row (0 when none).
std::uint64_t HighestRecordNumber(std::string_view contents);

// Under the folder's lock, for a file whose text is contents: a row cut short at its end
// (a crash, a full disk) goes to file.partial beside it (once, also when the file could
// not be cut back on an earlier try) and the file, and contents, are cut back to the
// whole rows; the .partial file is added to setAside. Empty on success, else the error.
std::string SetAsidePartialRow(RecordFiles& files, const std::filesystem::path& file,
                               std::string& contents, std::vector<std::string>& setAside);

// Appends rows (whole CSV rows, CRLF-ended) to folder/name, a file of the records folder
// that is not a day file and has no numbers (sockets.csv), as the day files are appended:
// under the folder's lock, the folder made when missing, a cut last row set aside, start
// (BOM and header) written first to a new or empty file, all in one write that is on the
// disk before the call returns. Not retried: a failure is the caller's to report.
DayFiles::Append AppendFolderRows(RecordFiles& files, const std::filesystem::path& folder,
                                  const std::string& name, std::string_view start,
                                  std::string_view rows, std::chrono::milliseconds lockBound);
