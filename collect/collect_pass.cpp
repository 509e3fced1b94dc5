#include "collect/collect_pass.h"

#include "report/day_files.h"
#include "report/report_files.h"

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
    const std::shared_ptr<ReportFiles> platform = PlatformReportFiles();
    for (const std::string& folder : context.folders) {
        const DayFileSearch found = FindDayFiles(*platform, {folder}, "", "");
        std::string error;
        for (const std::string& text : found.errors) {
            error += (error.empty() ? "" : "; ") + text;
        }
        if (!error.empty()) {
            ++tally.unreadableFolders;
        }
        const std::vector<DayFile>& files = found.files;
        if (context.folderStates.Changed(folder, error)) {
            context.say(error.empty() ? "folder " + folder + " can be read again"
                                      : "folder cannot be read: " + error);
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
