// RecordStream: the rows of one record day file from its bytes, as they arrive, in
// large pieces and without an allocation per row. A complete row ends in CRLF outside
// quotes; fields may be quoted (commas, quotes doubled, line breaks inside). A leading
// byte-order mark and the header row are passed over. A row that does not parse, ends
// in a bare LF or is longer than the buffer goes to the sink as skipped, with the line
// it starts on; what is left at Finish (a row cut short) is skipped too.
//
//     class Counter : public RecordSink {
//         void Row(const RecordRow& row) override { ... }
//         void Skipped(std::uint64_t line, std::string_view why) override { ... }
//     };
//     RecordStream stream(counter);
//     while (more) { std::span<char> space = stream.Space(); n = read(space); stream.Commit(n); }
//     stream.Finish();          // then Restart() for the next file
//
// Memory: the buffer is fixed at construction (2 x chunkBytes); rows' texts are views
// into it, valid only during the sink's call. Threads: one stream per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/record_row.h"

class RecordSink {
  public:
    virtual ~RecordSink() = default;
    virtual void Row(const RecordRow& row) = 0;
    // line: the 1-based line of the file the row starts on; why: a short English text.
    virtual void Skipped(std::uint64_t line, std::string_view why) = 0;
};

class RecordStream {
  public:
    static constexpr std::size_t kDefaultChunkBytes = 1 << 20;

    explicit RecordStream(RecordSink& sink, std::size_t chunkBytes = kDefaultChunkBytes);

    // Where to put the next bytes: never empty.
    std::span<char> Space();
    // Takes the first `bytes` bytes of Space() and hands over every complete row.
    void Commit(std::size_t bytes);
    // Space() and Commit() in a loop: for bytes that are already in memory.
    void Feed(std::string_view bytes);
    // The end of the file: an unfinished row is skipped as cut short.
    void Finish();
    // Ready for the next file (its byte-order mark and header).
    void Restart();

    // For a reader that goes on later where it stopped (the line's collector): how far
    // the file has been handed to the sink, as rows or skipped. Nothing while the file's
    // start (mark and header) is still undecided.
    struct Position {
        std::uint64_t bytes = 0;  // of the file
        std::uint64_t line = 1;   // the line the next row starts on
    };
    Position Handed() const;
    // Ready for the rest of a file from a position Handed() gave: the next bytes fed are
    // the file's from there (its start already passed).
    void Resume(Position at);
    // True when bytes after the last row handed over wait for their row's end: Finish()
    // would skip them as a row cut short.
    bool Unfinished() const { return !discarding && begin < end; }
    // The line the row being handed to the sink starts on (during Row and Skipped).
    std::uint64_t RowLine() const { return line; }

  private:
    // Hands over the rows in buffer[begin, end); stops at an unfinished row.
    void ParseRows();
    // A row without quotes, [row, row + length) without its CRLF.
    void PlainRow(const char* row, std::size_t length);
    // Scans a row with quotes from buffer[begin]; false when it is not complete yet.
    bool QuotedRow();
    void Deliver(const std::string_view (&fields)[kRecordRowFields]);
    bool IsHeader(std::string_view row);
    // Drops bytes up to and including the next line break (a row too long to keep).
    void Discard();

    RecordSink& sink;
    std::vector<char> buffer;
    std::size_t begin = 0;  // start of the first row not yet handed over
    std::size_t end = 0;    // end of the bytes received
    std::uint64_t line = 1;
    std::uint64_t fed = 0;    // bytes of the file committed so far
    bool markJudged = false;  // the byte-order mark (one, at the very start) judged
    bool atStart = true;      // the header not judged yet
    bool discarding = false;  // dropping the rest of a row too long for the buffer
    std::string scratch;      // unquoted fields of the current quoted row
};
