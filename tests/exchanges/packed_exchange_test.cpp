// The packed form the log keeps entries in: nothing lost, nothing unbounded.
#include "exchanges/packed_exchange.h"

#include <gtest/gtest.h>

#include <vector>

#include "exchanges/exchange_json.h"
#include "tests/exchanges/entry_fixture.h"

namespace facedesk {
namespace {

TEST(PackedExchange, EveryFieldComesBackAsItWent) {
    ExchangeEntry odd = test::lanGet();
    // The length is given because the constructor would otherwise stop at the NUL and keep only
    // "a".
    odd.requestBody = std::string("a\0b\xFF", 4);  // NULs and stray bytes too
    odd.requestBodySize = 100000;                  // shortened on the way in
    odd.requestHeaders.clear();
    // A header with neither name nor value is still a header, and must not vanish when packed.
    odd.responseHeaders.emplace_back("", "");
    odd.failed = true;
    for (const ExchangeEntry& e : {test::lanGet(), test::callbackIn(), test::ftpPhoto(),
                                   test::pushLine(), odd, ExchangeEntry{}}) {
        const PackedExchange packed(e);
        // The JSON line stands in for a comparison of fields. It is made twice, from the unpacked
        // copy and from the view, so both ways of reading must agree with the entry.
        EXPECT_EQ(exchangeJsonLine(packed.unpack()), exchangeJsonLine(e));
        std::vector<HeaderView> headers;
        std::string fromView;
        appendExchangeJsonLine(fromView, packed.view(headers));
        EXPECT_EQ(fromView, exchangeJsonLine(e));
        EXPECT_EQ(packed.time(), e.time);
        EXPECT_EQ(packed.kind(), e.kind);
        EXPECT_EQ(packed.status(), e.status);
        EXPECT_EQ(packed.failed(), e.failed);
        EXPECT_EQ(packed.peer(), e.peer);
        EXPECT_EQ(packed.operation(), e.operation);
    }
}

TEST(PackedExchange, ViewsPackLikeTheEntry) {
    const ExchangeEntry e = test::callbackIn();
    std::vector<HeaderView> request, response;
    for (const auto& [name, value] : e.requestHeaders) request.push_back({name, value});
    for (const auto& [name, value] : e.responseHeaders) response.push_back({name, value});
    // The values are matched by position, so their order must follow the fields of
    // ExchangeEntryView. Neighbours of the same type, such as method and url, could be swapped
    // without a compile error; the comparison below would show it.
    ExchangeEntryView view{e.time,    e.kind,         e.direction,        e.peer,
                           e.serial,  e.operation,    e.method,           e.url,
                           request,   e.requestBody,  e.requestBodySize,  e.status,
                           response,  e.responseBody, e.responseBodySize, e.durationMs,
                           e.outcome, e.failed};
    EXPECT_EQ(exchangeJsonLine(PackedExchange(view).unpack()), exchangeJsonLine(e));
}

TEST(PackedExchange, WhatAPeerSentIsBounded) {
    ExchangeEntry big = test::callbackIn();
    big.responseBody.assign(kRecordedBodyLimit + 10, 'r');
    // Smaller than the body itself: packing must note the length it was handed, limit + 10, before
    // cutting.
    big.responseBodySize = 0;
    big.url.assign(kMaxRecordedText + 10, 'u');
    big.requestHeaders.assign(kMaxRecordedHeaders + 5, {"X-Many", std::string(10, 'v')});
    // One byte over the limit, in a header that is among those kept, so the bound on length is
    // tested apart from the bound on count.
    big.requestHeaders.front().second.assign(kMaxRecordedText + 1, 'v');
    const ExchangeEntry kept = PackedExchange(big).unpack();
    EXPECT_EQ(kept.responseBody.size(), kRecordedBodyLimit);
    EXPECT_EQ(kept.responseBodySize, kRecordedBodyLimit + 10) << "the full size is noted";
    EXPECT_EQ(kept.url.size(), kMaxRecordedText);
    EXPECT_EQ(kept.requestHeaders.size(), kMaxRecordedHeaders);
    EXPECT_EQ(kept.requestHeaders.front().second.size(), kMaxRecordedText);
}

}  // namespace
}  // namespace facedesk
