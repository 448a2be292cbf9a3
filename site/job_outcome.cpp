/*
 * Gives each batch outcome its English name and reduces a failed exchange to one of those
 * outcomes. Both functions are stateless switches over enumerations.
 */
#include "site/job_outcome.h"

namespace facedesk {

// There is no default case, so a compiler can warn when a new enumerator has no name here. The
// last return serves values outside the enumeration.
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

// Meant for an operation already known to have failed, so it never returns Success or Pending.
JobOutcome classifyFailure(const std::optional<ExchangeOutcome>& exchange) {
    if (!exchange) return JobOutcome::NotSent;
    switch (exchange->transport) {
        // Even a favourable verdict ends as BadReply, because the caller has found that the
        // operation did not succeed.
        case TransportOutcome::Completed:
            // The terminal answered; what it said decides.
            return exchange->verdict == PeerVerdict::Refused ? JobOutcome::Refused
                                                             : JobOutcome::BadReply;
        case TransportOutcome::ServerRefused:
            return JobOutcome::Refused;
        case TransportOutcome::ErrorStatus:
        case TransportOutcome::ReplyTooLarge:
        case TransportOutcome::ProtocolError:
            return JobOutcome::BadReply;
        case TransportOutcome::ConnectFailed:
            return JobOutcome::Unreachable;
        case TransportOutcome::TimedOut:
        case TransportOutcome::DeadlineExceeded:
            return JobOutcome::TimedOut;
        case TransportOutcome::NotSent:
            return JobOutcome::NotSent;
        case TransportOutcome::Cancelled:
            return JobOutcome::Cancelled;
        // Listed rather than left to a default, so that a new transport outcome draws a compiler
        // warning instead of silently becoming TransportError.
        case TransportOutcome::AbortedByPeer:
        case TransportOutcome::LocalError:
        case TransportOutcome::Failed:
            break;
    }
    return JobOutcome::TransportError;
}

}  // namespace facedesk
