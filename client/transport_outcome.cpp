/*
 * Gives outcomes and byte counts their short text form, with no state kept between calls.
 */
#include "client/transport_outcome.h"

namespace facedesk {

std::string_view outcomeName(TransportOutcome outcome) {
    switch (outcome) {
        case TransportOutcome::Completed:
            return "completed";
        case TransportOutcome::ErrorStatus:
            return "error-status";
        case TransportOutcome::NotSent:
            return "not-sent";
        case TransportOutcome::ConnectFailed:
            return "connect-failed";
        case TransportOutcome::TimedOut:
            return "timed-out";
        case TransportOutcome::DeadlineExceeded:
            return "deadline-exceeded";
        case TransportOutcome::ReplyTooLarge:
            return "reply-too-large";
        case TransportOutcome::Cancelled:
            return "cancelled";
        case TransportOutcome::AbortedByPeer:
            return "aborted-by-peer";
        case TransportOutcome::ServerRefused:
            return "server-refused";
        case TransportOutcome::ProtocolError:
            return "protocol-error";
        case TransportOutcome::LocalError:
            return "local-error";
        case TransportOutcome::Failed:
            // Failed shares the final return with any value outside the enumerators, so every path
            // returns a name.
            break;
    }
    return "failed";
}

std::string sizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = 1024 * kKiB;
    // A unit is used only when it divides exactly: 1572864 gives "1536 KiB" and 1536 gives "1536
    // bytes". MiB is tested first, or 16777216 would read "16384 KiB". The lower bounds keep 0 as
    // "0 bytes", since 0 divides by both units.
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace facedesk
