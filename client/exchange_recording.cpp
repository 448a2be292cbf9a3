#include "client/exchange_recording.h"

#include <string>

namespace facedesk {

std::string_view verdictName(PeerVerdict verdict) {
    switch (verdict) {
        case PeerVerdict::Success:
            return kDecisionSuccess;
        case PeerVerdict::Refused:
            return kDecisionRefused;
        case PeerVerdict::EmptyReply:
            return kDecisionEmptyReply;
        case PeerVerdict::Unreadable:
            return kDecisionUnreadable;
    }
    return kDecisionUnreadable;
}

std::string peerOfUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, schemeEnd);
    std::string_view rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    const auto bracket = rest.rfind(']');
    const auto colon = rest.rfind(':');
    const bool hasPort =
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    if (hasPort) return std::string(rest);
    const char* port = scheme == "ftp" ? "21" : scheme == "https" ? "443" : "80";
    return std::string(rest) + ":" + port;
}

void recordExchange(ExchangeRecorder& recorder, const ExchangeFacts& facts,
                    TransportResult&& transport) noexcept {
    try {
        ExchangeEntry entry;
        entry.time = transport.started;
        entry.kind = facts.kind;
        entry.direction = ExchangeDirection::Out;
        entry.peer = facts.peer.empty() ? peerOfUrl(facts.url) : std::string(facts.peer);
        entry.serial = facts.serial;
        entry.operation = facts.operation;
        entry.method = facts.method;
        entry.url = facts.url;
        entry.requestHeaders = std::move(transport.requestHeaders);
        setRecordedBody(entry.requestBody, entry.requestBodySize, facts.requestBody);
        entry.status = transport.status;
        entry.responseHeaders = std::move(transport.responseHeaders);
        setRecordedBody(entry.responseBody, entry.responseBodySize, facts.responseBody);
        if (facts.responseBodySize > entry.responseBodySize) {
            entry.responseBodySize = facts.responseBodySize;
        }
        entry.durationMs = transport.durationMs;
        entry.outcome = transport.ok() ? facts.decision : outcomeName(transport.outcome);
        entry.failed = !transport.ok() || facts.decision != kDecisionSuccess;
        recorder.record(std::move(entry));
    } catch (...) {
        // Losing one record is the lesser harm: an operation's own outcome
        // must not change because its record could not be made.
    }
}

}  // namespace facedesk
