#pragma once
// "Copy as curl": a shell command that makes a recorded LAN or cloud request
// again with the curl program, byte for byte as the console sent it.
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// A word quoted for a POSIX shell.
std::string shellQuote(std::string_view word);

// The command for `recorded`, the entry as the log keeps it. Unless
// `showSecrets`, its secrets are masked: the command then carries "***" in
// their place, for the user to fill in. False with `error` for an exchange
// that cannot be made again (replayProblem).
bool curlCommand(const ExchangeEntry& recorded, bool showSecrets, std::string& command,
                 std::string& error);

}  // namespace facedesk
