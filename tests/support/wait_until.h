#pragma once
// Waiting on a condition with a deadline instead of sleeping for a fixed time:
// a condition met early returns at once, a slow machine only waits longer.
#include <chrono>
#include <functional>
#include <thread>

namespace facedesk::test {

// Generous on purpose: the machine may be shared and busy.
inline constexpr std::chrono::milliseconds kWaitDeadline{10000};

// True as soon as `done()` holds; false when it still does not after
// `deadline`. `between` runs between two checks: a short pause by default,
// window tests pass one that handles events (see process_events_until.h).
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = kWaitDeadline,
                      const std::function<void()>& between = {}) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (between) {
            between();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

}  // namespace facedesk::test
