// GatedFiles: the record writer's file calls through a gate that an end can close for
// good. Once closed, no call that changes the disk gets through: a row either reached
// the disk before the end said what was written, or is never written by this writer.
// While an end's deadline is set, a wait for the folder's lock ends by that deadline.
// Given a root whose parent must exist, no folder is made while that parent is missing:
// a records folder on a share that is not mounted is not made (with its parents) on the
// local disk, where its rows would restart at 1.
//
// Threads: the writer thread makes the calls; Close and SetDeadline come from the
// thread that ends the writer. The gate's mutex guards closed and busy only (it is not
// held across a call, so that Close can wait for one with a bound); it is a leaf (no
// other lock is taken under it).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "records/record_files.h"

class GatedFiles : public RecordFiles {
  public:
    using Clock = std::chrono::steady_clock;

    explicit GatedFiles(std::shared_ptr<RecordFiles> files, std::filesystem::path root = {})
        : files(std::move(files)), root(std::move(root)) {}

    // Lets no changing call through from now on, and waits for one in progress until
    // waitUntil. False when a call was still in progress at waitUntil (a file system
    // that does not answer): what it writes is not known.
    bool Close(Clock::time_point waitUntil);
    bool Closed() const;
    // Waits for the folder's lock end by deadline from now on.
    void SetDeadline(Clock::time_point deadline);

    std::string MakeFolder(const std::filesystem::path& folder) override;
    std::string Read(const std::filesystem::path& file, std::string& contents,
                     bool& missing) override;
    std::string ReadFrom(const std::filesystem::path& file, std::uint64_t offset,
                         std::string& contents, bool& missing) override;
    std::string Append(const std::filesystem::path& file, std::string_view bytes,
                       bool toDisk) override;
    std::string Replace(const std::filesystem::path& file, std::string_view bytes) override;
    std::string Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                     std::unique_ptr<RecordLock>& lock) override;
    bool IsFolder(const std::filesystem::path& folder) override;
    std::string List(const std::filesystem::path& folder, std::vector<std::string>& names) override;

  private:
    // The message of a call refused once closed.
    static std::string Refused(const std::filesystem::path& path);
    // Runs call as the one changing call in progress, unless the gate is closed.
    template <typename Call>
    std::string Through(const std::filesystem::path& path, Call call);

    const std::shared_ptr<RecordFiles> files;
    // Empty: folders are made with their parents.
    const std::filesystem::path root;
    mutable std::mutex gate;
    std::condition_variable idle;         // busy became false
    bool closed = false;                  // under gate
    bool busy = false;                    // under gate: a changing call is in progress
    std::atomic<Clock::rep> deadline{0};  // 0: none
};
