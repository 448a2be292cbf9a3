#pragma once
// Exit statuses, messages and lines of facedesk-cli, and the interrupt flag.
// Results go to standard output, messages (prefixed "facedesk-cli: ") to
// standard error.
#include <string>
#include <string_view>

#include "client/reply_reader.h"
#include "site/job_outcome.h"

namespace facedesk::cli {

enum ExitStatus : int {
    kExitSuccess = 0,
    kExitRefused = 1,    // the terminal said no
    kExitUsage = 2,      // the command line asked for something impossible
    kExitTransport = 3,  // unreachable, timed out, a reply too large or unreadable
    kExitInterrupted = 130,
};

int exitStatusOf(JobOutcome outcome);

void printMessage(std::string_view text);
// One line on standard output, whole and flushed, from any thread.
void printLine(std::string_view line);
// One JSON value on one line (invalid UTF-8 replaced, never thrown on).
std::string jsonLine(const Json& value);

// SIGINT and SIGTERM set the flag instead of ending the program, so a run
// can stop its requests and still write what it has.
void catchInterrupts();
bool interrupted();

}  // namespace facedesk::cli
