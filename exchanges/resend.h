#pragma once
// "Resend": a recorded LAN or cloud request sent again as it went on the wire,
// its result recorded as a new entry.
#include <string>

#include "client/http_transport.h"
#include "exchanges/exchange_entry.h"

namespace facedesk {

// Whether `entry` (as recorded) can be sent again; if not, `why` says so
// (replayProblem tells which problem it is).
bool canResend(const ExchangeEntry& entry, std::string& why);

// Sends the request of `original` (the entry as recorded, secrets and all) on
// a connection of its own with the console's time-outs, waiting through
// `waitHook`, and hands the new entry to `recorder` (when given) and to
// `result`. False with `error` when it cannot be sent or the exchange failed.
bool resendExchange(const ExchangeEntry& original, ExchangeRecorder* recorder,
                    const WaitHook& waitHook, ExchangeEntry& result, std::string& error);

}  // namespace facedesk
