// The file calls of the report library, behind one interface: the platform's
// (report_files_posix.cpp, report_files_win32.cpp) in the programs, fakes in tests.
// Every call returns an empty string on success, else a message naming the path and
// the system's error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

class ReportFiles {
  public:
    virtual ~ReportFiles() = default;

    // A file open for reading from its start.
    class Reader {
      public:
        virtual ~Reader() = default;
        // Reads up to into.size() bytes; got = 0 at the end of the file.
        virtual std::string Read(std::span<char> into, std::size_t& got) = 0;
        // The file's size when opened, if the platform says. The scan reads files that
        // may be copies smallest first; files of unknown size go in path order, and a
        // copy read after its larger original is then not known as one.
        virtual std::optional<std::uint64_t> Size() { return std::nullopt; }
    };
    virtual std::string Open(const std::filesystem::path& file,
                             std::unique_ptr<Reader>& reader) = 0;

    struct Entry {
        std::filesystem::path name;  // the entry's name within its folder
        bool folder = false;         // a folder (or a link to one)
        bool link = false;           // a symbolic link or a junction
    };
    // The entries of folder; an error when it is missing or cannot be read.
    virtual std::string List(const std::filesystem::path& folder, std::vector<Entry>& entries) = 0;

    // A file's size and time of last change: what tells that it changed since it was read.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t modified = 0;  // in the file system's own ticks
        bool operator==(const Stamp&) const = default;
    };
    // The platform's by default (std::filesystem); an error naming the file when it fails.
    virtual std::string StampOf(const std::filesystem::path& file, Stamp& stamp);

    // Whether folder exists (and is a folder); a share that cannot be reached is not.
    virtual bool IsFolder(const std::filesystem::path& folder) {
        std::error_code error;
        return std::filesystem::is_directory(folder, error);
    }
};

std::shared_ptr<ReportFiles> PlatformReportFiles();

// The per-user folder for what the programs keep only to be quicker (nothing is lost
// with it): on Windows %LOCALAPPDATA%\Orvalen Terminal\Cache, elsewhere
// $XDG_CACHE_HOME/orvalen-terminal (by default ~/.cache/orvalen-terminal). Empty when
// neither can be found.
std::filesystem::path UserCacheFolder();

// A path as UTF-8 text, for messages and output.
std::string PathText(const std::filesystem::path& path);
