// HAR 1.2 and JSON Lines exports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/exchange_json.h"
#include "exchanges/har_export.h"
#include "tests/exchanges/entry_fixture.h"

namespace facedesk {
namespace {

using nlohmann::json;

// The members HAR 1.2 requires, with their types.
void expectHarShape(const json& har) {
    // at() throws when a member is missing, which ends the test as a failure; the expectations
    // then check the types.
    const json& log = har.at("log");
    EXPECT_EQ(log.at("version"), "1.2");
    EXPECT_TRUE(log.at("creator").at("name").is_string());
    EXPECT_TRUE(log.at("creator").at("version").is_string());
    for (const json& e : log.at("entries")) {
        SCOPED_TRACE(e.dump());
        EXPECT_TRUE(e.at("startedDateTime").is_string());
        // The time has to be readable by the project's own parser as well, not just be a string.
        EXPECT_TRUE(parseExchangeTime(e.at("startedDateTime").get<std::string>()));
        const json& rq = e.at("request");
        for (const char* name : {"method", "url", "httpVersion"})
            EXPECT_TRUE(rq.at(name).is_string());
        for (const char* name : {"cookies", "headers", "queryString"})
            EXPECT_TRUE(rq.at(name).is_array());
        for (const char* name : {"headersSize", "bodySize"})
            EXPECT_TRUE(rq.at(name).is_number_integer());
        // The URL must be absolute even for entries that hold only a path or no URL at all.
        EXPECT_NE(rq.at("url").get<std::string>().find("://"), std::string::npos);
        // postData is optional, so its members are checked only where the export wrote it.
        if (rq.contains("postData")) {
            EXPECT_TRUE(rq["postData"].at("mimeType").is_string());
            EXPECT_TRUE(rq["postData"].at("text").is_string());
        }
        for (const json& h : rq.at("headers")) {
            EXPECT_TRUE(h.at("name").is_string());
            EXPECT_TRUE(h.at("value").is_string());
        }
        const json& rs = e.at("response");
        EXPECT_TRUE(rs.at("status").is_number_integer());
        for (const char* name : {"statusText", "httpVersion", "redirectURL"})
            EXPECT_TRUE(rs.at(name).is_string());
        for (const char* name : {"cookies", "headers"}) EXPECT_TRUE(rs.at(name).is_array());
        for (const char* name : {"headersSize", "bodySize"})
            EXPECT_TRUE(rs.at(name).is_number_integer());
        EXPECT_TRUE(rs.at("content").at("size").is_number_integer());
        EXPECT_TRUE(rs.at("content").at("mimeType").is_string());
        EXPECT_TRUE(e.at("cache").is_object());
        const json& t = e.at("timings");
        const double sum =
            t.at("send").get<double>() + t.at("wait").get<double>() + t.at("receive").get<double>();
        EXPECT_GE(t.at("send").get<double>(), 0);
        // The total has to equal the three phases added up, so whoever changes how a duration is
        // split must keep both in step.
        EXPECT_DOUBLE_EQ(e.at("time").get<double>(), sum);
    }
}

TEST(HarExport, EveryKindAsHar12) {
    test::useZone();
    const ExchangeEntry entries[] = {test::lanGet(), test::callbackIn(), test::ftpPhoto(),
                                     test::pushLine()};
    // The order of the pointers fixes the indexes used below. Secrets are shown, so that URLs and
    // bodies can be compared with the entries directly.
    const json har =
        json::parse(harDocument({&entries[0], &entries[1], &entries[2], &entries[3]}, true));
    expectHarShape(har);
    const json& list = har["log"]["entries"];
    ASSERT_EQ(list.size(), 4u);

    const json& lan = list[0];
    EXPECT_EQ(lan["_direction"], "out");
    EXPECT_EQ(lan["_kind"], "lan");
    EXPECT_EQ(lan["request"]["url"], entries[0].url);
    // Index 2 is the third parameter, after pass and personId. Its value is decoded, %20 becoming
    // a space, while the URL checked above stays encoded.
    EXPECT_EQ(lan["request"]["queryString"][2],
              (json{{"name", "startTime"}, {"value", "2024-05-01 00:00:00"}}));
    EXPECT_FALSE(lan["request"].contains("postData"));
    EXPECT_EQ(lan["response"]["content"]["text"], entries[0].responseBody);
    EXPECT_EQ(lan["response"]["content"]["mimeType"], "application/json;charset=UTF-8");

    // A callback: the terminal asked, the console answered.
    const json& callback = list[1];
    EXPECT_EQ(callback["_direction"], "in");
    EXPECT_EQ(callback["request"]["url"], "http://127.0.0.1:9901/attendance?type=face_0");
    EXPECT_EQ(callback["request"]["postData"]["text"], entries[1].requestBody);
    EXPECT_EQ(callback["response"]["content"]["text"], R"({"result":1,"success":true})");

    const json& ftp = list[2];
    EXPECT_EQ(ftp["request"]["url"], "ftp://127.0.0.2:8010/photos/2024/a.jpg");
    // The photo's bytes are not valid UTF-8 and cannot stand in JSON text, so they are encoded:
    // the 10 bytes kept give 16 characters, padding included.
    EXPECT_EQ(ftp["response"]["content"]["encoding"], "base64");
    EXPECT_EQ(ftp["response"]["content"]["text"], "/9j/4AAQSkZJRg==");
    // The size is that of the whole file, not of the 10 bytes kept; the comment member explains
    // the difference.
    EXPECT_EQ(ftp["response"]["content"]["size"], 250000);
    EXPECT_NE(ftp["comment"].get<std::string>().find("shortened to 10 of 250000"),
              std::string::npos);
    EXPECT_TRUE(ftp["_failed"].get<bool>());

    // The pushed line has no URL, so one is made from its peer address with the scheme tcp.
    EXPECT_EQ(list[3]["request"]["url"], "tcp://127.0.0.1:9921");

    // An export without entries must still be a complete JSON document.
    EXPECT_NO_THROW(json::parse(harDocument({}, false)));
}

TEST(Exports, MaskSecretsUnlessShown) {
    test::useZone();
    const ExchangeEntry e = test::lanGet();
    // Both settings run through both formats, so that neither can mask by its own rule.
    for (const bool show : {false, true}) {
        std::string lines;
        ASSERT_TRUE(writeJsonLines({&e}, show, [&](std::string_view piece) {
            lines.append(piece);
            return true;
        }));
        const std::string har = harDocument({&e}, show);
        for (const std::string& text : {lines, har}) {
            // Comparing with `show` checks both directions at once: the password must be absent
            // when masked and present when shown.
            EXPECT_EQ(text.find("12345678") != std::string::npos, show) << text;
        }
    }
}

TEST(HarExport, StopsWhenTheSinkFails) {
    const ExchangeEntry e = test::pushLine();
    int pieces = 0;
    // The sink takes the first piece and refuses the second, as ++pieces < 2 holds for 1 but not
    // for 2.
    EXPECT_FALSE(writeHar({&e, &e}, false, [&](std::string_view) { return ++pieces < 2; }));
    // A higher count would mean that writing went on after the refusal.
    EXPECT_EQ(pieces, 2);
}

TEST(JsonLinesExport, SameFormAsTheDayFiles) {
    test::useZone();
    const ExchangeEntry a = test::lanGet();
    const ExchangeEntry b = test::callbackIn();
    std::string text;
    ASSERT_TRUE(writeJsonLines({&a, &b}, true, [&](std::string_view piece) {
        text.append(piece);
        return true;
    }));
    // Secrets are shown in the export because exchangeJsonLine is called without any masking. Each
    // entry ends in a line feed, the last one too, so exported files can be joined end to end.
    EXPECT_EQ(text, exchangeJsonLine(a) + "\n" + exchangeJsonLine(b) + "\n");
}

}  // namespace
}  // namespace facedesk
