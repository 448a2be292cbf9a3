/*
 * Checks how a callback request is decoded, from the raw target and body to the line shown on the
 * panel, without a server or socket. The tests follow the stages in order: parameter lookup and
 * percent decoding, reduction of absolute targets, route matching, conversion into a
 * CallbackRecord, and finally the panel text. Most are tables whose failure message names the
 * offending row.
 */
#include <gtest/gtest.h>

#include <string>

#include "callbacks/callback_record.h"
#include "callbacks/panel_lines.h"
#include "callbacks/request_params.h"

namespace facedesk {
namespace {

constexpr const char* kForm = "application/x-www-form-urlencoded";

// Each row is one request plus one name to look up. Form body parameters come before query
// parameters and the first match wins, so the query only fills in names the body lacks.
TEST(RequestParams, LookupTable) {
    struct Case {
        const char* what;
        const char* target;
        const char* contentType;
        const char* body;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"query only", "/a?deviceKey=Q", "", "", "deviceKey", "Q"},
        {"form body wins over query", "/a?deviceKey=Q", kForm, "deviceKey=B", "deviceKey", "B"},
        {"query used when body lacks it", "/a?ip=Q", kForm, "deviceKey=B", "ip", "Q"},
        {"body ignored without form type", "/a?deviceKey=Q", "text/plain", "deviceKey=B",
         "deviceKey", "Q"},
        {"form type with charset, any case", "/a",
         "Application/X-WWW-Form-Urlencoded; charset=UTF-8", "deviceKey=B", "deviceKey", "B"},
        {"name case ignored", "/a?DEVICEKEY=Q", "", "", "deviceKey", "Q"},
        {"first match wins", "/a?time=1&TIME=2", "", "", "time", "1"},
        {"missing reads empty", "/a?other=1", "", "", "deviceKey", ""},
        {"piece without '=' names nothing", "/a?time&time=5", "", "", "time", "5"},
        {"plus and escapes decoded", "/a?n=a+b%2Bc%E5%BC%A0", "", "", "n", "a b+c\xE5\xBC\xA0"},
        {"escaped name", "/a?%64eviceKey=Q", "", "", "deviceKey", "Q"},
        {"value keeps later '='", "/a?n=a=b", "", "", "n", "a=b"},
        {"malformed escape kept", "/a?n=%G1%4", "", "", "n", "%G1%4"},
        {"empty value", "/a?type=&x=1", "", "", "type", ""},
    };
    for (const auto& c : cases) {
        // A missing name and an empty value both read as "", so these rows cannot tell the two
        // apart.
        const auto params = requestParams(c.target, c.contentType, c.body);
        EXPECT_EQ(paramValue(params, c.name), c.expected) << c.what;
    }
}

// Only form-style decoding turns '+' into a blank; in a path it is an ordinary character, which is
// what the false flag selects. Truncated escapes at the end of the text stay as written.
TEST(RequestParams, PathDecodingKeepsPlus) {
    EXPECT_EQ(percentDecode("/a+b%20c", false), "/a+b c");
    EXPECT_EQ(percentDecode("%", true), "%");
    EXPECT_EQ(percentDecode("%4", true), "%4");
}

TEST(RequestParams, AbsoluteFormTargetsAsOriginForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://host:9901/attendance?time=1", "/attendance?time=1"},
        {"HTTPS://host/heartbeat", "/heartbeat"},
        {"http://host:9901", "/"},
        {"http://host?time=1", "/?time=1"},
        {"http://[::1]:9901/imgreg", "/imgreg"},
        {"/attendance?u=http://x/y", "/attendance?u=http://x/y"},
        {"ftp://host/attendance", "ftp://host/attendance"},
    };
    for (const auto& [target, origin] : cases) EXPECT_EQ(originForm(target), origin) << target;
}

// The query is cut off and escapes are decoded before comparison, so "/%69mgreg" becomes
// "/imgreg". The match covers the whole path: a trailing slash, a suffix, an encoded null byte or
// a missing leading slash each give Unknown.
TEST(CallbackRoute, MatchedExactlyOnDecodedLowerCasePath) {
    const std::pair<const char*, CallbackRoute> cases[] = {
        {"/attendance", CallbackRoute::Attendance},
        {"/Attendance?time=1", CallbackRoute::Attendance},
        {"/HEARTBEAT", CallbackRoute::Heartbeat},
        {"/%69mgreg", CallbackRoute::ImgReg},
        {"/attendance/", CallbackRoute::Unknown},
        {"/attendance.html", CallbackRoute::Unknown},
        {"/attendance%00", CallbackRoute::Unknown},
        {"attendance", CallbackRoute::Unknown},
        {"/", CallbackRoute::Unknown},
    };
    for (const auto& [target, route] : cases) EXPECT_EQ(routeOfTarget(target), route) << target;
}

// Puts the fields into a query with no content type or body, so a test states just the parameters
// it cares about.
std::optional<CallbackRecord> read(CallbackRoute route, const char* query) {
    return readCallbackRecord(route, requestParams(std::string("/x?") + query, "", ""));
}

// One unreadable required number rejects the whole record rather than defaulting to 0. The rows
// cover missing, empty, partly numeric, blank-led, fractional, hexadecimal and out-of-range
// values; 2147483648 is one more than a 32-bit signed count can hold.
TEST(CallbackRecord, UnreadableNumbersDropTheCallback) {
    const std::pair<CallbackRoute, const char*> cases[] = {
        {CallbackRoute::Attendance, "deviceKey=K"},
        {CallbackRoute::Attendance, "time="},
        {CallbackRoute::Attendance, "time=12a"},
        {CallbackRoute::Attendance, "time=%201"},
        {CallbackRoute::Attendance, "time=1.5"},
        {CallbackRoute::Attendance, "time=99999999999999999999"},
        // Representable as 64-bit, but no date text can show it.
        {CallbackRoute::Attendance, "time=9223372036854775807"},
        {CallbackRoute::ImgReg, "time=-9223372036854775808"},
        {CallbackRoute::Heartbeat, "time=0&personCount=1"},
        {CallbackRoute::Heartbeat, "time=0&faceCount=1"},
        {CallbackRoute::Heartbeat, "time=0&personCount=2147483648&faceCount=1"},
        {CallbackRoute::Heartbeat, "time=0&personCount=1&faceCount=0x10"},
    };
    for (const auto& [route, query] : cases) EXPECT_FALSE(read(route, query)) << query;
}

TEST(CallbackRecord, ReadableNumbers) {
    // The plus sign is escaped as %2B because a bare '+' would decode to a blank, which is not
    // accepted before a number.
    auto r = read(CallbackRoute::Heartbeat, "time=0&personCount=-2147483648&faceCount=%2B7");
    ASSERT_TRUE(r);
    // Times are milliseconds since the Unix epoch, shown at UTC+8, so 0 reads as 08:00:00.
    EXPECT_EQ(r->showTime, "1970-01-01 08:00:00");
    EXPECT_EQ(r->personCount, -2147483648);
    EXPECT_EQ(r->faceCount, 7);

    // Midnight shows the date alone; times before the base are dates too.
    r = read(CallbackRoute::Attendance, "time=-28800000");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->showTime, "1970-01-01");
    // The trailing 123 ms do not appear: the text stops at whole seconds.
    r = read(CallbackRoute::Attendance, "time=1700000000123");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->showTime, "2023-11-15 06:13:20");
}

TEST(PanelLines, FieldOrderOfEachRoute) {
    const auto attendance =
        read(CallbackRoute::Attendance, "deviceKey=K&personId=P&time=0&type=face_0&ip=I");
    const auto heartbeat =
        read(CallbackRoute::Heartbeat, "deviceKey=K&time=0&ip=I&personCount=3&faceCount=4");
    const auto imgreg = read(CallbackRoute::ImgReg,
                             "deviceKey=K&personId=P&time=0&ip=I&imgPath=/p.jpg&faceId=F&"
                             "featureKey=X&type=t");
    // Must stop the test here, since the lines below dereference all three optionals.
    ASSERT_TRUE(attendance && heartbeat && imgreg);
    EXPECT_EQ(panelLine(CallbackRoute::Attendance, *attendance),
              "识别记录：K P 1970-01-01 08:00:00 face_0");
    EXPECT_EQ(panelLine(CallbackRoute::Heartbeat, *heartbeat), "心跳：1970-01-01 08:00:00 I K 3 4");
    EXPECT_EQ(panelLine(CallbackRoute::ImgReg, *imgreg),
              "注册回调：1970-01-01 08:00:00 I K P F /p.jpg X");
}

// Fields are joined by position, so empty ones still leave their separators: two blanks before the
// time for deviceKey and personId, and one after it for type.
TEST(PanelLines, EmptyFieldsKeepTheirBlanks) {
    const auto r = read(CallbackRoute::Attendance, "time=0&type=");
    ASSERT_TRUE(r);
    EXPECT_EQ(panelLine(CallbackRoute::Attendance, *r), "识别记录：  1970-01-01 08:00:00 ");
}

}  // namespace
}  // namespace facedesk
