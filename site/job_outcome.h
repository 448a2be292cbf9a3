#pragma once
// How one terminal's part of a batch ended, told apart by what the exchange
// showed: the terminal answered and said no, it could not be reached, it went
// silent, or its reply was unusable.
#include <optional>
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

enum class JobOutcome {
    Pending,         // not run yet
    Success,         // the terminal reported success
    Refused,         // the terminal answered and reported failure (a wrong password, say)
    Unreachable,     // no connection: refused, no route, or connecting timed out
    TimedOut,        // connected, but the reply did not come in time
    BadReply,        // an HTTP error status, an empty body or a reply that is not JSON
    TransportError,  // the connection failed otherwise
    NotSent,         // a value was refused before anything was sent
    Cancelled,       // the batch was cancelled before this terminal's turn
};

// A short English name ("success", "timed out", ...), for files and the command line.
std::string_view outcomeName(JobOutcome outcome);

// Why an operation that returned false failed. `exchange` is the last exchange
// recorded for it, when the recording point delivered one (its status and
// typed outcome decide); otherwise the client's rltMsg does: a reply is JSON,
// the transport's own texts name the failure.
JobOutcome classifyFailure(const std::optional<ExchangeEntry>& exchange, std::string_view rltMsg);

}  // namespace facedesk
