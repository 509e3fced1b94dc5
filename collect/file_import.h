// Imports what was appended to one record day file since the last import, in chunks,
// each chunk one transaction that stores its rows and the file's progress together:
// a chunk is stored whole or not at all, whatever happens to the program or the
// database meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "collect/day_files.h"
#include "collect/pg_connection.h"

struct ImportTally {
    std::int64_t rows = 0;       // complete rows read (the header left out)
    std::int64_t stored = 0;     // rows stored as new attempts
    std::int64_t metAgain = 0;   // rows whose key was stored before
    std::int64_t conflicts = 0;  // rows noted now as conflicts (a subset of metAgain)
    std::int64_t skipped = 0;    // rows that do not parse (or cannot be stored)

    ImportTally& operator+=(const ImportTally& other);
};

struct ImportContext {
    PgConnection& db;
    std::function<bool()> stopRequested;          // checked between chunks
    std::function<void(const std::string&)> say;  // a line for stderr
    std::size_t chunkBytes = 16 << 20;            // bytes read per transaction, at least
};

// Adds each committed chunk to tally. Throws PgError when the database fails; what was
// committed before stays, and is counted.
void ImportDayFile(const ImportContext& context, const DayFile& file, ImportTally& tally);
