/*
 * Walks the day files below each folder and hands those that have changed to the importer. It
 * first loads how far each file was read, and passes over a file whose size and fingerprint still
 * match. What goes wrong with a folder or file is counted in the tally and said through the shared
 * ProblemStates, which lets a message out when the state changes. Database errors are not caught
 * here: they leave the tally with what was counted so far, and the caller can run the pass again
 * with it.
 */
#include "collect/collect_pass.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "collect/copy_text.h"
#include "collect/day_file_reader.h"
#include "linedb/collect_sql.h"
#include "report/day_files.h"
#include "report/report_files.h"

namespace {

// What the database holds of a file: where reading stopped.
struct Known {
    std::uint64_t sizeWhenRead = 0;  // read_bytes + cut_bytes
    std::uint64_t readBytes = 0;
    // Nothing when the column is null; the file then goes to the importer without a comparison.
    std::optional<std::int64_t> fingerprint;
};

// Whether the file is as it was when last read (its size, and its first and last bytes
// up to where reading stopped): then it is passed over without a transaction.
bool Unchanged(const std::filesystem::path& path, const Known& known) {
    if (!known.fingerprint) {
        return false;  // read by an older collector: checked once by its tail, then taken
    }
    DayFileReader in;
    bool missing = false;
    std::string why = in.Open(path, missing);
    std::uint64_t size = 0;
    std::int64_t fingerprint = 0;
    // Evaluated from left to right, so a different size settles it without a fingerprint. A
    // failure to open or read counts as changed too, which brings the file to the importer and its
    // error into the tally.
    return why.empty() && in.Size(size, why) && size == known.sizeWhenRead &&
           in.Fingerprint(known.readBytes, fingerprint, why) && fingerprint == *known.fingerprint;
}

}  // namespace

bool ProblemStates::Changed(const std::string& name, const std::string& problem) {
    // A name seen for the first time is remembered in either case, but is a change only if it has
    // a problem: a healthy file says nothing at first sight. A later empty problem after "denied"
    // is a change, and so is "denied" becoming another text.
    auto [at, added] = problems.try_emplace(name, problem);
    if (added) {
        return !problem.empty();
    }
    if (at->second == problem) {
        return false;
    }
    at->second = problem;
    return true;
}

void RunPass(const PassContext& context, PassTally& tally) {
    const ImportContext import{context.db, context.stopRequested, context.say};
    DayFileImporter importer(import);
    const std::shared_ptr<ReportFiles> platform = PlatformReportFiles();
    // Loaded anew in each call, so a pass made again after a failure starts from the positions
    // committed before it.
    std::unordered_map<std::string, Known> read;
    const PgResult positions = context.db.Exec(collect_sql::kFilePositions);
    for (int i = 0; i < positions.Rows(); ++i) {
        // The column numbers follow the select list of kFilePositions and must change together
        // with it: path, size when read, bytes read, fingerprint.
        Known known{static_cast<std::uint64_t>(positions.Int(i, 1)),
                    static_cast<std::uint64_t>(positions.Int(i, 2)), std::nullopt};
        if (!positions.IsNull(i, 3)) {
            known.fingerprint = positions.Int(i, 3);
        }
        read.emplace(positions.Text(i, 0), known);
    }
    // A problem of a folder or file named when it begins and when it ends.
    const auto note = [&](const std::string& name, const std::string& problem,
                          const std::string& text, const std::string& again) {
        // problem is what is compared from pass to pass, text is what is printed. The words in
        // again are used only with an empty problem, so calls that always carry one leave them
        // empty.
        if (context.problemStates.Changed(name, problem)) {
            context.say(problem.empty() ? again : text);
        }
    };
    for (const std::string& folder : context.folders) {
        // Absolute, so that a file has one name in the database whatever the folder the
        // collector was started in.
        std::error_code code;
        // lexically_normal turns /line/a/../b into /line/b from the text alone; links are not
        // followed.
        const std::filesystem::path absolute =
            std::filesystem::absolute(folder, code).lexically_normal();
        const DayFileSearch found = FindDayFiles(*platform, {absolute}, "", "");
        std::string error;
        // Joined into one text because a folder has one remembered state.
        for (const std::string& text : found.errors) {
            error += (error.empty() ? "" : "; ") + text;
        }
        if (!error.empty()) {
            tally.unreadableFolders.insert(folder);
        }
        note(folder, error, "folder cannot be read: " + error,
             "folder " + folder + " can be read again");
        // Files that were found are taken even when another part of the folder could not be read.
        for (const DayFile& file : found.files) {
            if (context.stopRequested()) {
                return;
            }
            const std::string path = PathText(file.path);
            // This reason and the next lie in the name itself and cannot end while the name stays,
            // hence a fixed problem word and no text for an end.
            if (!StorableDay(file.day)) {
                tally.notDayFiles.insert(path);
                note(path, "no day",
                     path + ": not a day file (" + file.day + " is no date); skipped", "");
                continue;
            }
            if (!StorableText(path) || path.size() > kLongestPath) {
                tally.notDayFiles.insert(path);
                note(path, "no path",
                     path + ": a path the database cannot hold (not UTF-8, or longer than " +
                         std::to_string(kLongestPath) + " bytes); skipped",
                     "");
                continue;
            }
            // Counted before the outcome is known, so a file can stand here and also among the
            // unreadable or refused ones.
            tally.files.insert(path);
            const auto known = read.find(path);
            if (known != read.end() && Unchanged(file.path, known->second)) {
                // Unchanged has just opened and read the file, so a problem noted earlier is over
                // although nothing is imported.
                note(path, "", "", path + ": can be read again");
                continue;
            }
            const FileImport result = importer.Import(file, tally.rows);
            switch (result.kind) {
                case FileImport::Kind::Read:
                    note(path, "", "", path + ": can be read again");
                    break;
                case FileImport::Kind::Unreadable:
                    tally.unreadableFiles.insert(path);
                    note(path, result.why, path + ": cannot be read: " + result.why, "");
                    break;
                case FileImport::Kind::Refused:
                    tally.refusedFiles.insert(path);
                    // The prefix keeps a refusal apart from a read error with the same words, so a
                    // change from one to the other is named.
                    note(path, "refused: " + result.why,
                         path + ": not stored: the database refused it: " + result.why, "");
                    break;
            }
        }
    }
    if (context.keepMonths && !context.stopRequested()) {
        const PgResult dropped =
            context.db.Exec(collect_sql::kDropMonths, {PgParam::Int(*context.keepMonths)});
        // The months go into a vector, not a set, so they must be added once. This is the last
        // step and sends the database nothing more, so a pass that got here is not made again for
        // a later statement that failed.
        for (int i = 0; i < dropped.Rows(); ++i) {
            tally.droppedMonths.emplace_back(dropped.Text(i, 0));
        }
    }
}
