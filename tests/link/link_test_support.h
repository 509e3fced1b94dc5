// Helpers shared by the link tests: frames, an untouched-reply sentinel, a log recorder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/controller_link.h"
#include "protocol/package.h"

using Bytes = std::vector<std::uint8_t>;

inline Package Make(std::uint8_t command, std::initializer_list<std::uint8_t> data) {
    // The payload has exactly two bytes: missing ones stay 0 and anything after the second is
    // dropped. Data of {7} gives 7, 0 and data of {7, 8, 9} gives 7, 8.
    std::uint8_t payload[2] = {0, 0};
    std::size_t i = 0;
    for (std::uint8_t byte : data) {
        if (i < 2) {
            payload[i++] = byte;
        }
    }
    return MakePackage(command, payload);
}

inline Bytes Frame(std::uint8_t command, std::initializer_list<std::uint8_t> data) {
    return SerializePackage(Make(command, data));
}

// The first argument is taken by value, so the caller's own vector stays as it was and calls can
// be chained on temporaries.
inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The range is half-open: from 2 to 5 gives bytes 2, 3 and 4. Nothing checks the bounds, so
// callers must keep from <= to <= bytes.size().
inline Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// A reply Package no exchange produces: a failure must leave it exactly so.
inline Package Sentinel() {
    Package package{};
    package.header[0] = package.header[1] = 0xEE;
    package.command = 0xEE;
    package.length = 0xEEEE;
    package.data[0] = package.data[1] = 0xEE;
    package.checksum = 0xEEEEEEEE;
    package.tailer[0] = package.tailer[1] = 0xEE;
    return package;
}

// Compares field by field, so padding inside the struct, if there is any, cannot make equal
// packages differ.
inline bool operator==(const Package& a, const Package& b) {
    return a.header[0] == b.header[0] && a.header[1] == b.header[1] && a.command == b.command &&
           a.length == b.length && a.data[0] == b.data[0] && a.data[1] == b.data[1] &&
           a.checksum == b.checksum && a.tailer[0] == b.tailer[0] && a.tailer[1] == b.tailer[1];
}

inline std::ostream& operator<<(std::ostream& out, const Package& package) {
    out << "Package{";
    for (std::uint8_t byte : SerializePackage(package)) {
        static const char kHex[] = "0123456789ABCDEF";
        out << kHex[byte >> 4] << kHex[byte & 15] << ' ';
    }
    return out << "}";
}

struct LogLine {
    std::string text;
    unsigned long colour;
    bool operator==(const LogLine& other) const {
        return text == other.text && colour == other.colour;
    }
};

inline std::ostream& operator<<(std::ostream& out, const LogLine& line) {
    return out << "\"" << line.text << "\" in " << line.colour;
}

// Records what the link reports; the callback may run on any thread.
class LogRecorder {
  public:
    // The callback holds a bare pointer to this recorder, so the recorder must outlive every copy
    // of it.
    LogCallback Callback() {
        return [this](std::string text, unsigned long colour) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back({std::move(text), colour});
        };
    }
    // Returns a copy made under the lock, so a test can compare it while other threads still
    // append.
    std::vector<LogLine> Lines() {
        std::lock_guard<std::mutex> hold(lock);
        return lines;
    }

  private:
    std::mutex lock;
    std::vector<LogLine> lines;
};

inline std::vector<LogLine> Logged(std::initializer_list<const char*> texts) {
    std::vector<LogLine> lines;
    for (const char* text : texts) {
        lines.push_back({text, kLinkErrorColour});
    }
    return lines;
}

// A reply that is a valid frame yet whose bytes end in E,D before its real end
// (inside the checksum); the offset just past that early E,D goes to earlyEnd.
inline Bytes FrameWithEarlyTailer(std::size_t& earlyEnd) {
    // Searches the two-byte payloads in order, up to 65536 of them, until a frame's checksum
    // happens to contain the pair.
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const Bytes frame = Frame(CMD_STATUS_REPLY, {static_cast<std::uint8_t>(first),
                                                         static_cast<std::uint8_t>(second)});
            const std::size_t checksumAt = 5 + 2;
            // The bound i + 2 < size keeps both bytes of the pair ahead of the two-byte tailer.
            // With a 13-byte frame, i runs from 8 to 10; a match at 8 sets earlyEnd to 9.
            for (std::size_t i = checksumAt + 1; i + 2 < frame.size(); ++i) {
                if (frame[i - 1] == 'E' && frame[i] == 'D') {
                    earlyEnd = i + 1;
                    return frame;
                }
            }
        }
    }
    // No payload matched: the empty frame and offset 0 tell the caller so.
    earlyEnd = 0;
    return {};
}
