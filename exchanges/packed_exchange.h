#pragma once
// An exchange entry as the log keeps it: every field in one block of memory.
// An ExchangeEntry holds a score of separate allocations; thousands of them
// in the ring spread over megabytes, and freeing the oldest one for each new
// one touched as many cold cache lines. One block is written once, read
// once and freed in one go.
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// Packing keeps one entry bounded, whatever a peer sent: bodies to
// kRecordedBodyLimit (full size noted), other texts to kMaxRecordedText, at
// most kMaxRecordedHeaders of each header list.
inline constexpr std::size_t kMaxRecordedText = 64 * 1024;
inline constexpr std::size_t kMaxRecordedHeaders = 200;

class PackedExchange {
public:
    PackedExchange() = default;
    explicit PackedExchange(const ExchangeEntry& entry);
    explicit PackedExchange(const ExchangeEntryView& entry);

    // Fills `out`, reusing the memory its strings and lists already hold.
    void unpackInto(ExchangeEntry& out) const;
    ExchangeEntry unpack() const;

    // Every field as a view into the block, without copying; the header
    // lists' views go into `headers`.
    ExchangeEntryView view(std::vector<HeaderView>& headers) const;

    // Fields the table and the filters read without unpacking.
    std::chrono::system_clock::time_point time() const;
    ExchangeKind kind() const;
    ExchangeDirection direction() const;
    int status() const;
    double durationMs() const;
    bool failed() const;
    std::string_view peer() const;
    std::string_view operation() const;

    // The block's size; 0 for an empty one.
    std::size_t bytes() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    std::string_view text(std::size_t index) const;

    std::shared_ptr<const char[]> data_;
    std::size_t size_ = 0;
};

}  // namespace facedesk
