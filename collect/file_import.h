// Imports what was appended to one record day file since the last import, in pieces,
// each piece one transaction that stores its rows and the file's position together:
// a piece is stored whole or not at all, whatever happens to the program or the
// database meanwhile. Rows are read by the report library's record reader, so that a
// row that parses is the same row for the report and the database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "linedb/pg_connection.h"
#include "report/day_files.h"

struct ImportTally {
    std::int64_t rows = 0;       // complete rows read (the header left out)
    std::int64_t stored = 0;     // rows stored as new attempts
    std::int64_t metAgain = 0;   // rows whose key was stored before
    std::int64_t conflicts = 0;  // rows noted now as conflicts (a subset of metAgain)
    std::int64_t skipped = 0;    // rows that do not parse
    // Rows that parse but could not be stored: the database cannot hold them as written,
    // or the server refused them (each noted in refused_rows with why).
    std::int64_t refused = 0;

    ImportTally& operator+=(const ImportTally& other);
};

// How the import of one file ended.
struct FileImport {
    enum class Kind {
        Read,        // everything complete in it is stored or accounted for
        Unreadable,  // it cannot be opened or read: why (noted in record_files.read_error)
        Refused,     // the server refused the file's own statements: why
    };
    Kind kind = Kind::Read;
    std::string why;
};

struct ImportContext {
    PgConnection& db;
    std::function<bool()> stopRequested;          // checked between pieces
    std::function<void(const std::string&)> say;  // a line for stderr
    std::size_t pieceBytes = 16 << 20;            // bytes read per transaction, about
};

// Imports day files one after another. The record reader and its buffers (megabytes)
// are made once, for the first file that grew, and serve every file: filling fresh
// pages for each file cost the program more than reading the file.
class DayFileImporter {
  public:
    explicit DayFileImporter(const ImportContext& context);
    ~DayFileImporter();

    // Adds each committed piece to tally. When the server refuses a piece, its halves
    // are stored on their own (each under a savepoint) down to the single rows it
    // refuses, which are noted with why and passed over; a file whose own statements
    // are refused is passed over too (FileImport::Kind::Refused). Throws PgError when
    // trying again may help (PgError::Transient) or the fault is the database's setup
    // (PgError::OfTheSetup); what was committed before stays, and is counted.
    FileImport Import(const DayFile& file, ImportTally& tally);

  private:
    struct Reader;

    const ImportContext& context;
    std::unique_ptr<Reader> reader;
};
