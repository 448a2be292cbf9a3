#include "site/job_outcome.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "client/reply_reader.h"

namespace facedesk {

namespace {

bool contains(std::string_view text, std::string_view word) {
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return it != text.end();
}

bool startsWith(std::string_view text, CURLcode code) {
    return text.starts_with(curl_easy_strerror(code));
}

bool isJsonObject(std::string_view text) {
    try {
        return parseReply(std::string(text)).is_object();
    } catch (...) {
        return false;
    }
}

// The transport's texts: curl's own (strerror, then its detail), the read
// time-out and the status line of an HTTP error, as client/http_transport.cpp
// writes them.
JobOutcome fromMessage(std::string_view m) {
    if (isJsonObject(m)) return JobOutcome::Refused;
    if (startsWith(m, CURLE_COULDNT_CONNECT) || startsWith(m, CURLE_COULDNT_RESOLVE_HOST))
        return JobOutcome::Unreachable;
    if (startsWith(m, CURLE_OPERATION_TIMEDOUT)) {
        // curl's detail says which phase ran out: "Connection timed out after ...".
        return contains(m, "connect") ? JobOutcome::Unreachable : JobOutcome::TimedOut;
    }
    if (m.starts_with("Read timed out")) return JobOutcome::TimedOut;
    if (m.empty() || m.starts_with("HTTP/") || m.starts_with("HTTP error") ||
        m.starts_with("[json.exception"))
        return JobOutcome::BadReply;
    return JobOutcome::TransportError;
}

}  // namespace

std::string_view outcomeName(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Pending:
            return "pending";
        case JobOutcome::Success:
            return "success";
        case JobOutcome::Refused:
            return "refused";
        case JobOutcome::Unreachable:
            return "unreachable";
        case JobOutcome::TimedOut:
            return "timed out";
        case JobOutcome::BadReply:
            return "bad reply";
        case JobOutcome::TransportError:
            return "transport error";
        case JobOutcome::NotSent:
            return "not sent";
        case JobOutcome::Cancelled:
            return "cancelled";
    }
    return "unknown";
}

JobOutcome classifyFailure(const std::optional<ExchangeEntry>& exchange, std::string_view rltMsg) {
    if (!exchange) return fromMessage(rltMsg);
    const ExchangeEntry& e = *exchange;
    if (e.status >= 400 || (e.status > 0 && e.responseBodySize == 0)) return JobOutcome::BadReply;
    if (e.status > 0) {
        return contains(e.outcome, "refused") || isJsonObject(e.responseBody)
                   ? JobOutcome::Refused
                   : JobOutcome::BadReply;
    }
    // No reply at all: the typed outcome names the failure.
    if (contains(e.outcome, "connect") || contains(e.outcome, "resolve") ||
        contains(e.outcome, "unreachable"))
        return JobOutcome::Unreachable;
    if (contains(e.outcome, "time")) return JobOutcome::TimedOut;
    return JobOutcome::TransportError;
}

}  // namespace facedesk
