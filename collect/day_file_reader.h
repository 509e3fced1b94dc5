// A day file opened for reading, with the system's reason for each failure taken at the
// failing call (errno), and its fingerprint: a file is recognised by its bytes, not by
// its size alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

class DayFileReader {
  public:
    DayFileReader() = default;
    ~DayFileReader();
    DayFileReader(const DayFileReader&) = delete;
    DayFileReader& operator=(const DayFileReader&) = delete;

    // Empty on success, else why it cannot be opened ("Permission denied"); missing
    // set when there is no such file.
    std::string Open(const std::filesystem::path& path, bool& missing);
    bool IsOpen() const { return fd >= 0; }
    // The file's size now; false (why set) when it cannot be taken.
    bool Size(std::uint64_t& size, std::string& why) const;

    // Up to into.size() bytes at offset (fewer at the end); false (why set) on failure.
    bool ReadAt(std::uint64_t offset, std::span<char> into, std::size_t& got,
                std::string& why) const;
    // Up to length bytes at offset, as a string; false (why set) on failure.
    bool ReadAt(std::uint64_t offset, std::size_t length, std::string& bytes,
                std::string& why) const;

    // A 64-bit hash of the first and the last kFingerprintBlock bytes of the first
    // length bytes (one block when they overlap), and of length itself; false (why set)
    // when they cannot be read.
    bool Fingerprint(std::uint64_t length, std::int64_t& fingerprint, std::string& why) const;

    static constexpr std::size_t kFingerprintBlock = 4096;

  private:
    int fd = -1;
};
