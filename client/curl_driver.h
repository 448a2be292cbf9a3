#pragma once
// Internal to the client: drives one libcurl transfer through a multi handle
// on the calling thread, calling the wait hook while it waits.
#include <curl/curl.h>

#include <chrono>
#include <string>

#include "client/http_transport.h"
#include "client/transport_outcome.h"

namespace facedesk::detail {

// The hook runs at least this often while a transfer waits (the window
// repaints at 10 Hz; at least every 250 ms is needed).
inline constexpr std::chrono::milliseconds kWaitHookInterval{100};

// Our own read time-out: the longest stretch without a received byte, counted
// once the connection stands (connecting has its own limit in curl).
// Callbacks only count activity (cheap); the drive loop reads the clock.
struct IdleWatch {
    long limitMs = 0;  // 0: no limit
    bool armed = false;
    unsigned long activity = 0;  // bumped by every received piece
    void touch() { ++activity; }
    void arm() {
        armed = true;
        ++activity;
    }
};

struct DriveResult {
    enum class Kind { Done, Aborted, IdleTimeout, Deadline, MultiError } kind = Kind::Done;
    CURLcode code = CURLE_OK;  // for Done
    std::string detail;        // for Aborted (hook exception) and MultiError
};

// Adds `easy` to `multi`, runs it to the end, removes it again. The transfer
// ends early when `idle` runs out, when `deadlineMs` (counted from the call;
// 0: none) passes, or when the hook says stop.
DriveResult driveTransfer(CURLM* multi, CURL* easy, const WaitHook& hook, IdleWatch* idle,
                          long deadlineMs = 0);

// What a finished transfer's code stands for. `connected`: the connection had
// been established (curl reports its connect time-out and a later one alike).
TransportOutcome outcomeOfCurlCode(CURLcode code, bool connected);

// curl's text for `code` plus the error buffer, when that adds something.
std::string curlErrorText(CURLcode code, const char* errorBuffer);

// Runs curl_global_init once per process (thread-safe).
void ensureCurlGlobalInit();

}  // namespace facedesk::detail
