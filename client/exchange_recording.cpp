/*
 * Turns one finished exchange into a log entry and hands it to the recorder. The caller fills
 * ExchangeFacts with views of its own strings and passes the TransportResult; recordExchange lays
 * both over an ExchangeEntryView, packs it and records it. The transport decides first: the
 * caller's decision text counts only when the transport completed. peerOfUrl supplies the peer
 * where the caller named none.
 */
#include "client/exchange_recording.h"

#include <algorithm>
#include <string>
#include <vector>

#include "exchanges/packed_exchange.h"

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
    // Reached only by a value outside the enumeration, which then reads as unreadable rather than
    // as success.
    return kDecisionUnreadable;
}

std::string peerOfUrl(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return {};
    const std::string_view scheme = url.substr(0, schemeEnd);
    std::string_view rest = url.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    // A colon inside the brackets of an IPv6 literal is no port separator; only one after the
    // closing bracket counts.
    const auto bracket = rest.rfind(']');
    const auto colon = rest.rfind(':');
    const bool hasPort =
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    if (hasPort) return std::string(rest);
    const char* port = scheme == "ftp" ? "21" : scheme == "https" ? "443" : "80";
    return std::string(rest) + ":" + port;
}

void recordExchange(ExchangeRecorder& recorder, const ExchangeFacts& facts,
                    const TransportResult& transport) noexcept {
    try {
        // Views of what the caller holds, packed once: no string of the
        // entry is built only to be copied into the block and freed.
        const std::string peer = facts.peer.empty() ? peerOfUrl(facts.url) : std::string();
        // This vector and peer stay in scope until the entry has been packed from its views.
        std::vector<HeaderView> headers;
        const auto [requestHeaders, responseHeaders] =
            headerViews(transport.requestHeaders, transport.responseHeaders, headers);
        ExchangeEntryView view;
        view.time = transport.started;
        view.kind = facts.kind;
        view.direction = ExchangeDirection::Out;
        view.peer = facts.peer.empty() ? std::string_view(peer) : facts.peer;
        view.serial = facts.serial;
        view.operation = facts.operation;
        view.method = facts.method;
        view.url = facts.url;
        view.requestHeaders = requestHeaders;
        view.requestBody = facts.requestBody;  // packing keeps the first 64 KiB
        view.requestBodySize = facts.requestBody.size();
        view.status = transport.status;
        view.responseHeaders = responseHeaders;
        view.responseBody = facts.responseBody;
        // A photo of 2000000 bytes with only its first 65536 at hand is logged as 2000000; a
        // caller that leaves responseBodySize at 0 gets the length of the text.
        view.responseBodySize = std::max(facts.responseBody.size(), facts.responseBodySize);
        view.durationMs = transport.durationMs;
        view.outcome = transport.ok() ? facts.decision : outcomeName(transport.outcome);
        view.failed = !transport.ok() || facts.decision != kDecisionSuccess;
        recorder.recordPacked(PackedExchange(view));
    } catch (...) {
        // Losing one record is the lesser harm: an operation's own outcome
        // must not change because its record could not be made.
    }
}

}  // namespace facedesk
