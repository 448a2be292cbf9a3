#pragma once
// The signed timestamp of the platform's application authentication.
#include <string>

#include "common/time_stamps.h"

namespace facedesk {

// Whole seconds from 1970-01-01 00:00:00 to the local wall-clock `now`, read as
// if it were UTC (the platform expects the machine's local clock, unconverted).
std::string cloudTimestamp(LocalDateTime now);
// MD5 hex (lower case) of appKey + timestamp + appSecret as UTF-8 bytes.
std::string cloudSign(const std::string& appKey, const std::string& timestamp,
                      const std::string& appSecret);

}  // namespace facedesk
