/*
 * Stores entries under a mutex, so that one thread can record while a test thread reads, clears or
 * waits. Each new entry wakes the waiters, which then check the count again.
 */
#pragma once
// A recorder that keeps every entry, for tests that check what was recorded.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "exchanges/exchange_entry.h"

namespace facedesk::test {

class CollectingRecorder : public ExchangeRecorder {
public:
    void record(ExchangeEntry entry) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        changed_.notify_all();
    }
    // Returns a copy, so the caller can walk it while recording goes on.
    std::vector<ExchangeEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }
    // Returns at once when enough entries are present; clear() sets the count back to zero.
    bool waitForCount(std::size_t count, int timeoutMs = 5000) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return entries_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ExchangeEntry> entries_;
};

}  // namespace facedesk::test
