// The parts of the file seam that both platforms share.
#include "records/record_files.h"

namespace {

constexpr std::string_view kBusy = ": locking failed: another writer held it for ";

}  // namespace

std::string LockBusyError(const std::string& file, std::chrono::milliseconds bound) {
    return file + std::string(kBusy) + std::to_string(bound.count()) + " ms";
}

bool IsLockBusy(std::string_view error) {
    return error.find(kBusy) != std::string_view::npos;
}
