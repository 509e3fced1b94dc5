/*
 * Takes a file's size first, then its time of last change, and assigns the stamp only when both
 * succeeded, so a failure leaves the caller's stamp untouched.
 */
#include "report/report_files.h"

std::string ReportFiles::StampOf(const std::filesystem::path& file, Stamp& stamp) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error) {
        const auto modified = std::filesystem::last_write_time(file, error);
        if (!error) {
            stamp = Stamp{size, static_cast<std::int64_t>(modified.time_since_epoch().count())};
            return {};
        }
    }
    return PathText(file) + ": reading its size and time failed: " + error.message();
}
