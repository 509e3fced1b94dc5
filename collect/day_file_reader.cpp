/*
 * Reads byte ranges of one open file and hashes parts of it, so that the importer can tell whether
 * the file is still the one it read before. Open comes first; after that, Size, both ReadAt forms
 * and Fingerprint share only the descriptor and can be called in any order, as pread leaves the
 * file position alone. The destructor closes the descriptor.
 */
#include "collect/day_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// FNV-1a, 64 bits: stable across builds and platforms, which std::hash is not.
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Takes the hash so far, so calls can be chained over several pieces. The unsigned cast keeps the
// result for bytes from 0x80 up the same where char is signed.
std::uint64_t Hash(std::uint64_t hash, std::string_view bytes) {
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
    }
    return hash;
}

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

DayFileReader::~DayFileReader() {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string DayFileReader::Open(const std::filesystem::path& path, bool& missing) {
    if (fd >= 0) {
        ::close(fd);
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int error = errno;
    missing = fd < 0 && error == ENOENT;
    return fd >= 0 ? std::string() : Reason(error);
}

bool DayFileReader::Size(std::uint64_t& size, std::string& why) const {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        why = Reason(errno);
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

// Repeats short reads, so got below into.size() on success means the end of the file; FeedPiece
// relies on that.
bool DayFileReader::ReadAt(std::uint64_t offset, std::span<char> into, std::size_t& got,
                           std::string& why) const {
    got = 0;
    while (got < into.size()) {
        const ssize_t n =
            ::pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            why = Reason(errno);
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool DayFileReader::ReadAt(std::uint64_t offset, std::size_t length, std::string& bytes,
                           std::string& why) const {
    bytes.assign(length, '\0');
    std::size_t got = 0;
    if (!ReadAt(offset, std::span<char>(bytes.data(), bytes.size()), got, why)) {
        return false;
    }
    bytes.resize(got);
    return true;
}

bool DayFileReader::Fingerprint(std::uint64_t length, std::int64_t& fingerprint,
                                std::string& why) const {
    const std::size_t headLength =
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kFingerprintBlock));
    // The last block never reaches back into the head: 10000 bytes hash 0-4095 and 5904-9999, 5000
    // bytes hash 0-4095 and 4096-4999, and 100 bytes leave it empty.
    const std::uint64_t lastStart = std::max<std::uint64_t>(length - headLength, headLength);
    std::string head;
    std::string last;
    if (!ReadAt(0, headLength, head, why) ||
        !ReadAt(lastStart, static_cast<std::size_t>(length - lastStart), last, why)) {
        return false;
    }
    // ReadAt succeeds with fewer bytes at the end of the file, so a file that has shrunk shows up
    // only here.
    if (head.size() != headLength || last.size() != length - lastStart) {
        why = "shorter than the bytes read before";
        return false;
    }
    std::uint64_t hash = Hash(kFnvOffset, head);
    hash = Hash(hash, last);
    hash = Hash(hash, std::to_string(length));
    fingerprint = static_cast<std::int64_t>(hash);
    return true;
}
