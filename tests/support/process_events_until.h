#pragma once
// waitUntil for widget tests: the window's thread handles its events while it
// waits, so queued signals and timers go on.
#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/support/wait_until.h"

namespace facedesk::test {

inline bool processEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds deadline = kWaitDeadline) {
    return waitUntil(done, deadline, [] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short pause, so that the worker threads it waits for get the CPU.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
}

// Handles events for `time`, for a check that something does not happen
// within it.
inline void processEventsFor(std::chrono::milliseconds time) {
    processEventsUntil([] { return false; }, time);
}

}  // namespace facedesk::test
