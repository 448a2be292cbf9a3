/*
 * Turns an incoming callback request into a record in two steps: the target's path selects a
 * route, and the route decides which parameters are read. A time, or a heartbeat count, that
 * cannot be used rejects the whole request, while other values are stored as they were read.
 */
#include "callbacks/callback_record.h"

#include <chrono>

#include "common/decimal.h"
#include "common/time_stamps.h"

namespace facedesk {

namespace {

// Times that a date text can show; beyond them the conversion would overflow
// or print a nonsense year.
std::int64_t msAt(int y, unsigned m, unsigned d, int h, int mi, int s, int ms) {
    // Subtracting the point for 0 ms turns a local date into a count on the same scale as the
    // number in the request.
    return (makeLocalDateTime(y, m, d, h, mi, s, ms) - MsToDateTime(0)).count();
}

std::optional<std::string> showTimeOf(std::string_view text) {
    // Computed once, on the first call, in the time zone then in force; both bounds are inclusive.
    static const std::int64_t earliest = msAt(1, 1, 1, 0, 0, 0, 0);
    static const std::int64_t latest = msAt(9999, 12, 31, 23, 59, 59, 999);
    const auto ms = parseDecimal<std::int64_t>(text);
    // The range check must come before the conversion. In UTC the last accepted value is
    // 253402300799999.
    if (!ms || *ms < earliest || *ms > latest) return std::nullopt;
    return formatShortDateTime(MsToDateTime(*ms));
}

}  // namespace

CallbackRoute routeOfTarget(std::string_view target) {
    std::string path = percentDecode(targetPath(target), false);
    // Lowering after decoding also folds escaped capitals: "/heart%42eat" becomes "/heartBeat",
    // then "/heartbeat". Only ASCII letters change.
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (path == "/attendance") return CallbackRoute::Attendance;
    if (path == "/heartbeat") return CallbackRoute::Heartbeat;
    if (path == "/imgreg") return CallbackRoute::ImgReg;
    return CallbackRoute::Unknown;
}

// Fields that a route does not read keep their defaults.
std::optional<CallbackRecord> readCallbackRecord(CallbackRoute route, const RequestParams& params) {
    CallbackRecord r;
    const auto read = [&params](std::string_view name) { return paramValue(params, name); };
    std::optional<std::string> time;
    switch (route) {
        case CallbackRoute::Attendance:
            r.deviceKey = read("deviceKey");
            r.personGuid = read("personId");
            time = showTimeOf(read("time"));
            if (!time) return std::nullopt;
            r.rectype = read("type");
            break;
        case CallbackRoute::Heartbeat: {
            r.deviceKey = read("deviceKey");
            time = showTimeOf(read("time"));
            if (!time) return std::nullopt;
            r.ip = read("ip");
            const auto persons = parseDecimal<std::int32_t>(read("personCount"));
            const auto faces = parseDecimal<std::int32_t>(read("faceCount"));
            if (!persons || !faces) return std::nullopt;
            r.personCount = *persons;
            r.faceCount = *faces;
            break;
        }
        case CallbackRoute::ImgReg:
            r.deviceKey = read("deviceKey");
            r.personGuid = read("personId");
            time = showTimeOf(read("time"));
            if (!time) return std::nullopt;
            r.ip = read("ip");
            r.imgPath = read("imgPath");
            r.faceId = read("faceId");
            r.featureKey = read("featureKey");
            break;
        case CallbackRoute::Unknown:
            return std::nullopt;
    }
    // Each case that reaches this line has checked time; a new route must do so too, since
    // dereferencing an empty optional is undefined.
    r.showTime = std::move(*time);
    return r;
}

}  // namespace facedesk
