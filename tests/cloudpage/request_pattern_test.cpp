/*
 * Checks what each button of the page sends and what the page then shows, from the request line
 * and field order to the memo lines. Authentication comes first because its token is kept in the
 * page and goes into the later requests. The other tests cover the ways a click can end: a
 * success, a refusal, a reply that cannot be used, a platform that is not there, and one that
 * stalls until the deadline or the wait hook ends the request.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "client/cloud_sign.h"
#include "common/time_stamps.h"
#include "page_fixture.h"
#include "tests/support/collecting_recorder.h"

namespace facedesk::test {
namespace {

using Lines = QStringList;

// The token is followed through its whole path: from the reply into the page and Edit5, from there
// into a form, and finally into a query, where it needs encoding.
TEST_F(CloudPageTest, AuthenticationStoresTheTokenThatTheNextRequestSends) {
    platform().queueReply(prefix() + "auth",
                          CannedReply::json(R"({"result":1,"data":"TK1","msg":"ok","code":200})"));
    click("BitBtn1");

    const RecordedRequest auth = platform().lastRequest();
    EXPECT_EQ(auth.method, "POST");
    EXPECT_EQ(auth.target, prefix() + "auth");
    EXPECT_EQ(auth.fieldNames(), (std::vector<std::string>{"appKey", "timestamp", "sign"}));
    EXPECT_EQ(auth.field("appKey"), samples().appKey);
    const long long sent = std::stoll(auth.field("timestamp"));
    // The page took its time a moment before this line does, so the two may differ; 5 seconds
    // allow for a slow run.
    EXPECT_NEAR(sent, std::stoll(cloudTimestamp(nowLocal())), 5);
    // Signed again with the timestamp that was sent, not with a new one, so a second passing in
    // between cannot break the comparison.
    EXPECT_EQ(auth.field("sign"),
              cloudSign(samples().appKey, auth.field("timestamp"), samples().appSecret));
    EXPECT_EQ(memoLines(), (Lines{"result:成功", "data:TK1", "msg:ok", "code:200"}));
    EXPECT_EQ(page().token, "TK1");
    EXPECT_EQ(edit("Edit5")->text(), "TK1");

    // Edit1/Edit2 are read at each click, never cached.
    edit("Edit1")->setText("v2");
    edit("Edit2")->setText("APPX");
    click("BitBtn15");  // "设备同步"
    const RecordedRequest sync = platform().lastRequest();
    EXPECT_EQ(sync.target, "/v2/APPX/device/synchronization");
    // The new version and application appear twice in the request, in the path and as fields, and
    // both places must follow the edits.
    EXPECT_EQ(sync.fields, (NameValues{{"versionNo", "v2"},
                                       {"appId", "APPX"},
                                       {"token", "TK1"},
                                       {"deviceKey", samples().device4}}));
    EXPECT_EQ(page().versionNo, "v2");
    EXPECT_EQ(page().appId, "APPX");

    // In a query the token is percent-encoded; the platform reads it back as it was.
    page().token = "T K+/=";
    click("BitBtn12");  // "设备查询"
    // Blank, plus, slash and equals sign become %20, %2B, %2F and %3D. A bare plus could be read
    // back as a blank.
    EXPECT_EQ(platform().lastRequest().query,
              "versionNo=v2&appId=APPX&token=T%20K%2B%2F%3D&deviceKey=" + samples().device1);
    EXPECT_EQ(platform().lastRequest().queryValue("token"), "T K+/=");
}

// A blank inside Ver or AppID used to make every button send nothing.
TEST_F(CloudPageTest, BlanksInVerAndAppIdAreEncodedAndSent) {
    edit("Edit1")->setText("v 1");
    // The slash matters as much as the blank: left as it is, it would split the application id
    // into two path segments.
    edit("Edit2")->setText("AP P/X");
    click("BitBtn12");  // "设备查询" (GET)
    click("BitBtn4");   // "设备绑定" (POST)
    const auto requests = platform().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(
        requests[0].target.starts_with("/v%201/AP%20P%2FX/device/" + samples().device1 + "?"))
        << requests[0].target;
    // Once decoded, the values are the typed ones, so the encoding is applied once and not twice.
    EXPECT_EQ(requests[0].queryValue("versionNo"), "v 1");
    EXPECT_EQ(requests[0].queryValue("appId"), "AP P/X");
    EXPECT_EQ(requests[1].target, "/v%201/AP%20P%2FX/device/binding");
    EXPECT_EQ(requests[1].field("appId"), "AP P/X");
    // Two successful clicks of four lines each; the second adds to the memo instead of replacing
    // the first.
    EXPECT_EQ(memoLines().size(), 8);
}

// What still cannot be sent says so in the panel instead of nothing.
TEST_F(CloudPageTest, ARequestThatCannotBeSentWritesWhy) {
    // A scheme that is not HTTP, so the request fails before any connection is tried.
    settings_.cloudUrlRoot = "htp://127.0.0.1:8006/";
    makePage();
    click("BitBtn12");
    EXPECT_EQ(platform().requestCount(), 0u);
    const QStringList lines = memoLines();
    // Must stop the test on failure, because lines[0] is read next.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Request not sent: ")))
        << lines[0].toStdString();
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(CloudPageTest, FailedAuthenticationKeepsTheEarlierToken) {
    // Two replies queued for one path are served in order: the first click gets TK1, the second
    // the refusal.
    platform().queueReply(prefix() + "auth", CannedReply::json(R"({"result":1,"data":"TK1"})"));
    platform().queueReply(prefix() + "auth",
                          CannedReply::json(R"({"result":0,"data":"TK2","msg":"bad sign"})"));
    click("BitBtn1");
    click("BitBtn1");
    EXPECT_EQ(page().token, "TK1");
    EXPECT_EQ(edit("Edit5")->text(), "TK1");
    // The first click wrote four lines although its reply had neither msg nor code, so mid(4)
    // starts at the second. A refusal has no data line, which leaves three.
    EXPECT_EQ(memoLines().mid(4), (Lines{"result:失败", "msg:bad sign", "code:"}));
}

// One row of the table below: the button to click and the request it must produce.
struct Shape {
    const char* button;
    const char* method;
    std::string target;  // after the application prefix, query included
    NameValues fields;   // form fields in order (none for GET and DELETE)
};

// Before any authentication: forms leave the token out, queries keep "&token=".
TEST_F(CloudPageTest, RequestsCarryTheirEndpointsFieldsInOrder) {
    const Samples& s = samples();
    // The tail shared by the GET and DELETE rows. The token is empty but its name stays, so the
    // next parameter follows "token=" directly.
    const std::string q = "?versionNo=v1&appId=" + s.appId + "&token=";
    const NameValues common{{"versionNo", "v1"}, {"appId", s.appId}};
    // Puts versionNo and appId in front of a row's own fields, the order in which the forms send
    // them.
    auto withCommon = [&](NameValues own) {
        NameValues all = common;
        all.insert(all.end(), own.begin(), own.end());
        return all;
    };
    // The queries repeat what the path already says: people/20-0 comes with length=20 and index=0.
    // Order counts, because the target is compared as one string: BitBtn9 sends guid before
    // personGuid, BitBtn18 the other way round. In both, guid is the photo and personGuid the
    // person.
    const Shape shapes[] = {
        {"BitBtn12", "GET", "device/" + s.device1 + q + "&deviceKey=" + s.device1, {}},
        {"BitBtn3", "DELETE", "device/" + s.device4 + q + "&deviceKey=" + s.device4, {}},
        {"BitBtn4", "POST", "device/binding", withCommon({{"deviceKey", s.device4}})},
        {"BitBtn11", "POST", "device/enabling", withCommon({{"deviceKey", s.device4}})},
        {"BitBtn24", "POST", "device/disabling", withCommon({{"deviceKey", s.device4}})},
        {"BitBtn2", "POST", "device",
         withCommon({{"deviceKey", s.device4}, {"name", "测试人脸机"}, {"tag", s.deviceTag}})},
        {"Button2", "PUT", "device/" + s.device4 + "/setting",
         withCommon({{"deviceKey", s.device4},
                     {"ttsModType", "100"},
                     {"ttsModContent", "识别成功"},
                     {"displayModType", "1"},
                     {"comModType", "1"},
                     {"recDisModType", "3"}})},
        {"BitBtn27", "GET", "device/" + s.device1 + "/people" + q + "&deviceKey=" + s.device1, {}},
        {"BitBtn28", "GET", "device/" + s.device3 + "/setting" + q + "&deviceKey=" + s.device3, {}},
        {"BitBtn5", "POST", "person",
         withCommon({{"name", s.personName}, {"idNo", s.personIdNo}, {"phone", s.personPhone}})},
        {"BitBtn6", "DELETE", "person/" + s.person2 + q + "&guid=" + s.person2, {}},
        {"BitBtn16", "POST", "person/" + s.person3 + "/devices",
         withCommon({{"guid", s.person3}, {"deviceKeys", s.device1}})},
        {"BitBtn17", "POST", "person/" + s.person4 + "/devices/delete",
         withCommon({{"guid", s.person4}, {"deviceKeys", s.device2}})},
        {"BitBtn25", "GET", "people/20-0" + q + "&length=20&index=0", {}},
        {"BitBtn9",
         "DELETE",
         "person/" + s.person1 + "/face/" + s.photo1 + q + "&guid=" + s.photo1 +
             "&personGuid=" + s.person1,
         {}},
        {"BitBtn10", "GET", "person/" + s.person1 + "/faces" + q + "&guid=" + s.person1, {}},
        {"BitBtn18",
         "GET",
         "person/" + s.person6 + "/face/" + s.photo2 + "/state" + q + "&personGuid=" + s.person6 +
             "&guid=" + s.photo2,
         {}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.button);
        // Cleared for each row, so the count below proves that one click sends exactly one
        // request.
        platform().clearRequests();
        click(shape.button);
        ASSERT_EQ(platform().requestCount(), 1u);
        const RecordedRequest r = platform().lastRequest();
        EXPECT_EQ(r.method, shape.method);
        // The target includes the query string, so this one comparison covers the path and the
        // parameters of GET and DELETE.
        EXPECT_EQ(r.target, prefix() + shape.target);
        EXPECT_EQ(r.fields, shape.fields);
    }
    EXPECT_TRUE(dialogs_.errors.empty());
}

// A reply that is a JSON object gets its lines, whatever members it lacks; one that is not, or
// that comes with an HTTP error status, writes nothing.
TEST_F(CloudPageTest, ReplyDisplayLines) {
    struct Case {
        const char* name;
        CannedReply reply;
        Lines lines;
    };
    // Success means that result is 1, as a number or as text; 2, 0 and a missing result are
    // failures. Object data is shown as compact JSON, a missing msg or code as an empty value, and
    // data is left out on failure.
    const Case cases[] = {
        {"object data",
         CannedReply::json(R"({"result":1,"data":{"a":"中","n":[1]},"msg":"ok","code":200})"),
         {"result:成功", R"(data:{"a":"中","n":[1]})", "msg:ok", "code:200"}},
        {"text result counts as its number",
         CannedReply::json(R"({"result":"1","data":"x","msg":"m","code":"E1"})"),
         {"result:成功", "data:x", "msg:m", "code:E1"}},
        {"failure hides data",
         CannedReply::json(R"({"result":2,"data":"x","msg":"no"})"),
         {"result:失败", "msg:no", "code:"}},
        {"no members", CannedReply::json(R"({"result":0})"), {"result:失败", "msg:", "code:"}},
        {"missing result", CannedReply::json(R"({"data":"x"})"), {"result:失败", "msg:", "code:"}},
        {"empty body", CannedReply::emptyBody(), {}},
        {"not JSON", CannedReply::json("<html>oops</html>"), {}},
        {"not an object", CannedReply::json("[1,2]"), {}},
        {"HTTP error status", CannedReply::html500(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page has an empty memo, so the lines of the previous case do not count.
        makePage();
        platform().queueReply(prefix() + "person/" + samples().person1, c.reply);
        click("BitBtn7");  // "人员查询"
        EXPECT_EQ(memoLines(), c.lines);
    }
    EXPECT_TRUE(dialogs_.errors.empty());
}

// An address that refuses the connection is treated differently from a URL that cannot be sent: no
// line is written, not even a reason.
TEST_F(CloudPageTest, UnreachablePlatformEndsTheClickSilentlyKeepingEarlierLines) {
    settings_.cloudUrlRoot = unreachableRoot();
    makePage();
    page().findChild<QPlainTextEdit*>("Memo1")->appendPlainText("earlier");
    click("BitBtn12");
    click("BitBtn1");
    EXPECT_EQ(memoLines(), Lines{"earlier"});
    // The second click was an authentication; without a reply the token stays as it was, here
    // empty.
    EXPECT_EQ(page().token, "");
    EXPECT_TRUE(dialogs_.errors.empty());
}

// Two pages share one recorder, as it stays in settings_ when the root changes. The first click is
// answered with a refusal, the second finds no listener, and both leave an entry.
TEST_F(CloudPageTest, EveryClickIsRecorded) {
    auto recorder = std::make_shared<CollectingRecorder>();
    settings_.recorder = recorder;
    makePage();
    const std::string device = "device/" + samples().device1;
    platform().queueReply(prefix() + device, CannedReply::json(R"({"result":0,"msg":"no"})"));
    click("BitBtn12");  // "设备查询"
    settings_.cloudUrlRoot = unreachableRoot();
    makePage();
    click("BitBtn12");

    const auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, ExchangeKind::Cloud);
    // The parentheses make the right side a std::string first; without them two character pointers
    // would be added, which does not compile.
    const std::string peer = kPlatformAddress + (":" + std::to_string(platformPort()));
    EXPECT_EQ(entries[0].peer, peer);
    // The operation is the path after the version and application, without the query.
    EXPECT_EQ(entries[0].operation, device);
    EXPECT_EQ(entries[0].method, "GET");
    EXPECT_EQ(entries[0].url, "http://" + peer + prefix() + device + "?versionNo=v1&appId=" +
                                  samples().appId + "&token=&deviceKey=" + samples().device1);
    EXPECT_EQ(entries[0].responseBody, R"({"result":0,"msg":"no"})");
    EXPECT_EQ(entries[0].outcome, "refused");
    // No reply came at all, which is told apart from a reply that said no.
    EXPECT_EQ(entries[1].outcome, "connect-failed");
    EXPECT_TRUE(entries[1].failed);
}

// The page sets no time-outs of its own, but a platform that never finishes
// its reply still ends at the deadline, silently as any request error.
TEST_F(CloudPageTest, StalledPlatformEndsAtTheDeadline) {
    // Shortened so the test ends quickly; the new page below is built with it.
    settings_.httpDeadlineMs = 500;
    makePage();
    platform().queueReply(prefix() + "device/" + samples().device1,
                          CannedReply::stall(5000, R"({"result":1})"));
    const auto start = std::chrono::steady_clock::now();
    click("BitBtn12");
    // The limit lies between the 500 ms deadline and the 5000 of the stall, so passing shows that
    // the deadline ended the wait and not the platform.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_TRUE(dialogs_.errors.empty());
}

TEST_F(CloudPageTest, WaitHookAbortsAStalledRequest) {
    platform().queueReply(prefix() + "device/" + samples().device1,
                          CannedReply::stall(30000, R"({"result":1})"));
    int calls = 0;
    // The hook returns true to go on waiting: the first call gives 1 < 2, the second 2 < 2, which
    // is false and aborts the request.
    makePage([&calls] { return ++calls < 2; });  // the window closes while it waits
    const auto start = std::chrono::steady_clock::now();
    click("BitBtn12");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Proves that the hook was asked again after its first answer, so the request really was
    // waiting when it was aborted.
    EXPECT_GE(calls, 2);
    EXPECT_TRUE(memoLines().isEmpty());
    EXPECT_TRUE(dialogs_.errors.empty());
}

}  // namespace
}  // namespace facedesk::test
