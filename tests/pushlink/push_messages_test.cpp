/*
 * Checks the JSON text at both ends of the push exchange: the subscription built from the sample
 * settings, and the records parsed from received lines and turned into panel text. A line that is
 * not a record must give an empty optional.
 */
#include "pushlink/push_messages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/settings.h"

namespace facedesk {
namespace {

TEST(SubscriptionLine, CompactObjectWithSampleAppIdAndDevice1) {
    Samples samples;
    samples.appId = "00112233445566778899AABBCCDDEEFF";
    samples.device1 = "0123456789ABCDEF";
    // Compares the whole text, so the order of the keys and the absence of spaces count too.
    EXPECT_EQ(subscriptionLine(samples),
              R"({"action":101,"appId":"00112233445566778899AABBCCDDEEFF",)"
              R"("data":[{"deviceKey":"0123456789ABCDEF"}]})");
}

// The action must be a number equal to 201: 201.0 passes and the string "201" does not. A missing
// or null member becomes empty text but keeps its separator, so key 42 with a null personGuid
// gives "42  T" with two spaces.
TEST(ParseRecordLine, OnlyAction201ObjectsBecomePanelLines) {
    const struct {
        std::string line;
        std::optional<std::string> panel;
    } cases[] = {
        {R"({"action":201,"deviceKey":"K1","personGuid":"P1","showTime":"T1"})", "K1 P1 T1"},
        {R"({"action":201,"deviceKey":"K1","personGuid":"P1"})", "K1 P1 "},
        {R"({"action":201})", "  "},
        {R"({"showTime":"T","personGuid":"P","deviceKey":"K","action":201.0})", "K P T"},
        {R"({"action":201,"deviceKey":42,"personGuid":null,"showTime":"T"})", "42  T"},
        {R"({"action":101,"deviceKey":"K1","personGuid":"P1","showTime":"T1"})", std::nullopt},
        {R"({"action":"201","deviceKey":"K1"})", std::nullopt},
        {R"({"deviceKey":"K1"})", std::nullopt},
        {R"([{"action":201}])", std::nullopt},
        {"201", std::nullopt},
        {"", std::nullopt},
        {"not json", std::nullopt},
        {R"({"action":201,"deviceKey":"K1")", std::nullopt},
    };
    // A member nested far deeper than any record is dropped, not written back.
    const std::string deep =
        R"({"action":201,"deviceKey":)" + std::string(16000, '[') + std::string(16000, ']') + "}";
    EXPECT_FALSE(parseRecordLine(deep).has_value());
    for (const auto& c : cases) {
        const auto record = parseRecordLine(c.line);
        // Stops at a mismatch, because the panel text below is read from both optionals.
        ASSERT_EQ(record.has_value(), c.panel.has_value()) << c.line;
        if (record) {
            EXPECT_EQ(recordPanelLine(*record), *c.panel) << c.line;
        }
    }
}

}  // namespace
}  // namespace facedesk
