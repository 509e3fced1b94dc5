// One pass of the collector: every day file below the folders, what was appended to
// each since the last pass into the database.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "collect/file_import.h"
#include "linedb/pg_connection.h"

// What a pass met, each file and folder once however often the pass was tried again
// after the database was lost (rows are counted by committed piece, so once as well).
struct PassTally {
    ImportTally rows;
    std::set<std::string> files;            // day files read or passed over as unchanged
    std::set<std::string> unreadableFiles;  // could not be opened or read
    std::set<std::string> notDayFiles;      // a day's name that is no date, or a path
                                            // the database cannot hold
    std::set<std::string> refusedFiles;     // the server refused the file's statements
    std::set<std::string> unreadableFolders;
    std::vector<std::string> droppedMonths;  // "YYYY-MM", by --keep-months

    bool Clean() const {
        return rows.conflicts == 0 && rows.skipped == 0 && rows.refused == 0 &&
               unreadableFiles.empty() && notDayFiles.empty() && refusedFiles.empty() &&
               unreadableFolders.empty();
    }
};

// What each folder or file was like at the last pass, so that one that cannot be read
// is named when that begins and when it ends, not at every pass.
class ProblemStates {
  public:
    // Records the problem (empty: none) of a folder or file; says whether it changed.
    bool Changed(const std::string& name, const std::string& problem);

  private:
    std::map<std::string, std::string> problems;
};

struct PassContext {
    PgConnection& db;
    const std::vector<std::string>& folders;
    ProblemStates& problemStates;
    std::function<bool()> stopRequested;
    std::function<void(const std::string&)> say;
    std::optional<int> keepMonths;  // set: months ended longer ago are dropped after the pass
};

// Adds what it met to tally (also when the database fails midway: PgError is thrown
// after what was committed is counted).
void RunPass(const PassContext& context, PassTally& tally);
