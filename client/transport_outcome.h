#pragma once
// How one exchange on the wire ended, as a value: every caller (LAN, cloud,
// the hidden page, FTP) decides on this, never on the wording of an error.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

enum class TransportOutcome {
    Completed,      // a whole reply arrived (HTTP status below 400; FTP: the file is in place)
    ErrorStatus,    // a whole reply arrived with an HTTP status of 400 or more
    NotSent,        // the request could not be sent as asked (a URL curl cannot use, a busy client)
    ConnectFailed,  // no connection: refused, unreachable, unresolved or the connect time-out
    TimedOut,       // the peer fell silent, or (FTP) sent too slowly, past its limit
    DeadlineExceeded,  // the whole exchange took longer than its deadline
    ReplyTooLarge,     // the reply passed its size cap and was cut off
    Cancelled,         // the wait hook asked to stop (the window is closing)
    AbortedByPeer,     // the peer closed or reset the connection mid-exchange
    ServerRefused,     // the FTP service refused a command (4xx or 5xx reply)
    ProtocolError,     // the peer spoke something we cannot read
    LocalError,        // a local failure: the photo file could not be written, curl would not start
    Failed,            // any other transport failure
};

// A stable lower-case name ("timed-out", "reply-too-large", ...) for logs.
std::string_view outcomeName(TransportOutcome outcome);

struct TransportResult {
    TransportOutcome outcome = TransportOutcome::Failed;
    int status = 0;     // HTTP status, or the FTP service's last reply code; 0 when none arrived
    std::string error;  // a readable text whenever the outcome is not Completed
    std::chrono::system_clock::time_point started;
    double durationMs = 0;
    // Filled only when asked for (the recording point wants them).
    HeaderList requestHeaders;
    HeaderList responseHeaders;

    bool ok() const { return outcome == TransportOutcome::Completed; }
};

// "16 MiB", "512 KiB" or "1000 bytes", for the texts of the size caps.
std::string sizeText(std::size_t bytes);

}  // namespace facedesk
