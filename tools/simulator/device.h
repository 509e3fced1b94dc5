// The simulator's end of the serial line: a pseudo-terminal master or a device.
#pragma once

#include <string>

// An owned file descriptor; -1 is its one invalid value.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

class SerialEndpoint {
  public:
    // A raw pseudo-terminal pair. The slave stays open here too, so the master sees
    // no hang-up while the console opens and closes its side.
    static SerialEndpoint CreatePty();
    // A serial device in raw mode; baud 0 leaves its speed alone.
    static SerialEndpoint OpenDevice(const std::string& path, int baud);

    // Non-blocking descriptor this program reads and writes.
    int fd() const { return io_.get(); }
    // The path the console opens.
    const std::string& consolePath() const { return consolePath_; }

  private:
    FileDescriptor io_;
    FileDescriptor heldSlave_;
    std::string consolePath_;
};

// A symlink to the console's side, removed again when this goes out of scope.
class SymlinkGuard {
  public:
    SymlinkGuard(const std::string& linkPath, const std::string& target);
    SymlinkGuard(const SymlinkGuard&) = delete;
    SymlinkGuard& operator=(const SymlinkGuard&) = delete;
    ~SymlinkGuard();

  private:
    std::string linkPath_;
    std::string target_;
};

bool IsStandardBaud(int baud);
