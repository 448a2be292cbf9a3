// The one request encoder, for the LAN and the cloud requests alike.
#include "client/request_encoder.h"

#include <gtest/gtest.h>

namespace facedesk {
namespace {

// Both bases end in a slash and the first path piece follows it directly, so the encoder adds
// slashes only between pieces: this base and "getDeviceKey" give ".../getDeviceKey".
constexpr std::string_view kLan = "http://192.168.1.185:8090/";
constexpr std::string_view kCloud = "http://127.0.0.1:8006/";

// The method decides where the fields go. GET and DELETE write them in the query, with a blank as
// %20 and an empty value kept as "pass=". POST and PUT write them in the body as a form, with a
// blank as + and an empty value left out. Path pieces are escaped one by one, so the slash inside
// "a/b" becomes %2F and adds no level to the path.
TEST(RequestEncoder, LanAndCloudRequests) {
    using enum HttpMethod;
    // Each row gives the whole expected URL and body, so field order and every separator count as
    // well as the values.
    const struct {
        const char* label;
        RequestSpec spec;
        std::string url;
        std::string body;
    } cases[] = {
        {"LAN GET",
         {Get, kLan, {"getDeviceKey"}, {{"pass", "12345678"}}},
         "http://192.168.1.185:8090/getDeviceKey?pass=12345678",
         ""},
        {"LAN GET empty pass still written",
         {Get, kLan, {"getDeviceKey"}, {{"pass", ""}}},
         "http://192.168.1.185:8090/getDeviceKey?pass=",
         ""},
        {"LAN GET date-times",
         {Get,
          kLan,
          {"findRecords"},
          {{"pass", "pw"},
           {"personId", "10001"},
           {"length", "20"},
           {"index", "0"},
           {"startTime", "2017-09-19 14:20:56"},
           {"endTime", "0"}}},
         "http://192.168.1.185:8090/findRecords?pass=pw&personId=10001&length=20&index=0"
         "&startTime=2017-09-19%2014%3A20%3A56&endTime=0",
         ""},
        {"LAN GET reserved bytes in a value",
         {Get, kLan, {"person", "find"}, {{"pass", "a b"}, {"id", "x&y=z+w/#?%~*\xE5\xBC\xA0\r"}}},
         "http://192.168.1.185:8090/person/"
         "find?pass=a%20b&id=x%26y%3Dz%2Bw%2F%23%3F%25~%2A%E5%BC%A0%0D",
         ""},
        {"LAN POST form, empty pass left out",
         {Post, kLan, {"person", "create"}, {{"pass", ""}, {"person", R"({"id":"1"})"}}},
         "http://192.168.1.185:8090/person/create",
         "person=%7B%22id%22%3A%221%22%7D"},
        {"LAN POST form encoding",
         {Post,
          kLan,
          {"setPassWord"},
          {{"pass", "12345678"}, {"oldPass", "a b*~-._"}, {"newPass", "\xE5\xBC\xA0"}}},
         "http://192.168.1.185:8090/setPassWord",
         "pass=12345678&oldPass=a+b*%7E-._&newPass=%E5%BC%A0"},
        {"cloud GET, blanks inside Ver and AppID",
         {Get,
          kCloud,
          {"v 1", "AP P", "device", "S1"},
          {{"versionNo", "v 1"}, {"appId", "AP P"}, {"token", ""}, {"deviceKey", "S1"}}},
         "http://127.0.0.1:8006/v%201/AP%20P/device/S1?versionNo=v%201&appId=AP%20P&token="
         "&deviceKey=S1",
         ""},
        {"cloud DELETE, a slash inside an id",
         {Delete,
          kCloud,
          {"v1", "APP", "person", "a/b"},
          {{"versionNo", "v1"}, {"appId", "APP"}, {"token", "T+/="}, {"guid", "a/b"}}},
         "http://127.0.0.1:8006/v1/APP/person/a%2Fb?versionNo=v1&appId=APP&token=T%2B%2F%3D"
         "&guid=a%2Fb",
         ""},
        {"cloud GET, an empty id keeps its slash",
         {Get, kCloud, {"v1", "APP", "device", ""}, {{"deviceKey", ""}}},
         "http://127.0.0.1:8006/v1/APP/device/?deviceKey=",
         ""},
        {"cloud POST, empty values left out",
         {Post,
          kCloud,
          {"v1", "APP", "device"},
          {{"versionNo", "v1"}, {"appId", "APP"}, {"token", ""}, {"deviceKey", "S1"}, {"tag", ""}}},
         "http://127.0.0.1:8006/v1/APP/device",
         "versionNo=v1&appId=APP&deviceKey=S1"},
        {"cloud PUT is a form too",
         {Put, kCloud, {"v1", "APP", "device", "S 1", "setting"}, {{"ttsModContent", "a b"}}},
         "http://127.0.0.1:8006/v1/APP/device/S%201/setting",
         "ttsModContent=a+b"},
        {"no fields, no query",
         {Get, kCloud, {"v1", "APP", "people", "20-0"}, {}},
         "http://127.0.0.1:8006/v1/APP/people/20-0",
         ""},
    };
    // The EXPECT checks do not stop the loop, so one bad row does not hide the rows after it.
    for (const auto& c : cases) {
        // Without the label a failure would not say which row it came from, as all rows share the
        // same checks.
        SCOPED_TRACE(c.label);
        const EncodedRequest request = encodeRequest(c.spec);
        EXPECT_EQ(request.method, c.spec.method);
        // The query and the form escape differently: in a query value ~ stays and * becomes %2A,
        // while in a form * stays and ~ becomes %7E. One shared escape routine would break rows of
        // one kind.
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.body, c.body);
    }
}

// Splitting and joining work on the text alone. The blank in "A B" comes out of joinedPath
// unchanged, so the joined path is not yet fit for a URL; encodeRequest does the escaping.
TEST(RequestEncoder, RoutePiecesAndTheirJoin) {
    EXPECT_EQ(routePieces("person/createPasstime"),
              (std::vector<std::string_view>{"person", "createPasstime"}));
    // A route without a slash is one piece, not an empty list.
    EXPECT_EQ(routePieces("getDeviceKey"), (std::vector<std::string_view>{"getDeviceKey"}));
    EXPECT_EQ(joinedPath({"device", "A B", "setting"}), "device/A B/setting");
}

}  // namespace
}  // namespace facedesk
