// One pass of the collector: every day file below the folders, what was appended to
// each since the last pass into the database.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "collect/file_import.h"
#include "collect/pg_connection.h"

struct PassTally {
    ImportTally rows;
    int files = 0;
    int unreadableFolders = 0;

    bool Clean() const {
        return rows.conflicts == 0 && rows.skipped == 0 && unreadableFolders == 0;
    }
};

// What each folder was like at the last pass, so that a folder that cannot be read is
// named when that begins and when it ends, not at every pass.
class FolderStates {
  public:
    // Records the error (empty: readable) of folder; says whether it changed.
    bool Changed(const std::string& folder, const std::string& error);

  private:
    std::map<std::string, std::string> errors;
};

struct PassContext {
    PgConnection& db;
    const std::vector<std::string>& folders;
    FolderStates& folderStates;
    std::function<bool()> stopRequested;
    std::function<void(const std::string&)> say;
};

// Adds what it met to tally (also when the database fails midway: PgError is thrown
// after what was committed is counted).
void RunPass(const PassContext& context, PassTally& tally);
