#pragma once
// Terminals count time in milliseconds from 1970-01-01 08:00:00 on the local
// wall clock (Unix time on a UTC+8 clock). Date-times here are naive local
// wall-clock values, never converted between zones.
#include <chrono>
#include <cstdint>
#include <string>

namespace facedesk {

using LocalDateTime = std::chrono::local_time<std::chrono::milliseconds>;

// The base 1970-01-01 08:00:00 plus `ms` milliseconds.
LocalDateTime MsToDateTime(std::int64_t ms);
// Whole milliseconds between the base and `dt`, as an absolute value.
std::int64_t DateTimeToMs(LocalDateTime dt);

// The current local wall-clock date-time, to the millisecond.
LocalDateTime nowLocal();

// "yyyy-mm-dd hh:mm:ss"; at exactly midnight only "yyyy-mm-dd" (the console's
// short date and long time formats).
std::string formatShortDateTime(LocalDateTime dt);
// Always "yyyy-mm-dd hh:mm:ss" (the form sent to terminals).
std::string formatFullDateTime(LocalDateTime dt);
// Builds a local date-time from its civil parts.
LocalDateTime makeLocalDateTime(int year, unsigned month, unsigned day, int hour = 0,
                                int minute = 0, int second = 0, int millisecond = 0);

}  // namespace facedesk
