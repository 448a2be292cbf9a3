#pragma once
// "Copy as curl": a shell command that makes a recorded LAN or cloud request
// again with the curl program, byte for byte as the console sent it.
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// A word quoted for a POSIX shell.
std::string shellQuote(std::string_view word);

// False with `error` for an exchange that is no LAN or cloud request the
// console sent, or whose body was shortened in the log (the command would
// send something else). Give it the masked entry unless secrets are shown.
bool curlCommand(const ExchangeEntry& entry, std::string& command, std::string& error);

}  // namespace facedesk
