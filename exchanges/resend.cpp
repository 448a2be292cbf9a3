#include "exchanges/resend.h"

#include <charconv>
#include <chrono>

namespace facedesk {

namespace {

// The transport names a refusing status by its status line, "HTTP/1.1 404 Not Found".
int statusOfError(const std::string& error) {
    if (!error.starts_with("HTTP/")) return 0;
    const std::size_t space = error.find(' ');
    if (space == std::string::npos) return 0;
    int status = 0;
    const char* begin = error.data() + space + 1;
    std::from_chars(begin, error.data() + error.size(), status);
    return status;
}

}  // namespace

bool canResend(const ExchangeEntry& e, std::string& why) {
    if ((e.kind != ExchangeKind::Lan && e.kind != ExchangeKind::Cloud) ||
        e.direction != ExchangeDirection::Out) {
        why = "Only LAN and cloud requests of the console can be sent again.";
        return false;
    }
    if (e.requestBodySize > e.requestBody.size()) {
        why = "The request body was shortened in the log; it cannot be sent again.";
        return false;
    }
    if (e.method != "GET" && e.method != "POST" && e.method != "PUT" && e.method != "DELETE") {
        why = "Unknown request method \"" + e.method + "\".";
        return false;
    }
    if (e.url.empty()) {
        why = "The entry has no URL.";
        return false;
    }
    return true;
}

bool resendExchange(const ExchangeEntry& original, ExchangeRecorder* recorder,
                    const WaitHook& waitHook, ExchangeEntry& result, std::string& error) {
    if (!canResend(original, error)) return false;
    const HttpMethod method = original.method == "GET"    ? HttpMethod::Get
                              : original.method == "POST" ? HttpMethod::Post
                              : original.method == "PUT"  ? HttpMethod::Put
                                                          : HttpMethod::Delete;
    ExchangeEntry e;
    e.time = std::chrono::system_clock::now();
    e.kind = original.kind;
    e.direction = ExchangeDirection::Out;
    e.peer = original.peer;
    e.serial = original.serial;
    e.operation = original.operation;
    e.method = original.method;
    e.url = original.url;
    e.requestHeaders = original.requestHeaders;
    setRecordedBody(e.requestBody, e.requestBodySize, original.requestBody);

    std::string body;
    std::string transportError;
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    try {
        HttpTransport transport;
        if (waitHook) transport.setWaitHook(waitHook);
        ok = transport.perform(method, original.url, original.requestBody, body, transportError);
    } catch (const std::exception& ex) {
        transportError = ex.what();
    }
    e.durationMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    setRecordedBody(e.responseBody, e.responseBodySize, body);
    // The transport tells the status of a refused request only; a good reply
    // is any 2xx, left as 0 here.
    e.status = ok ? 0 : statusOfError(transportError);
    e.outcome = ok ? "resent" : "resent: " + transportError;
    e.failed = !ok;
    result = e;
    if (recorder) recorder->record(std::move(e));
    if (!ok) error = transportError;
    return ok;
}

}  // namespace facedesk
