// The record writer's file calls on POSIX: open/write/fsync, rename for replacing,
// the directory synced after a file appears in it.
//
// The folder's lock is two locks on the whole lock file, taken in this order: flock
// (which older writers of the folder and the flock tool take), then a record lock
// (open-file-description lock, F_OFD_SETLK; a classic fcntl lock where the kernel has
// none), which Samba, NFS, Wine's LockFileEx and other POSIX lockers take and see. On
// Linux the two kinds do not conflict with each other, so one alone would let half of
// the lockers in. flock first: where the record lock is a classic, per-process one, two
// threads of this process are kept apart by their flocks before either takes it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "records/record_files.h"

namespace {

std::string Failure(const std::string& what, const std::filesystem::path& path, int error) {
    return path.string() + ": " + what + " failed: " + std::strerror(error) + " (errno " +
           std::to_string(error) + ")";
}

// Closes a descriptor once; the one validity test is fd >= 0.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    // Closes now and says whether close reported an error (a delayed write error).
    int Close() {
        const int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result;
    }
    int fd;
};

// Writes all of bytes; the kernel takes a regular file's write whole unless the disk is
// full or a signal cuts it, which the loop covers.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Makes a new directory entry durable.
void SyncFolder(const std::filesystem::path& folder) {
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) {
        ::fsync(dir.fd);
    }
}

// A lock of the whole file (l_len 0: to its end, however it grows).
struct flock WholeFile(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 0;
    return range;
}

// Takes the record lock without waiting: 0, EAGAIN while another holder has it, or the
// error. F_OFD_SETLK where the kernel knows it (Linux 3.15 on), else a classic lock.
int TryRecordLock(int fd) {
    struct flock range = WholeFile(F_WRLCK);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &range) == 0) {
            return 0;
        }
        int error = errno;
        if (error == EINVAL) {
            range = WholeFile(F_WRLCK);
            error = ::fcntl(fd, F_SETLK, &range) == 0 ? 0 : errno;
        }
        if (error == EINTR) {
            continue;
        }
        return error == EACCES ? EAGAIN : error;
    }
}

void ReleaseRecordLock(int fd) {
    struct flock range = WholeFile(F_UNLCK);
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0 && errno == EINVAL) {
        range = WholeFile(F_UNLCK);
        ::fcntl(fd, F_SETLK, &range);
    }
}

// Whether fd is still the file at path: a folder moved or a lock file replaced while
// this writer waited leaves it holding a lock no other writer looks at.
bool StillAtPath(int fd, const std::filesystem::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

class PosixRecordLock : public RecordLock {
  public:
    PosixRecordLock(int fd, std::filesystem::path file) : descriptor(fd), file(std::move(file)) {}
    // Released in the reverse order of taking; closing would release both anyway.
    ~PosixRecordLock() override {
        if (recordLocked) {
            ReleaseRecordLock(descriptor.fd);
        }
        if (flocked) {
            ::flock(descriptor.fd, LOCK_UN);
        }
    }

    // One try at both locks: 0 when held, EAGAIN while another holder has one of them.
    int TryLock() {
        if (!flocked) {
            if (::flock(descriptor.fd, LOCK_EX | LOCK_NB) != 0) {
                // A signal's interruption is tried again like a held lock.
                return errno == EWOULDBLOCK || errno == EINTR ? EAGAIN : errno;
            }
            flocked = true;
        }
        const int error = TryRecordLock(descriptor.fd);
        recordLocked = error == 0;
        return error;
    }

    bool StillAtPath() const { return ::StillAtPath(descriptor.fd, file); }

    std::string Read(std::string& contents) override {
        contents.clear();
        char buffer[256];
        for (off_t offset = 0;;) {
            const ssize_t got = ::pread(descriptor.fd, buffer, sizeof(buffer), offset);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Failure("reading", file, errno);
            }
            if (got == 0 || contents.size() > 4096) {
                return {};
            }
            contents.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
    }

    std::string Write(std::string_view contents) override {
        off_t offset = 0;
        while (!contents.empty()) {
            const ssize_t written =
                ::pwrite(descriptor.fd, contents.data(), contents.size(), offset);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Failure("writing", file, errno);
            }
            contents.remove_prefix(static_cast<std::size_t>(written));
            offset += written;
        }
        if (::ftruncate(descriptor.fd, offset) != 0) {
            return Failure("writing", file, errno);
        }
        if (::fsync(descriptor.fd) != 0) {
            return Failure("flushing", file, errno);
        }
        return {};
    }

  private:
    Descriptor descriptor;
    std::filesystem::path file;
    bool flocked = false;
    bool recordLocked = false;
};

class PosixRecordFiles : public RecordFiles {
  public:
    std::string MakeFolder(const std::filesystem::path& folder) override {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return Failure("creating the folder", folder, error.value());
        }
        return {};
    }

    std::string Read(const std::filesystem::path& file, std::string& contents,
                     bool& missing) override {
        contents.clear();
        missing = false;
        Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.fd < 0) {
            if (errno == ENOENT) {
                missing = true;
                return {};
            }
            return Failure("opening", file, errno);
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in.fd, buffer, sizeof(buffer));
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Failure("reading", file, errno);
            }
            if (got == 0) {
                return {};
            }
            contents.append(buffer, static_cast<std::size_t>(got));
        }
    }

    std::string ReadFrom(const std::filesystem::path& file, std::uint64_t offset,
                         std::string& contents, bool& missing) override {
        contents.clear();
        missing = false;
        Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.fd < 0) {
            if (errno == ENOENT) {
                missing = true;
                return {};
            }
            return Failure("opening", file, errno);
        }
        char buffer[65536];
        for (auto at = static_cast<off_t>(offset);;) {
            const ssize_t got = ::pread(in.fd, buffer, sizeof(buffer), at);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Failure("reading", file, errno);
            }
            if (got == 0) {
                return {};
            }
            contents.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
    }

    std::string Append(const std::filesystem::path& file, std::string_view bytes,
                       bool toDisk) override {
        Descriptor out(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
        if (out.fd < 0) {
            return Failure("opening", file, errno);
        }
        struct stat before {};
        const bool fresh = ::fstat(out.fd, &before) == 0 && before.st_size == 0;
        if (const int error = WriteAll(out.fd, bytes); error != 0) {
            return Failure("writing", file, error);
        }
        if (toDisk && ::fsync(out.fd) != 0) {
            return Failure("flushing", file, errno);
        }
        if (out.Close() != 0) {
            return Failure("closing", file, errno);
        }
        if (toDisk && fresh) {
            SyncFolder(file.parent_path());
        }
        return {};
    }

    std::string Replace(const std::filesystem::path& file, std::string_view bytes) override {
        std::filesystem::path temporary = file;
        temporary += ".tmp";
        {
            Descriptor out(
                ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
            if (out.fd < 0) {
                return Failure("opening", temporary, errno);
            }
            int error = WriteAll(out.fd, bytes);
            const char* what = "writing";
            if (error == 0 && ::fsync(out.fd) != 0) {
                error = errno;
                what = "flushing";
            }
            if (error == 0 && out.Close() != 0) {
                error = errno;
                what = "closing";
            }
            if (error != 0) {
                // No part of the new contents stays behind.
                ::unlink(temporary.c_str());
                return Failure(what, temporary, error);
            }
        }
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            return Failure("renaming", temporary, error);
        }
        SyncFolder(file.parent_path());
        return {};
    }

    std::string Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                     std::unique_ptr<RecordLock>& lock) override {
        lock.reset();
        // Polled rather than blocking: the wait stays bounded, with no signal to end it.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) {
                return Failure("opening", file, errno);
            }
            auto held = std::make_unique<PosixRecordLock>(fd, file);
            int error = 0;
            while ((error = held->TryLock()) == EAGAIN) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    return LockBusyError(file.string(), bound);
                }
                std::this_thread::sleep_for(pause);
                pause = std::min(pause * 2, std::chrono::milliseconds(20));
            }
            if (error != 0) {
                return Failure("locking", file, error);
            }
            if (held->StillAtPath()) {
                lock = std::move(held);
                return {};
            }
            // Locked a file that is no longer the folder's: open the one at the path.
            if (std::chrono::steady_clock::now() >= deadline) {
                return file.string() + ": locking failed: the file was replaced while waiting";
            }
        }
    }

    std::string List(const std::filesystem::path& folder,
                     std::vector<std::string>& names) override {
        names.clear();
        DIR* dir = ::opendir(folder.c_str());
        if (dir == nullptr) {
            if (errno == ENOENT) {
                return {};
            }
            return Failure("listing", folder, errno);
        }
        while (const dirent* entry = ::readdir(dir)) {
            struct stat info {};
            const std::filesystem::path path = folder / entry->d_name;
            if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                names.emplace_back(entry->d_name);
            }
        }
        ::closedir(dir);
        return {};
    }
};

}  // namespace

std::shared_ptr<RecordFiles> PlatformRecordFiles() {
    return std::make_shared<PosixRecordFiles>();
}

std::filesystem::path DefaultRecordsFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        return std::filesystem::path(dataHome) / "orvalen-terminal";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / ".local" / "share" / "orvalen-terminal";
    }
    return {};
}

std::string StationName() {
    char name[256] = {};
    if (::gethostname(name, sizeof(name) - 1) != 0) {
        return {};
    }
    return name;
}
