#include "records/record_check.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "records/day_file.h"
#include "records/local_time.h"
#include "records/record_paths.h"

namespace {

// The reason the check fails, or empty; the calls of the check thread.
std::string Check(const RecordCheck& check) {
    RecordFiles& files = *check.files;
    if (!files.IsFolder(check.folder)) {
        const std::filesystem::path parent = check.folder.parent_path();
        if (!check.makeParents && !parent.empty() && !files.IsFolder(parent)) {
            return RecordPathText(parent) + ": no such folder (it is never made here)";
        }
        if (std::string error = files.MakeFolder(check.folder); !error.empty()) {
            return error;
        }
    }
    const std::filesystem::path records = check.folder / "records";
    if (std::string error = files.MakeFolder(records); !error.empty()) {
        return error;
    }
    std::unique_ptr<RecordLock> lock;
    if (std::string error = files.Lock(records / kRecordLockName, check.lockBound, lock);
        !error.empty()) {
        return error;
    }
    // An empty append opens the file as a row's append does; a new empty day file is
    // one the writer starts with its header.
    const std::string day = DayName(ToLocalTime(std::chrono::system_clock::now()));
    return files.Append(records / RecordPath(day + ".csv"), "", false);
}

// What the check thread and its caller share; the thread may outlive the caller.
struct Outcome {
    std::mutex lock;  // a leaf
    std::condition_variable done;
    bool finished = false;  // (lock)
    std::string error;      // (lock)
};

}  // namespace

std::string CheckRecordsFolder(const RecordCheck& check) {
    auto outcome = std::make_shared<Outcome>();
    try {
        std::thread([check, outcome] {
            std::string error = Check(check);
            std::lock_guard<std::mutex> hold(outcome->lock);
            outcome->error = std::move(error);
            outcome->finished = true;
            outcome->done.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return std::string("no thread for the check: ") + error.what();
    }
    std::unique_lock<std::mutex> hold(outcome->lock);
    if (!outcome->done.wait_for(hold, check.bound, [&] { return outcome->finished; })) {
        return RecordPathText(check.folder) + ": no answer within " +
               std::to_string(check.bound.count()) + " ms";
    }
    return outcome->error;
}
