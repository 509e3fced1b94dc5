// ReportSaver: makes the statistics window's day page (report/html/day_page.h) and
// writes it under the name the operator chose, on a thread of its own, so that reading
// the day's file never holds up the window. The page goes to a temporary file beside
// the chosen one, put on the disk, which then replaces it in one rename: a failed save
// leaves the chosen name as it was (never half a page) and no temporary file.
//
// Usage: Start() on the user-interface thread; done() runs on the saving thread once
// the save has ended, and TakeResult() then tells how it went. One save at a time: a
// save counts as running until its result is taken, so no result is ever replaced
// unseen. Close() (or the destructor) waits for a save in progress.
//
// Threads: `lock` guards the fields marked (lock); it is a leaf, never held during a
// file call or done(). `thread` belongs to the user-interface thread (Start, Close).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "protocol/slim_lock.h"
#include "records/record_files.h"
#include "report/html/day_page.h"
#include "report/report_files.h"

class ReportSaver {
  public:
    explicit ReportSaver(std::shared_ptr<ReportFiles> reportFiles = PlatformReportFiles(),
                         std::shared_ptr<RecordFiles> recordFiles = PlatformRecordFiles());
    ~ReportSaver();
    ReportSaver(const ReportSaver&) = delete;
    ReportSaver& operator=(const ReportSaver&) = delete;

    // Starts saving request's page as file; false (and nothing started) while a save runs.
    bool Start(DayPageRequest request, std::filesystem::path file, std::function<void()> done);
    // From Start until TakeResult.
    bool Busy() const;
    // Once done() has run: "" when the page was written, else why not (the path and
    // the system's error text). Ends the save.
    std::string TakeResult();
    void Close();

  private:
    std::string Save(const DayPageRequest& request, const std::filesystem::path& file) const;

    const std::shared_ptr<ReportFiles> reportFiles;
    const std::shared_ptr<RecordFiles> recordFiles;
    mutable SlimLock lock;
    bool busy = false;   // (lock) started, result not yet taken
    std::string result;  // (lock)
    std::thread thread;
};
