#pragma once
// The recording point: every LAN, cloud and FTP exchange, once it has ended,
// is handed to Settings::recorder as one entry. Values are recorded
// raw; masking secrets is the log's business.
#include <cstddef>
#include <string_view>

#include "client/transport_outcome.h"
#include "exchanges/exchange_entry.h"

namespace facedesk {

// The caller's verdict on an exchange whose transport completed.
inline constexpr std::string_view kDecisionSuccess = "success";
inline constexpr std::string_view kDecisionRefused = "refused";  // the peer's reply said failure
inline constexpr std::string_view kDecisionEmptyReply = "empty-reply";
inline constexpr std::string_view kDecisionUnreadable = "unreadable-reply";

// The same verdict as a value.
enum class PeerVerdict { Success, Refused, EmptyReply, Unreadable };
// The kDecision text of a verdict, as the log records it.
std::string_view verdictName(PeerVerdict verdict);

// How one exchange ended, for a caller that must tell failures apart without
// reading error texts.
struct ExchangeOutcome {
    TransportOutcome transport = TransportOutcome::NotSent;
    int status = 0;  // HTTP status, or the FTP service's last reply code; 0 when none arrived
    // What was made of the whole reply; meaningful only when `transport` is Completed.
    PeerVerdict verdict = PeerVerdict::Success;
};

struct ExchangeFacts {
    ExchangeKind kind = ExchangeKind::Lan;
    std::string_view peer;  // "address:port"; empty: taken from the URL
    std::string_view serial;
    std::string_view operation;  // LAN or cloud path, or the photo's remote path
    std::string_view method;
    std::string_view url;
    std::string_view requestBody;
    std::string_view responseBody;
    // The full size when `responseBody` holds only its beginning (a photo).
    std::size_t responseBodySize = 0;
    std::string_view decision = kDecisionSuccess;
};

// Never throws: an exchange stands even when its record cannot be made.
void recordExchange(ExchangeRecorder& recorder, const ExchangeFacts& facts,
                    const TransportResult& transport) noexcept;

// "host:port" of a URL, with the scheme's port when the URL names none.
std::string peerOfUrl(std::string_view url);

}  // namespace facedesk
