#include "report/lot_count.h"

#include <mutex>
#include <utility>

#include "report/lot_progress.h"
#include "report/record_row.h"

LotCount::FolderCount LotCount::ReadFolder(const std::filesystem::path& folder,
                                           std::string_view lot) {
    LotProgress progress = ReadLotProgress(folder, lot);
    return FolderCount{progress.good, progress.failed, std::move(progress.unreadable)};
}

LotCount::LotCount(std::filesystem::path folder, std::function<void()> notify, Reader read)
    : folder(std::move(folder)), notify(std::move(notify)), read(std::move(read)) {}

LotCount::~LotCount() {
    Close();
}

void LotCount::Set(const std::string& lot) {
    std::lock_guard<SlimLock> holdLoader(loaderLock);
    {
        std::lock_guard<SlimLock> hold(lock);
        if (closed || lot == figures.lot) {
            return;
        }
        figures = Figures{};
        figures.lot = lot;
        figures.counting = !lot.empty();
        ++generation;
        requested = !lot.empty();
        if (!requested || counterRunning) {
            return;  // a running counter takes the new lot when its read ends
        }
        counterRunning = true;
    }
    if (counter.joinable()) {
        counter.join();  // it has left its loop already
    }
    counter = std::thread([this] { Run(); });
}

void LotCount::Run() {
    for (;;) {
        std::string lot;
        std::uint64_t readFor = 0;
        {
            std::lock_guard<SlimLock> hold(lock);
            if (!requested || closed) {
                counterRunning = false;
                return;
            }
            requested = false;
            lot = figures.lot;
            readFor = generation;
        }
        FolderCount progress = read(folder, lot);
        {
            std::lock_guard<SlimLock> hold(lock);
            if (readFor != generation) {
                continue;  // the lot changed meanwhile: its own read follows
            }
            figures.good += progress.good;
            figures.failed += progress.failed;
            figures.unreadable = std::move(progress.unreadable);
            figures.counting = false;
        }
        if (notify) {
            notify();
        }
    }
}

void LotCount::JobEnded(const std::string& lot, JobOutcome outcome) {
    {
        std::lock_guard<SlimLock> hold(lock);
        if (lot.empty() || lot != figures.lot) {
            return;
        }
        if (outcome == JobOutcome::Succeeded) {
            ++figures.good;
        } else if (CountedInYield(outcome)) {
            ++figures.failed;
        } else {
            return;
        }
    }
    if (notify) {
        notify();
    }
}

LotCount::Figures LotCount::Now() const {
    std::lock_guard<SlimLock> hold(lock);
    return figures;
}

void LotCount::Close() {
    std::lock_guard<SlimLock> holdLoader(loaderLock);
    {
        std::lock_guard<SlimLock> hold(lock);
        closed = true;
    }
    if (counter.joinable()) {
        counter.join();
    }
}
