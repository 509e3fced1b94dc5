// The report's file calls on POSIX: open/read, opendir/readdir (stat for links).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "report/report_files.h"

namespace {

// The errno value is passed in by the caller, so the string building here cannot change it before
// it is turned into text.
std::string Failure(const std::string& what, const std::filesystem::path& path, int error) {
    return path.string() + ": " + what + " failed: " + std::strerror(error) + " (errno " +
           std::to_string(error) + ")";
}

class PosixReader : public ReportFiles::Reader {
  public:
    PosixReader(int fd, std::filesystem::path path) : fd(fd), path(std::move(path)) {}
    ~PosixReader() override { ::close(fd); }
    // The reader owns its descriptor: a copy would close the same number twice, perhaps after the
    // system has given it to another file.
    PosixReader(const PosixReader&) = delete;
    PosixReader& operator=(const PosixReader&) = delete;

    std::string Read(std::span<char> into, std::size_t& got) override {
        // Goes round again only when a signal interrupted the read before any byte arrived. A
        // short read is returned as it is, and got = 0 means the end, so into must not be empty.
        while (true) {
            const ssize_t n = ::read(fd, into.data(), into.size());
            if (n >= 0) {
                got = static_cast<std::size_t>(n);
                return {};
            }
            if (errno != EINTR) {
                got = 0;
                return Failure("reading", path, errno);
            }
        }
    }

    std::optional<std::uint64_t> Size() override {
        struct stat info {};
        // Asks the open descriptor, not the path, so the size belongs to the file being read even
        // if the path has been replaced since.
        if (::fstat(fd, &info) != 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(info.st_size);
    }

  private:
    int fd;
    std::filesystem::path path;
};

// Closes a directory stream once.
struct Folder {
    explicit Folder(DIR* dir) : dir(dir) {}
    ~Folder() {
        if (dir != nullptr) {
            ::closedir(dir);
        }
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    DIR* dir;
};

class PosixReportFiles : public ReportFiles {
  public:
    std::string Open(const std::filesystem::path& file, std::unique_ptr<Reader>& reader) override {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return Failure("opening", file, errno);
        }
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        // From here the reader closes the descriptor.
        reader = std::make_unique<PosixReader>(fd, file);
        return {};
    }

    std::string List(const std::filesystem::path& folder, std::vector<Entry>& entries) override {
        entries.clear();
        Folder dir(::opendir(folder.c_str()));
        if (dir.dir == nullptr) {
            return Failure("listing", folder, errno);
        }
        while (true) {
            // readdir returns null both at the end and on an error; only errno, cleared before
            // each call, tells them apart. On an error, entries keeps what was read so far.
            errno = 0;
            const dirent* entry = ::readdir(dir.dir);
            if (entry == nullptr) {
                if (errno != 0) {
                    return Failure("listing", folder, errno);
                }
                return {};
            }
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            bool isFolder = entry->d_type == DT_DIR;
            bool isLink = entry->d_type == DT_LNK;
            // Some file systems give no type with the entry. lstat then looks at the entry itself,
            // to see whether it is a link.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat own {};
                isLink = ::lstat((folder / name).c_str(), &own) == 0 && S_ISLNK(own.st_mode);
            }
            // stat follows links: a link to a folder gets both flags, while one whose target is
            // gone stays listed as a link and no folder.
            if (isLink || entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                isFolder = ::stat((folder / name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            entries.push_back(Entry{std::filesystem::path(name), isFolder, isLink});
        }
    }
};

}  // namespace

std::shared_ptr<ReportFiles> PlatformReportFiles() {
    return std::make_shared<PosixReportFiles>();
}

std::filesystem::path UserCacheFolder() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    // A relative value is passed over: with "cache" there and HOME=/home/u, the result is
    // /home/u/.cache/orvalen-terminal. The folder is only named here, not created.
    if (cacheHome != nullptr && cacheHome[0] == '/') {
        return std::filesystem::path(cacheHome) / "orvalen-terminal";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".cache" / "orvalen-terminal";
    }
    return {};
}

std::string PathText(const std::filesystem::path& path) {
    return path.string();
}
