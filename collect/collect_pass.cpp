#include "collect/collect_pass.h"

#include "collect/day_files.h"

bool FolderStates::Changed(const std::string& folder, const std::string& error) {
    auto [at, added] = errors.try_emplace(folder, error);
    if (added) {
        return !error.empty();
    }
    if (at->second == error) {
        return false;
    }
    at->second = error;
    return true;
}

void RunPass(const PassContext& context, PassTally& tally) {
    ImportContext import{context.db, context.stopRequested, context.say};
    for (const std::string& folder : context.folders) {
        std::string error;
        const std::vector<DayFile> files = FindDayFiles(folder, error);
        if (!error.empty()) {
            ++tally.unreadableFolders;
        }
        if (context.folderStates.Changed(folder, error)) {
            context.say(error.empty() ? "folder " + folder + " can be read again" : error);
        }
        for (const DayFile& file : files) {
            if (context.stopRequested()) {
                return;
            }
            ++tally.files;
            ImportDayFile(import, file, tally.rows);
        }
    }
}
