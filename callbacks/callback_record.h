#pragma once
// What a terminal's callback carries, decoded from one request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "callbacks/request_params.h"

namespace facedesk {

enum class CallbackRoute { Unknown, Attendance, Heartbeat, ImgReg };

// "/attendance", "/heartbeat" or "/imgreg", matched exactly on the target's
// percent-decoded, lower-cased path.
CallbackRoute routeOfTarget(std::string_view target);

struct CallbackRecord {
    std::string deviceKey;
    std::string personGuid;
    std::string showTime;
    std::string rectype;
    std::string ip;
    std::int32_t personCount = 0;
    std::int32_t faceCount = 0;
    std::string imgPath;
    std::string faceId;
    std::string featureKey;
};

// Reads the route's parameters. Empty when "time" (every route) or
// "personCount"/"faceCount" (heartbeat) is missing or not a decimal number,
// or when the time lies outside the years 1 to 9999.
std::optional<CallbackRecord> readCallbackRecord(CallbackRoute route, const RequestParams& params);

}  // namespace facedesk
