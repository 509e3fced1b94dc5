#include "report/record_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The index, in memory order, of the first byte whose high bit is set in bits (a word
// read with memcpy).
int LowestByteIndex(std::uint64_t bits) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(bits) / 8;
    } else {
        return std::countl_zero(bits) / 8;
    }
}
// The header as an earlier version wrote it, and the current one: a day file begun by an
// earlier version gets the current header appended before its first row with the job's
// columns, so a header may also stand in the middle of a file.
constexpr std::string_view kHeaderWithoutJob =
    "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,status,"
    "polls";
constexpr std::string_view kHeader =
    "record,started,ended,duration_ms,station,port,baud,channel,outcome,step,code,reason,status,"
    "polls,lot,product,operator";

// Whether a row with this many fields is one: with or without the job's columns.
constexpr bool FieldCountOk(int count) {
    return count == kRecordRowFields || count == kRecordRowFieldsWithoutJob;
}

// Why a row with this many fields is skipped.
constexpr std::string_view FieldCountProblem(int count) {
    if (count < kRecordRowFieldsWithoutJob) {
        return "too few fields";
    }
    return count > kRecordRowFields ? "too many fields" : "neither 14 nor 17 fields";
}

}  // namespace

RecordStream::RecordStream(RecordSink& sink, std::size_t chunkBytes)
    : sink(sink), buffer(2 * std::max<std::size_t>(chunkBytes, 64)) {
    scratch.reserve(buffer.size());
}

void RecordStream::Restart() {
    begin = 0;
    end = 0;
    line = 1;
    fed = 0;
    markJudged = false;
    atStart = true;
    discarding = false;
}

RecordStream::Position RecordStream::Handed() const {
    if (atStart) {
        return {};
    }
    return {fed - (end - begin), line};
}

void RecordStream::Resume(Position at) {
    Restart();
    fed = at.bytes;
    line = at.line;
    // The byte-order mark and the header stand only at a file's very start.
    markJudged = at.bytes != 0;
    atStart = at.bytes == 0;
}

std::span<char> RecordStream::Space() {
    if (end == buffer.size()) {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        } else {
            // One row fills the whole buffer: skip it, and drop it up to its end.
            sink.Skipped(line, "row too long");
            begin = 0;
            end = 0;
            discarding = true;
            markJudged = true;
            atStart = false;
        }
    }
    return {buffer.data() + end, buffer.size() - end};
}

void RecordStream::Commit(std::size_t bytes) {
    bytes = std::min(bytes, buffer.size() - end);
    end += bytes;
    fed += bytes;
    if (discarding) {
        Discard();
    }
    if (!discarding) {
        ParseRows();
    }
}

void RecordStream::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::span<char> space = Space();
        const std::size_t n = std::min(space.size(), bytes.size());
        std::memcpy(space.data(), bytes.data(), n);
        bytes.remove_prefix(n);
        Commit(n);
    }
}

void RecordStream::Finish() {
    if (!discarding && begin < end) {
        sink.Skipped(line, "row cut short");
    }
    begin = end = 0;
}

void RecordStream::Discard() {
    const char* data = buffer.data();
    const void* found = std::memchr(data + begin, '\n', end - begin);
    if (found == nullptr) {
        begin = end = 0;
        return;
    }
    begin = static_cast<std::size_t>(static_cast<const char*>(found) - data) + 1;
    ++line;
    discarding = false;
}

bool RecordStream::IsHeader(std::string_view row) {
    return row == kHeader || row == kHeaderWithoutJob;
}

void RecordStream::ParseRows() {
    const char* data = buffer.data();
    if (!markJudged) {
        const std::size_t have = end - begin;
        const std::size_t compare = std::min(have, kBom.size());
        if (std::string_view(data + begin, compare) == kBom.substr(0, compare)) {
            if (have < kBom.size()) {
                return;  // perhaps a mark still arriving
            }
            begin += kBom.size();
        }
        markJudged = true;
    }
    while (begin < end) {
        const char* row = data + begin;
        const std::size_t available = end - begin;
        const char* lf = static_cast<const char*>(std::memchr(row, '\n', available));
        const std::size_t searched = lf != nullptr ? static_cast<std::size_t>(lf - row) : available;
        if (std::memchr(row, '"', searched) != nullptr) {
            if (!QuotedRow()) {
                return;
            }
            continue;
        }
        if (lf == nullptr) {
            return;  // not complete yet
        }
        const std::size_t length = static_cast<std::size_t>(lf - row);
        const bool crlf = length > 0 && row[length - 1] == '\r';
        const bool header = crlf && row[0] == 'r' && IsHeader(std::string_view(row, length - 1));
        atStart = false;
        if (!crlf) {
            sink.Skipped(line, "line ends without CR");
        } else if (!header) {
            PlainRow(row, length - 1);
        }
        begin += length + 1;
        ++line;
    }
}

void RecordStream::PlainRow(const char* row, std::size_t length) {
    // The commas, eight bytes at a time: a word's comma bytes become its set high bits.
    std::string_view fields[kRecordRowFields];
    int count = 0;
    std::size_t start = 0;
    const auto comma = [&](std::size_t at) {
        if (count < kRecordRowFields - 1) {
            fields[count] = std::string_view(row + start, at - start);
        }
        ++count;
        start = at + 1;
    };
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + i, 8);
        const std::uint64_t x = word ^ (kOnes * ',');
        // Exact for every byte: the high bit of each byte that is zero in x.
        std::uint64_t hits = ~(((x & ~kHighs) + ~kHighs) | x) & kHighs;
        while (hits != 0) {
            comma(i + static_cast<std::size_t>(LowestByteIndex(hits)));
            hits &= hits - 1;
        }
    }
    for (; i < length; ++i) {
        if (row[i] == ',') {
            comma(i);
        }
    }
    if (!FieldCountOk(count + 1)) {
        sink.Skipped(line, FieldCountProblem(count + 1));
        return;
    }
    fields[count] = std::string_view(row + start, length - start);
    Deliver(fields);
}

bool RecordStream::QuotedRow() {
    const char* data = buffer.data();
    std::size_t i = begin;
    // Fields are unquoted into scratch; its capacity covers the buffer, so the views
    // stay valid while it fills.
    scratch.clear();
    std::size_t fieldStart[kRecordRowFields + 1];
    int fieldCount = 0;
    bool tooMany = false;
    bool malformed = false;
    bool quoted = false;       // inside a quoted field
    bool afterQuote = false;   // the field's closing quote was seen
    bool started = false;      // the field has a character or a quote
    std::uint64_t breaks = 0;  // line feeds inside quoted fields
    fieldStart[0] = 0;
    while (true) {
        if (i >= end) {
            return false;
        }
        const char c = data[i++];
        if (quoted) {
            if (c == '"') {
                if (i >= end) {
                    return false;  // an escaped quote or the closing one: wait and see
                }
                if (data[i] == '"') {
                    scratch += '"';
                    ++i;
                } else {
                    quoted = false;
                    afterQuote = true;
                }
            } else {
                if (c == '\n') {
                    ++breaks;
                }
                scratch += c;
            }
            continue;
        }
        if (c == ',') {
            if (fieldCount + 1 < kRecordRowFields) {
                fieldStart[++fieldCount] = scratch.size();
            } else {
                tooMany = true;
            }
            afterQuote = false;
            started = false;
            continue;
        }
        if (c == '\r') {
            if (i >= end) {
                return false;
            }
            if (data[i] != '\n') {
                malformed = true;  // the writer quotes a CR inside a field
            }
            continue;
        }
        if (c == '\n') {
            atStart = false;
            if (i < begin + 2 || data[i - 2] != '\r') {
                sink.Skipped(line, "line ends without CR");
            } else if (malformed) {
                sink.Skipped(line, "stray quote");
            } else if (tooMany) {
                sink.Skipped(line, "too many fields");
            } else if (!FieldCountOk(fieldCount + 1)) {
                sink.Skipped(line, FieldCountProblem(fieldCount + 1));
            } else {
                std::string_view fields[kRecordRowFields];
                fieldStart[fieldCount + 1] = scratch.size();
                for (int f = 0; f <= fieldCount; ++f) {
                    fields[f] = std::string_view(scratch.data() + fieldStart[f],
                                                 fieldStart[f + 1] - fieldStart[f]);
                }
                Deliver(fields);
            }
            begin = i;
            line += 1 + breaks;
            return true;
        }
        if (c == '"' && !started) {
            quoted = true;
            started = true;
            continue;
        }
        if (c == '"' || afterQuote) {
            malformed = true;
        }
        started = true;
        scratch += c;
    }
}

void RecordStream::Deliver(const std::string_view (&fields)[kRecordRowFields]) {
    RecordRow row;
    std::string_view why;
    if (ParseRecordFields(fields, row, why)) {
        sink.Row(row);
    } else {
        sink.Skipped(line, why);
    }
}
