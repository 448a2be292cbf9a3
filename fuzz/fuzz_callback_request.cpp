// Callback request decoding: target, content type and body as a terminal (or
// anyone on the network) could send them.
//
// Input layout: target LF content-type LF body (missing parts are empty).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "callbacks/callback_record.h"
#include "callbacks/panel_lines.h"
#include "callbacks/request_params.h"
#include "common/decimal.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace facedesk;

std::string_view takeField(std::string_view& rest) {
    const std::size_t lf = rest.find('\n');
    const std::string_view field = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    return field;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm:ss".
bool looksLikeShowTime(const std::string& t) {
    if (t.size() != 10 && t.size() != 19) return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool sep = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (!sep && !isDigit(t[i])) return false;
    }
    return true;
}

void checkRecord(CallbackRoute route, const RequestParams& params) {
    const auto record = readCallbackRecord(route, params);
    if (!record) return;
    FUZZ_CHECK(looksLikeShowTime(record->showTime));
    const std::string line = panelLine(route, *record);
    FUZZ_CHECK(!line.empty());
    FUZZ_CHECK(line.find(record->showTime) != std::string::npos);
    if (route == CallbackRoute::Heartbeat) {
        const auto persons = parseDecimal<std::int32_t>(paramValue(params, "personCount"));
        FUZZ_CHECK(persons && *persons == record->personCount);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view target = takeField(rest);
    const std::string_view contentType = takeField(rest);
    const std::string_view body = rest;

    // Decoding never grows the text: each escape of three bytes yields one.
    FUZZ_CHECK(percentDecode(target, false).size() <= target.size());
    FUZZ_CHECK(percentDecode(body, true).size() <= body.size());

    const std::string_view path = targetPath(target);
    const std::string_view query = targetQuery(target);
    FUZZ_CHECK(path.size() + query.size() <= target.size());

    const CallbackRoute route = routeOfTarget(target);
    const RequestParams params = requestParams(target, contentType, body);
    if (!isFormUrlEncoded(contentType)) {
        RequestParams fromQuery;
        appendFormFields(query, fromQuery);
        FUZZ_CHECK(params.size() == fromQuery.size());
    }
    if (!params.empty()) {
        // The first parameter is what its own name finds, in any letter case.
        std::string upper = params.front().name;
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        FUZZ_CHECK(paramValue(params, upper) == params.front().value);
    }

    // Every route's reading, not only the one the path names: the body and
    // query decide what each reader sees.
    checkRecord(route, params);
    checkRecord(CallbackRoute::Attendance, params);
    checkRecord(CallbackRoute::Heartbeat, params);
    checkRecord(CallbackRoute::ImgReg, params);
    FUZZ_CHECK(panelLine(CallbackRoute::Unknown, CallbackRecord{}).empty());

    const auto wide = parseDecimal<std::int64_t>(body);
    const auto narrow = parseDecimal<std::int32_t>(body);
    if (narrow) FUZZ_CHECK(wide && *wide == *narrow);
    return 0;
}
