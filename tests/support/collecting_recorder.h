#pragma once
// The far side of the recording point in tests: keeps every entry.
#include <memory>
#include <mutex>
#include <vector>

#include "exchanges/exchange_entry.h"

namespace facedesk::test {

class CollectingRecorder : public ExchangeRecorder {
public:
    void record(ExchangeEntry entry) override {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<ExchangeEntry> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<ExchangeEntry> entries_;
};

}  // namespace facedesk::test
