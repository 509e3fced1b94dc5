// The file calls of the record writer, behind one interface: the platform's
// (record_files_posix.cpp, record_files_win32.cpp) in the programs, a failing one in
// tests. Every call returns an empty string on success, else a message naming the path
// and the system's error (errno or GetLastError, with its text).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// An exclusive lock on a small file shared by every writer of a records folder: on
// POSIX flock and a record lock of the whole file (open-file-description lock where
// the kernel has it), on Windows LockFileEx; byte-range locks, which network shares
// pass on to the server and Wine maps to POSIX record locks. A lock is only granted on
// the file that is still at the path. The file holds the last record number issued in
// the folder. Released when destroyed.
class RecordLock {
  public:
    virtual ~RecordLock() = default;
    // What the file holds (empty for a new one).
    virtual std::string Read(std::string& contents) = 0;
    // Replaces what the file holds and puts it on the disk.
    virtual std::string Write(std::string_view contents) = 0;
};

class RecordFiles {
  public:
    virtual ~RecordFiles() = default;

    // Creates folder and its missing parents.
    virtual std::string MakeFolder(const std::filesystem::path& folder) = 0;

    // The whole file into contents; missing is set (and no error returned) when the
    // file does not exist.
    virtual std::string Read(const std::filesystem::path& file, std::string& contents,
                             bool& missing) = 0;

    // What file holds from offset on (nothing when it is shorter); missing is set when
    // the file does not exist. By default through Read.
    virtual std::string ReadFrom(const std::filesystem::path& file, std::uint64_t offset,
                                 std::string& contents, bool& missing) {
        std::string error = Read(file, contents, missing);
        contents.erase(0, offset < contents.size() ? offset : contents.size());
        return error;
    }

    // Writes bytes at the end of file (created when missing) in one write; with
    // toDisk, returns only after the system has put them on the disk.
    virtual std::string Append(const std::filesystem::path& file, std::string_view bytes,
                               bool toDisk) = 0;

    // Replaces file by bytes atomically: a reader sees the old or the new contents,
    // and so does the file after a crash.
    virtual std::string Replace(const std::filesystem::path& file, std::string_view bytes) = 0;

    // Opens file (created when missing) and locks it, waiting up to bound while another
    // writer (thread or process) holds it; the error then is LockBusyError's.
    virtual std::string Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                             std::unique_ptr<RecordLock>& lock) = 0;

    // Whether folder exists (and is a folder); a share that cannot be reached is not.
    virtual bool IsFolder(const std::filesystem::path& folder) {
        std::error_code error;
        return std::filesystem::is_directory(folder, error);
    }

    // Names of the regular files in folder; an empty list when the folder is missing.
    virtual std::string List(const std::filesystem::path& folder,
                             std::vector<std::string>& names) = 0;
};

// The error of a lock that another holder kept for all of bound, and the test for it.
std::string LockBusyError(const std::string& file, std::chrono::milliseconds bound);
bool IsLockBusy(std::string_view error);

// The platform's file calls.
std::shared_ptr<RecordFiles> PlatformRecordFiles();

// The folder the records go to when nothing else is set: on Windows
// %LOCALAPPDATA%\Orvalen Terminal, elsewhere $XDG_DATA_HOME/orvalen-terminal (by default
// ~/.local/share/orvalen-terminal). Empty when neither can be found.
std::filesystem::path DefaultRecordsFolder();

// The computer's name, UTF-8.
std::string StationName();
