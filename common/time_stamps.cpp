/*
 * Converts between millisecond counts, naive local date-times and text. Both count conversions go
 * through base(), so the two directions share one origin, and both text forms go through format().
 * nowLocal() is the one place that reads the clock and the process's time zone.
 */
#include "common/time_stamps.h"

#include <cstdio>
#include <ctime>

namespace facedesk {

using namespace std::chrono;

namespace {
LocalDateTime base() {
    return LocalDateTime{local_days{year{1970} / 1 / 1} + hours{8}};
}
}  // namespace

LocalDateTime MsToDateTime(std::int64_t ms) {
    return base() + milliseconds{ms};
}

// The sign is lost: 07:00 and 09:00 on 1970-01-01 both give 3600000. MsToDateTime therefore
// restores only date-times at or after the base.
std::int64_t DateTimeToMs(LocalDateTime dt) {
    const auto diff = (dt - base()).count();
    return diff < 0 ? -diff : diff;
}

LocalDateTime nowLocal() {
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    // localtime_r yields whole seconds, so the milliseconds come from the same `now`; a second
    // clock reading could belong to another second.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return makeLocalDateTime(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                             static_cast<unsigned>(tm.tm_mday), tm.tm_hour, tm.tm_min, tm.tm_sec,
                             static_cast<int>(ms < 0 ? ms + 1000 : ms));
}

// Nothing is range-checked; the time parts are simply added, so hour 24 gives midnight of the next
// day.
LocalDateTime makeLocalDateTime(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
    return LocalDateTime{local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} +
                         seconds{s} + milliseconds{ms}};
}

namespace {
std::string format(LocalDateTime dt, bool dropMidnight) {
    const auto days = floor<std::chrono::days>(dt);
    const year_month_day ymd{days};
    const hh_mm_ss tod{floor<seconds>(dt - days)};
    char buf[40];
    // Compared to the millisecond: 00:00:00.500 is not midnight and prints with "00:00:00".
    if (dropMidnight && dt == LocalDateTime{days}) {
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                      static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    } else {
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d",
                      static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                      static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                      static_cast<int>(tod.minutes().count()),
                      static_cast<int>(tod.seconds().count()));
    }
    return buf;
}
}  // namespace

std::string formatShortDateTime(LocalDateTime dt) {
    return format(dt, true);
}
std::string formatFullDateTime(LocalDateTime dt) {
    return format(dt, false);
}

}  // namespace facedesk
