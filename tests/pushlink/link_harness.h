/*
 * Hook calls are written into one WindowLog under a mutex, and each write wakes the threads in
 * waitFor to test their predicate again. log() returns a copy, so a test can compare several
 * fields of one moment while hooks go on firing. The hooks keep a pointer to the FakeWindow, which
 * must therefore outlive the PushLink that holds them.
 */
#pragma once
// Stands in for the window: records what PushLink's hooks ask of it, from
// whichever thread they fire on, and lets a test wait for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pushlink/push_link.h"

namespace facedesk::test {

struct WindowLog {
    std::vector<std::string> memo;  // Memo1, in arrival order
    std::vector<std::string> messages;
    bool timerOn = false;
    int linkLost = 0;
    // Empty until the hook first fires, which tells "never set" from "set to false".
    std::optional<bool> linkedButtons;
    std::vector<std::uint64_t> endedReaders;
};

class FakeWindow {
public:
    PushLinkHooks hooks() {
        PushLinkHooks h;
        h.appendLine = [this](const std::string& line) {
            update([&](WindowLog& l) { l.memo.push_back(line); });
        };
        h.recordLine = h.appendLine;
        h.setReconnectTimer = [this](bool on) { update([&](WindowLog& l) { l.timerOn = on; }); };
        h.setLinkButtons = [this](bool linked) {
            update([&](WindowLog& l) { l.linkedButtons = linked; });
        };
        h.showMessage = [this](const std::string& text) {
            update([&](WindowLog& l) { l.messages.push_back(text); });
        };
        // Counts the loss and arms the timer in one update, so a test that has seen the count rise
        // also finds timerOn set.
        h.linkLost = [this] {
            update([](WindowLog& l) {
                ++l.linkLost;
                l.timerOn = true;
            });
        };
        h.readerEnded = [this](std::uint64_t id) {
            update([&](WindowLog& l) { l.endedReaders.push_back(id); });
        };
        return h;
    }

    WindowLog log() const {
        std::lock_guard lock(mutex_);
        return log_;
    }

    // The predicate runs with the mutex held, so it must use its argument and not call log(),
    // which would lock again.
    template <typename Pred>
    bool waitFor(Pred pred, int timeoutMs = 5000) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return pred(log_); });
    }

    // Waits until the memo has `count` lines.
    bool waitForMemo(std::size_t count) const {
        return waitFor([count](const WindowLog& l) { return l.memo.size() >= count; });
    }

private:
    template <typename F>
    void update(F f) {
        std::lock_guard lock(mutex_);
        f(log_);
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    WindowLog log_;
};

}  // namespace facedesk::test
