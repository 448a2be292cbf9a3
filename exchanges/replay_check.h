#pragma once
// Whether a recorded request can be made again, by "Resend" or as a curl
// command, and if not, why. Judged on the entry as recorded: masking the
// secrets for the view changes a body's length, not what went on the wire.
#include <string>

#include "exchanges/exchange_entry.h"

namespace facedesk {

enum class ReplayProblem {
    None,
    NotOurRequest,  // a callback, photo download or push line, or nothing the console sent
    BodyShortened,  // the log kept only the first kRecordedBodyLimit bytes of the body
    UnknownMethod,
    NoUrl,
    NulInBody,  // a shell word cannot carry it (curl commands only)
};

// `forShell`: also what a shell command cannot carry.
ReplayProblem replayProblem(const ExchangeEntry& recorded, bool forShell);

// The problem in words (English), for the command line and the core's errors.
std::string replayProblemText(ReplayProblem problem, const ExchangeEntry& recorded);

}  // namespace facedesk
