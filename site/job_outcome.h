#pragma once
// How one terminal's part of a batch ended, told apart by what the exchange
// showed: the terminal answered and said no, it could not be reached, it went
// silent, or its reply was unusable.
#include <optional>
#include <string_view>

#include "client/exchange_recording.h"

namespace facedesk {

enum class JobOutcome {
    Pending,         // not run yet
    Success,         // the terminal reported success
    Refused,         // the terminal answered and reported failure (a wrong password, say)
    Unreachable,     // no connection: refused, no route, or connecting timed out
    TimedOut,        // connected, but the reply did not come in time
    BadReply,        // an HTTP error status, or a reply empty, too large or unreadable
    TransportError,  // the connection failed otherwise
    NotSent,         // a value was refused before anything was sent
    Cancelled,       // the batch was cancelled before this terminal's turn
};

// A short English name ("success", "timed out", ...), for files and the command line.
std::string_view outcomeName(JobOutcome outcome);

// Why an operation that returned false failed, from how its last exchange
// ended (TOvira::lastExchange); none at all means nothing was sent.
JobOutcome classifyFailure(const std::optional<ExchangeOutcome>& exchange);

}  // namespace facedesk
