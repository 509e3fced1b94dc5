#include "runner/local_time.h"

#include <cstdio>

namespace {

// Minutes east of UTC, from the two calendars of one moment (portable: no tm_gmtoff,
// no %z, which the Windows runtime prints as a zone name).
int OffsetMinutes(const std::tm& local, const std::tm& utc) {
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) {
        days = local.tm_year > utc.tm_year ? 1 : -1;  // across a new year: one day apart
    }
    return ((days * 24 + local.tm_hour - utc.tm_hour) * 60) + local.tm_min - utc.tm_min;
}

}  // namespace

std::string IsoLocalTime(std::chrono::system_clock::time_point time) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const int ms = static_cast<int>((sinceEpoch - seconds).count());
    const std::time_t whole = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    std::tm utc{};
    if (!LocalAndUtcCalendar(whole, local, utc)) {
        return {};
    }
    const int offset = OffsetMinutes(local, utc);
    const int offsetAbs = offset < 0 ? -offset : offset;
    char text[96];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, ms, offset < 0 ? '-' : '+', offsetAbs / 60,
                  offsetAbs % 60);
    return text;
}
