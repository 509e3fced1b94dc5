// The file calls of the record writer, behind one interface: the platform's
// (record_files_posix.cpp, record_files_win32.cpp) in the programs, a failing one in
// tests. Every call returns an empty string on success, else a message naming the path
// and the system's error (errno or GetLastError, with its text).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class RecordFiles {
  public:
    virtual ~RecordFiles() = default;

    // Creates folder and its missing parents.
    virtual std::string MakeFolder(const std::filesystem::path& folder) = 0;

    // The whole file into contents; missing is set (and no error returned) when the
    // file does not exist.
    virtual std::string Read(const std::filesystem::path& file, std::string& contents,
                             bool& missing) = 0;

    // Writes bytes at the end of file (created when missing) in one write; with
    // toDisk, returns only after the system has put them on the disk.
    virtual std::string Append(const std::filesystem::path& file, std::string_view bytes,
                               bool toDisk) = 0;

    // Replaces file by bytes atomically: a reader sees the old or the new contents,
    // and so does the file after a crash.
    virtual std::string Replace(const std::filesystem::path& file, std::string_view bytes) = 0;

    // Names of the regular files in folder; an empty list when the folder is missing.
    virtual std::string List(const std::filesystem::path& folder,
                             std::vector<std::string>& names) = 0;
};

// The platform's file calls.
std::shared_ptr<RecordFiles> PlatformRecordFiles();

// The folder the records go to when nothing else is set: on Windows
// %LOCALAPPDATA%\Orvalen Terminal, elsewhere $XDG_DATA_HOME/orvalen-terminal (by default
// ~/.local/share/orvalen-terminal). Empty when neither can be found.
std::filesystem::path DefaultRecordsFolder();

// The computer's name, UTF-8.
std::string StationName();
