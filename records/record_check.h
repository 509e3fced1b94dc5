// The proof, before anything is burned, that a records folder can take the rows: the
// folder exists or can be made (its parent must exist unless makeParents: only the
// default folder may be made with its parents, since a missing parent is often a share
// that is not mounted), the folder's lock can be taken within lockBound, and today's day
// file can be opened for append.
//
// The file calls run on a thread of their own, so that a file system that does not
// answer holds the caller up for bound at most (the thread is then left to end on its
// own; it writes nothing but the empty append and the lock).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "records/record_files.h"

struct RecordCheck {
    std::filesystem::path folder;
    std::shared_ptr<RecordFiles> files = PlatformRecordFiles();
    bool makeParents = false;
    std::chrono::milliseconds lockBound{1000};
    // The whole check, the lock's wait included.
    std::chrono::milliseconds bound{2000};
};

// Empty when the folder can take today's rows; else the reason, in English, naming the
// path and the system's error (the caller names the folder).
std::string CheckRecordsFolder(const RecordCheck& check);
