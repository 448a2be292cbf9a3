// Recorded exchanges: secrets masked in whatever a peer sent, and the JSON
// Lines form of an entry read back from any bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchanges/exchange_json.h"
#include "exchanges/masking.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace facedesk;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Masking twice changes nothing more than masking once.
    for (const bool alsoData : {false, true}) {
        std::string once(input);
        std::string masked;
        if (maskBody(input, masked, alsoData)) once = masked;
        std::string twice = once;
        if (maskBody(once, masked, alsoData)) twice = masked;
        FUZZ_CHECK(twice == once);
    }
    std::string url = "http://127.0.0.2:8090/x?" + std::string(input);
    std::string maskedUrl;
    if (maskUrl(url, maskedUrl)) {
        FUZZ_CHECK(maskedUrl.compare(0, 24, url, 0, 24) == 0);
    }

    // Any line: an entry or nothing, never a crash.
    (void)exchangeFromJsonLine(input);

    // Any bytes as bodies survive the JSON Lines form exactly.
    ExchangeEntry e;
    setRecordedBody(e.requestBody, e.requestBodySize, input);
    setRecordedBody(e.responseBody, e.responseBodySize, input);
    e.outcome = "x";
    const std::string line = exchangeJsonLine(e);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    const auto back = exchangeFromJsonLine(line);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->requestBody == e.requestBody && back->responseBody == e.responseBody);
    FUZZ_CHECK(back->requestBodySize == size);
    return 0;
}
