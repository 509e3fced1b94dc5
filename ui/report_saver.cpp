/*
 * Makes a day page and writes it to a file on a worker thread. Start claims the saver through
 * busy, the thread leaves Save's text in result and then calls done, and TakeResult hands that
 * text over and frees busy for the next Start. The two threads share busy and result under lock.
 */
#include "ui/report_saver.h"

#include <mutex>
#include <utility>

ReportSaver::ReportSaver(std::shared_ptr<ReportFiles> reportFiles,
                         std::shared_ptr<RecordFiles> recordFiles)
    : reportFiles(std::move(reportFiles)), recordFiles(std::move(recordFiles)) {}

ReportSaver::~ReportSaver() {
    Close();
}

bool ReportSaver::Start(DayPageRequest request, std::filesystem::path file,
                        std::function<void()> done) {
    {
        std::lock_guard<SlimLock> hold(lock);
        if (busy) {
            return false;
        }
        busy = true;
    }
    // Assigning to a std::thread that is still joinable ends the program.
    if (thread.joinable()) {
        thread.join();  // the last save's result was taken: it has ended, or is ending
    }
    thread = std::thread(
        [this, request = std::move(request), file = std::move(file), done = std::move(done)] {
            std::string error = Save(request, file);
            {
                // Stored before done runs, so that a TakeResult prompted by done finds this save's
                // text.
                std::lock_guard<SlimLock> hold(lock);
                result = std::move(error);
            }
            if (done) {
                done();
            }
        });
    return true;
}

std::string ReportSaver::Save(const DayPageRequest& request,
                              const std::filesystem::path& file) const {
    const DayPage page = MakeDayPage(*reportFiles, request);
    // A page that failed to build ends here, before Replace can touch the chosen file.
    if (!page.error.empty()) {
        return page.error;
    }
    return recordFiles->Replace(file, page.html);
}

bool ReportSaver::Busy() const {
    std::lock_guard<SlimLock> hold(lock);
    return busy;
}

std::string ReportSaver::TakeResult() {
    std::lock_guard<SlimLock> hold(lock);
    busy = false;
    return std::exchange(result, std::string());
}

void ReportSaver::Close() {
    if (thread.joinable()) {
        thread.join();
    }
}
