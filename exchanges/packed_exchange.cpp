/*
 * Flattens an exchange entry into one shared, read-only block and reads it back. Both constructors
 * go through pack, which walks the texts twice with forEachText: once to add up their size, once
 * to copy them. Behind a fixed head, a table of end offsets lets text() reach a text without
 * scanning the earlier ones. view() lays string views over the block, and unpackInto and unpack
 * fill an entry from such a view. The getters for single fields read the block directly and need a
 * non-empty object, whereas view() answers an empty one with a default view.
 */
#include "exchanges/packed_exchange.h"

#include "exchanges/block_arena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace facedesk {

namespace {

// The block: this head, then the end offset of every text (uint32 each),
// then the texts one after another.
struct Head {
    // Counted in system_clock's own duration, so time() and view() must rebuild it with that same
    // type.
    std::int64_t ticks;  // system_clock
    double durationMs;
    // Sizes before shortening: they may exceed the length of the stored body, which is how
    // replayProblem recognises a shortened one.
    std::uint64_t requestBodySize;
    std::uint64_t responseBodySize;
    std::int32_t status;
    // Counts after the cap of kMaxRecordedHeaders. The readers derive the length of the offset
    // table from them, so they must match what forEachText visits.
    std::uint32_t requestHeaders;
    std::uint32_t responseHeaders;
    std::uint8_t kind;
    std::uint8_t direction;
    std::uint8_t failed;
};

// The texts in their order; the header lists' names and values follow.
enum Text : std::size_t {
    // The values index both Fixed::texts and the offset table, so fixedOf must list its fields in
    // this order. FixedTexts is 8: the first header's name is text 8, its value text 9.
    Peer,
    Serial,
    Operation,
    Method,
    Url,
    RequestBody,
    ResponseBody,
    Outcome,
    FixedTexts
};

// The fixed texts of an entry, in the order of Text.
struct Fixed {
    std::string_view texts[FixedTexts];
};

// Cuts by bytes, so a multi-byte character at the limit may be split.
std::string_view bounded(std::string_view text, std::size_t limit) {
    return text.substr(0, limit);
}

std::size_t headerCount(std::size_t size) {
    return std::min(size, kMaxRecordedHeaders);
}

// Calls f for every text in the block's order, each already bounded.
template <typename Headers, typename F>
void forEachText(const Fixed& fixed, const Headers& request, const Headers& response, F&& f) {
    for (std::size_t i = 0; i < FixedTexts; ++i) {
        const bool body = i == RequestBody || i == ResponseBody;
        f(bounded(fixed.texts[i], body ? kRecordedBodyLimit : kMaxRecordedText));
    }
    for (const Headers* list : {&request, &response}) {
        // Must stop at the same count that pack put in the head. Of 250 headers, n starts at 200
        // and the 201st pass breaks before calling f.
        std::size_t n = headerCount(list->size());
        for (const auto& [name, value] : *list) {
            if (n-- == 0) break;
            f(bounded(name, kMaxRecordedText));
            f(bounded(value, kMaxRecordedText));
        }
    }
}

template <typename Headers>
std::shared_ptr<const char[]> pack(Head head, const Fixed& fixed, const Headers& request,
                                   const Headers& response, std::size_t& size) {
    head.requestHeaders = static_cast<std::uint32_t>(headerCount(request.size()));
    head.responseHeaders = static_cast<std::uint32_t>(headerCount(response.size()));
    // The full size is never less than the text handed in: a noted size of 0 with a 12-byte body
    // becomes 12, while a larger size noted for an already shortened body stays.
    head.requestBodySize =
        std::max<std::uint64_t>(head.requestBodySize, fixed.texts[RequestBody].size());
    head.responseBodySize =
        std::max<std::uint64_t>(head.responseBodySize, fixed.texts[ResponseBody].size());
    // With 3 request and 2 response headers this is 8 + 2 * 5 = 18 texts, hence 72 bytes of
    // offsets.
    const std::size_t count =
        FixedTexts + 2 * (std::size_t{head.requestHeaders} + head.responseHeaders);
    // Bounded texts keep the total far below 4 GiB: offsets fit in 32 bits.
    std::size_t textBytes = 0;
    forEachText(fixed, request, response, [&](std::string_view t) { textBytes += t.size(); });
    size = sizeof(Head) + count * sizeof(std::uint32_t) + textBytes;
    // The bytes start uninitialised; the head, the offsets and the texts written below fill
    // exactly `size` of them.
    auto block = std::allocate_shared_for_overwrite<char[]>(ArenaAllocator<char>(), size);
    std::memcpy(block.get(), &head, sizeof head);
    char* ends = block.get() + sizeof head;
    char* texts = ends + count * sizeof(std::uint32_t);
    std::uint32_t end = 0;
    forEachText(fixed, request, response, [&](std::string_view t) {
        // An empty view may hold no pointer, which memcpy must not get.
        if (!t.empty()) std::memcpy(texts + end, t.data(), t.size());
        // Ends count from the start of the text area. The texts "ab", "" and "xyz" give 2, 2 and
        // 5, so an empty text repeats the end before it.
        end += static_cast<std::uint32_t>(t.size());
        std::memcpy(ends, &end, sizeof end);
        ends += sizeof end;
    });
    return block;
}

template <typename Entry>
Head headOf(const Entry& e) {
    // Both header counts stay zero here; pack sets them once it has capped the lists.
    Head head{};
    head.ticks = e.time.time_since_epoch().count();
    head.durationMs = e.durationMs;
    head.requestBodySize = e.requestBodySize;
    head.responseBodySize = e.responseBodySize;
    head.status = e.status;
    head.kind = static_cast<std::uint8_t>(e.kind);
    head.direction = static_cast<std::uint8_t>(e.direction);
    head.failed = e.failed ? 1 : 0;
    return head;
}

// The result only points into `e`, so it must be used while the strings behind `e` live.
template <typename Entry>
Fixed fixedOf(const Entry& e) {
    return {
        {e.peer, e.serial, e.operation, e.method, e.url, e.requestBody, e.responseBody, e.outcome}};
}

Head readHead(const char* data) {
    Head head;
    std::memcpy(&head, data, sizeof head);
    return head;
}

}  // namespace

// pack runs in the body, not in an initialiser list: size_ is declared after data_, so its default
// of 0 would then overwrite the size pack had stored.
PackedExchange::PackedExchange(const ExchangeEntry& e) {
    data_ = pack(headOf(e), fixedOf(e), e.requestHeaders, e.responseHeaders, size_);
}

PackedExchange::PackedExchange(const ExchangeEntryView& e) {
    data_ = pack(headOf(e), fixedOf(e), e.requestHeaders, e.responseHeaders, size_);
}

void ExchangeRecorder::recordPacked(const PackedExchange& packed) {
    record(packed.unpack());
}

// Needs a block and an index below the number of texts. With the ends 2, 2 and 5, index 2 begins
// at 2 and is 3 bytes long.
std::string_view PackedExchange::text(std::size_t index) const {
    const Head head = readHead(data_.get());
    const std::size_t count =
        FixedTexts + 2 * (std::size_t{head.requestHeaders} + head.responseHeaders);
    const char* ends = data_.get() + sizeof(Head);
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    if (index > 0) std::memcpy(&begin, ends + (index - 1) * sizeof begin, sizeof begin);
    std::memcpy(&end, ends + index * sizeof end, sizeof end);
    return {ends + count * sizeof(std::uint32_t) + begin, end - begin};
}

// The local list backs the view's header spans, so it has to outlive the assignFromView call.
void PackedExchange::unpackInto(ExchangeEntry& out) const {
    std::vector<HeaderView> headers;
    assignFromView(out, view(headers));
}

// The texts point into the block and the header spans into `headers`, so the view holds only while
// both stay alive and the list is unchanged. Reusing the list for another call ends the earlier
// view.
ExchangeEntryView PackedExchange::view(std::vector<HeaderView>& headers) const {
    headers.clear();
    ExchangeEntryView v;
    if (!data_) return v;
    const Head head = readHead(data_.get());
    v.time = std::chrono::system_clock::time_point(std::chrono::system_clock::duration(head.ticks));
    v.kind = static_cast<ExchangeKind>(head.kind);
    v.direction = static_cast<ExchangeDirection>(head.direction);
    v.status = head.status;
    v.durationMs = head.durationMs;
    v.requestBodySize = head.requestBodySize;
    v.responseBodySize = head.responseBodySize;
    v.failed = head.failed != 0;
    v.peer = text(Peer);
    v.serial = text(Serial);
    v.operation = text(Operation);
    v.method = text(Method);
    v.url = text(Url);
    v.requestBody = text(RequestBody);
    v.responseBody = text(ResponseBody);
    v.outcome = text(Outcome);
    const std::size_t count = std::size_t{head.requestHeaders} + head.responseHeaders;
    headers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        headers.push_back({text(FixedTexts + 2 * i), text(FixedTexts + 2 * i + 1)});
    }
    // Taken after the last push_back, so no regrowth can move the elements under it. Request
    // headers come first: with 3 and 2, the response span starts at element 3.
    const std::span<const HeaderView> all(headers);
    v.requestHeaders = all.first(head.requestHeaders);
    v.responseHeaders = all.subspan(head.requestHeaders);
    return v;
}

ExchangeEntry PackedExchange::unpack() const {
    ExchangeEntry entry;
    unpackInto(entry);
    return entry;
}

std::chrono::system_clock::time_point PackedExchange::time() const {
    return std::chrono::system_clock::time_point(
        std::chrono::system_clock::duration(readHead(data_.get()).ticks));
}

ExchangeKind PackedExchange::kind() const {
    return static_cast<ExchangeKind>(readHead(data_.get()).kind);
}

ExchangeDirection PackedExchange::direction() const {
    return static_cast<ExchangeDirection>(readHead(data_.get()).direction);
}

int PackedExchange::status() const {
    return readHead(data_.get()).status;
}

double PackedExchange::durationMs() const {
    return readHead(data_.get()).durationMs;
}

bool PackedExchange::failed() const {
    return readHead(data_.get()).failed != 0;
}

// The view stays valid as long as this object or a copy sharing the block keeps it alive.
std::string_view PackedExchange::peer() const {
    return text(Peer);
}

std::string_view PackedExchange::operation() const {
    return text(Operation);
}

}  // namespace facedesk
