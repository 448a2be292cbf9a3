#pragma once
// The commands of facedesk-cli that reach the network; each returns the exit status.
#include "cli/command_line.h"

namespace facedesk::cli {

// An operation on one terminal (its reply on standard output) or on several
// through the batch engine (one JSON line per terminal).
int runOperation(const CommandLine& command);
// One photo from the terminal's FTP service.
int downloadPhoto(const CommandLine& command);
// The callback server without a window, one JSON line per callback.
int listenForCallbacks(const CommandLine& command);

}  // namespace facedesk::cli
