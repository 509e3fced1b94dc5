/*
 * Forwards file calls to the wrapped files, sending those that change the disk through one gate.
 * Through marks a call busy, runs it and signals idle; Close sets closed and waits for that
 * signal. Reads, listings and folder checks pass straight on, even once closed, and Lock only
 * checks closed and shortens its wait.
 */
#include "records/gated_files.h"

#include "records/record_paths.h"

bool GatedFiles::Close(Clock::time_point waitUntil) {
    std::unique_lock<std::mutex> hold(gate);
    // Set under the mutex Through checks it with: a changing call has either set busy already, and
    // is waited for here, or finds the gate closed.
    closed = true;
    return idle.wait_until(hold, waitUntil, [this] { return !busy; });
}

bool GatedFiles::Closed() const {
    std::lock_guard<std::mutex> hold(gate);
    return closed;
}

template <typename Call>
std::string GatedFiles::Through(const std::filesystem::path& path, Call call) {
    {
        std::lock_guard<std::mutex> hold(gate);
        if (closed) {
            return Refused(path);
        }
        busy = true;
    }
    // Runs with the gate released, so Close can take it meanwhile and give up at its own time.
    std::string result = call();
    {
        std::lock_guard<std::mutex> hold(gate);
        busy = false;
    }
    idle.notify_all();
    return result;
}

void GatedFiles::SetDeadline(Clock::time_point at) {
    const Clock::rep ticks = at.time_since_epoch().count();
    // Zero ticks stand for no deadline, so a time point of exactly zero is stored as one tick.
    deadline = ticks == 0 ? 1 : ticks;
}

std::string GatedFiles::Refused(const std::filesystem::path& path) {
    return RecordPathText(path) + ": not written: the end's deadline passed";
}

std::string GatedFiles::MakeFolder(const std::filesystem::path& folder) {
    return Through(folder, [&] {
        // The parent matters only while root itself is missing. An empty root has an empty parent,
        // which skips the check.
        if (const std::filesystem::path parent = root.parent_path();
            !parent.empty() && !files->IsFolder(root) && !files->IsFolder(parent)) {
            return RecordPathText(parent) + ": no such folder (it is never made here)";
        }
        return files->MakeFolder(folder);
    });
}

std::string GatedFiles::Read(const std::filesystem::path& file, std::string& contents,
                             bool& missing) {
    return files->Read(file, contents, missing);
}

std::string GatedFiles::ReadFrom(const std::filesystem::path& file, std::uint64_t offset,
                                 std::string& contents, bool& missing) {
    return files->ReadFrom(file, offset, contents, missing);
}

std::string GatedFiles::Append(const std::filesystem::path& file, std::string_view bytes,
                               bool toDisk) {
    return Through(file, [&] { return files->Append(file, bytes, toDisk); });
}

std::string GatedFiles::Replace(const std::filesystem::path& file, std::string_view bytes) {
    return Through(file, [&] { return files->Replace(file, bytes); });
}

std::string GatedFiles::Lock(const std::filesystem::path& file, std::chrono::milliseconds bound,
                             std::unique_ptr<RecordLock>& lock) {
    // Not under the gate: a wait for another writer must not hold a close up. The
    // rows are written by Append, which the gate guards.
    if (Closed()) {
        return Refused(file);
    }
    // The deadline is read once, before the wait. With a bound of 10000 ms and 2500 ms left, the
    // wait gets 2500 ms; once the deadline has passed, left is zero or negative and the wait gets
    // zero.
    if (const Clock::rep ticks = deadline; ticks != 0) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            Clock::time_point(Clock::duration(ticks)) - Clock::now());
        bound = std::max(std::chrono::milliseconds::zero(), std::min(bound, left));
    }
    return files->Lock(file, bound, lock);
}

bool GatedFiles::IsFolder(const std::filesystem::path& folder) {
    return files->IsFolder(folder);
}

std::string GatedFiles::List(const std::filesystem::path& folder, std::vector<std::string>& names) {
    return files->List(folder, names);
}
