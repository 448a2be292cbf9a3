// Reply reading: any text a terminal or the platform might answer. Parsing and
// the member readers may only fail with the JSON library's exceptions, which
// the callers catch; anything else escaping ends the run as a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/reply_reader.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace facedesk;
    const std::string text(reinterpret_cast<const char*>(data), size);
    Json reply;
    try {
        reply = parseReply(text);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }

    // What compactText writes must read back as the same value.
    const std::string compact = compactText(reply);
    try {
        FUZZ_CHECK(parseReply(compact) == reply);
    } catch (const nlohmann::json::exception&) {
        FUZZ_CHECK(!"compact text of a parsed reply does not parse");
    }

    (void)memberSuccess(reply);
    (void)memberResult(reply);
    (void)memberMsg(reply);
    const std::string dataText = memberDataText(reply);
    try {
        const std::string once = memberDataAsJson(reply);
        // Written back compactly, the text is a fixed point.
        Json again;
        again["data"] = once;
        FUZZ_CHECK(memberDataAsJson(again) == once);
    } catch (const nlohmann::json::exception&) {
    }
    if (reply.is_object() && reply.contains("data") && reply["data"].is_string()) {
        FUZZ_CHECK(dataText == reply["data"].get<std::string>());
    }
    return 0;
}
