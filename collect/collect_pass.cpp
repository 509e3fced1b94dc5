#include "collect/collect_pass.h"

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "collect/collect_sql.h"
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
    const ImportContext import{context.db, context.stopRequested, context.say};
    DayFileImporter importer(import);
    const std::shared_ptr<ReportFiles> platform = PlatformReportFiles();
    // Files whose size is what it was when last read are passed over without a transaction.
    std::unordered_map<std::string, std::uint64_t> read;
    const PgResult positions = context.db.Exec(collect_sql::kFilePositions);
    for (int i = 0; i < positions.Rows(); ++i) {
        read.emplace(positions.Text(i, 0), static_cast<std::uint64_t>(positions.Int(i, 1)));
    }
    for (const std::string& folder : context.folders) {
        // Absolute, so that a file has one name in the database whatever the folder the
        // collector was started in.
        std::error_code code;
        const std::filesystem::path absolute =
            std::filesystem::absolute(folder, code).lexically_normal();
        const DayFileSearch found = FindDayFiles(*platform, {absolute}, "", "");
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
            const auto known = read.find(PathText(file.path));
            std::error_code sizeCode;
            const std::uintmax_t size = std::filesystem::file_size(file.path, sizeCode);
            if (known != read.end() && !sizeCode && size == known->second) {
                continue;
            }
            importer.Import(file, tally.rows);
        }
    }
}
