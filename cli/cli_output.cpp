/*
 * Maps job outcomes to exit statuses, writes whole lines to the two standard streams and keeps the
 * interrupt flag. One mutex covers both streams, so lines from different threads don't mix.
 */
#include "cli/cli_output.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace facedesk::cli {

namespace {

std::mutex outputMutex;
std::atomic<bool> interruptFlag{false};
// A handler may interrupt a thread at any point, so the store must not need a lock that this
// thread could hold.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onInterrupt(int) {
    interruptFlag.store(true);
}

}  // namespace

int exitStatusOf(JobOutcome outcome) {
    switch (outcome) {
        case JobOutcome::Success:
            return kExitSuccess;
        case JobOutcome::Refused:
            return kExitRefused;
        case JobOutcome::NotSent:
            return kExitUsage;
        case JobOutcome::Cancelled:
            return kExitInterrupted;
        // Outcomes not named above count as transport failures, including ones added later.
        default:
            return kExitTransport;
    }
}

void printMessage(std::string_view text) {
    std::lock_guard lock(outputMutex);
    std::fprintf(stderr, "facedesk-cli: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

void printLine(std::string_view line) {
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string jsonLine(const Json& value) {
    // Indent -1 keeps the value on one line, and false leaves non-ASCII characters as UTF-8.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void catchInterrupts() {
    // The flags stay zero, so SA_RESTART is off and a blocking system call may return with EINTR.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() {
    return interruptFlag.load();
}

}  // namespace facedesk::cli
