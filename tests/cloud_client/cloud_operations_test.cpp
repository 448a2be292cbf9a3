/*
 * Checks what each cloud operation puts on the wire and how it turns the reply into a return
 * value, rltMsg and output parameters. Most tests authenticate first, so that the recorded
 * requests belong to the operations alone, then queue a reply under a path and call the client. An
 * operation that fails returns false and leaves its outputs untouched. The later tests cover when
 * a connection is reused and what happens to a call made while another is still running.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "cloud_platform_fixture.h"

namespace facedesk::test {
namespace {

using CloudOperations = CloudPlatformTest;

// The three common fields come first in every operation's form or query, so the expected texts
// below only add the operation's own fields, each starting with &.
constexpr const char* kCommonForm = "versionNo=v1&appId=APP&token=TOK-1";
constexpr const char* kCommonQuery = "?versionNo=v1&appId=APP&token=TOK-1";

// A row pairs a call with the exact request it must cause. Calls with outputs capture a local
// string, so the rows have to run while that string is alive.
struct WireCase {
    const char* label;
    std::function<bool(TOvira&)> call;
    const char* method;
    std::string target;  // raw, query included
    std::string body;    // raw form
};

// For POST and PUT, where the fields travel in the body and the target is the bare path from
// post().
std::string form(const std::string& own) {
    return kCommonForm + own;
}
// For GET and DELETE, where the fields travel in the target and the body stays empty.
std::string get(const std::string& path, const std::string& own) {
    return "/v1/APP/" + path + kCommonQuery + own;
}
std::string post(const std::string& path) {
    return "/v1/APP/" + path;
}

// Values appear both in the path and among the fields, and the two must agree. Field order is
// fixed per operation: DeletePhoto sends guid before personGuid, PhotoState the other way round.
// Only empty text is left out of a form; numbers are sent even when 0, as in "type=0". In a query
// an empty value stays, as in "deviceKey=".
TEST_F(CloudOperations, SendMethodPathAndFieldsInOrder) {
    // Shared by all rows and passed twice to calls with two outputs; its content is not checked
    // here.
    std::string out;
    const WireCase cases[] = {
        // Empty values leave the form; non-ASCII goes as UTF-8 %XX.
        {"CreateDevice", [](TOvira& c) { return c.CreateDevice("S1", "门 1", ""); }, "POST",
         post("device"), form("&deviceKey=S1&name=%E9%97%A8+1")},
        {"QueryDevice empty", [&](TOvira& c) { return c.QueryDevice("", out); }, "GET",
         get("device/", "&deviceKey="), ""},
        // A serial never changes the shape of the path or the query.
        {"QueryDevice encoded", [&](TOvira& c) { return c.QueryDevice("A:B/C D&E", out); }, "GET",
         get("device/A%3AB%2FC%20D%26E", "&deviceKey=A%3AB%2FC%20D%26E"), ""},
        {"UpdateDevice", [](TOvira& c) { return c.UpdateDevice("S1", "n", "t"); }, "PUT",
         post("device/S1"), form("&deviceKey=S1&name=n&tag=t")},
        {"bindingDevice", [](TOvira& c) { return c.bindingDevice("S1"); }, "POST",
         post("device/binding"), form("&deviceKey=S1")},
        {"SyncDevice", [](TOvira& c) { return c.SyncDevice("S1"); }, "POST",
         post("device/synchronization"), form("&deviceKey=S1")},
        {"DeleteDevice", [](TOvira& c) { return c.DeleteDevice("S1"); }, "DELETE",
         get("device/S1", "&deviceKey=S1"), ""},
        {"DevRegPersons", [](TOvira& c) { return c.DevRegPersons("S1", "P1,P2"); }, "POST",
         post("device/S1/people"), form("&deviceKey=S1&personGuids=P1%2CP2")},
        {"DevDelPersons", [](TOvira& c) { return c.DevDelPersons("S1", "P1"); }, "POST",
         post("device/S1/people/delete"), form("&deviceKey=S1&personGuids=P1")},
        {"GetDevSetting", [&](TOvira& c) { return c.GetDevSetting("S1", out); }, "GET",
         get("device/S1/setting", "&deviceKey=S1"), ""},
        {"SetDevSetting templates left out",
         [](TOvira& c) { return c.SetDevSetting("S1", 100, "识别成功", 1, "", 1, "", 3); }, "PUT",
         post("device/S1/setting"),
         form("&deviceKey=S1&ttsModType=100&ttsModContent=%E8%AF%86%E5%88%AB%E6%88%90%E5%8A%9F"
              "&displayModType=1&comModType=1&recDisModType=3")},
        {"SetDevSetting extremes",
         [](TOvira& c) { return c.SetDevSetting("S1", 0, "a", 65535, "b", 0, "c", 65535); }, "PUT",
         post("device/S1/setting"),
         form("&deviceKey=S1&ttsModType=0&ttsModContent=a&displayModType=65535"
              "&displayModContent=b&comModType=0&comModContent=c&recDisModType=65535")},
        {"CreatePerson", [&](TOvira& c) { return c.CreatePerson("张", "", "", out, out); }, "POST",
         post("person"), form("&name=%E5%BC%A0")},
        {"DeletePerson", [](TOvira& c) { return c.DeletePerson("P1"); }, "DELETE",
         get("person/P1", "&guid=P1"), ""},
        {"QueryPerson empty", [&](TOvira& c) { return c.QueryPerson("", out); }, "GET",
         get("person/", "&guid="), ""},
        {"PersonDevices", [](TOvira& c) { return c.PersonDevices("P1", "D1"); }, "POST",
         post("person/P1/devices"), form("&guid=P1&deviceKeys=D1")},
        {"DelPersonDevices", [](TOvira& c) { return c.DelPersonDevices("P1", "D1"); }, "POST",
         post("person/P1/devices/delete"), form("&guid=P1&deviceKeys=D1")},
        {"CreatePhoto", [&](TOvira& c) { return c.CreatePhoto("P1", "ab+/\r\n", 255, out, out); },
         "POST", post("person/P1/face"), form("&guid=P1&img=ab%2B%2F%0D%0A&type=255")},
        {"CreatePhoto type 0", [&](TOvira& c) { return c.CreatePhoto("P1", "x", 0, out, out); },
         "POST", post("person/P1/face"), form("&guid=P1&img=x&type=0")},
        {"DeletePhoto", [](TOvira& c) { return c.DeletePhoto("P1", "F1"); }, "DELETE",
         get("person/P1/face/F1", "&guid=F1&personGuid=P1"), ""},
        {"QueryPhoto", [&](TOvira& c) { return c.QueryPhoto("P1", out); }, "GET",
         get("person/P1/faces", "&guid=P1"), ""},
        {"PhotoState", [&](TOvira& c) { return c.PhotoState("P1", "F1", out); }, "GET",
         get("person/P1/face/F1/state", "&personGuid=P1&guid=F1"), ""},
        {"RegisterationState", [&](TOvira& c) { return c.RegisterationState("P1", "D1", out); },
         "POST", post("person/P1/device/D1/registeration/state"),
         form("&deviceKey=D1&personGuid=P1")},
        {"Registeration", [](TOvira& c) { return c.Registeration("P1", "D1", "T1"); }, "POST",
         post("person/P1/device/D1/registeration"), form("&deviceKey=D1&personGuid=P1&taskId=T1")},
        {"Registeration without task", [](TOvira& c) { return c.Registeration("P1", "D1", ""); },
         "POST", post("person/P1/device/D1/registeration"), form("&deviceKey=D1&personGuid=P1")},
    };
    // With the token already cached, each call below causes exactly one request.
    authenticate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Clearing per row keeps the count at one and makes the last request the one from this
        // row.
        platform_->clearRequests();
        EXPECT_TRUE(c.call(client_));
        // Stops the test if nothing was sent, since the checks after it need a recorded request.
        ASSERT_EQ(platform_->requestCount(), 1u);
        const auto request = platform_->lastRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.body, c.body);
    }
}

// Success means that result reads as exactly 1, so 2 is a failure although it is not zero. rltMsg
// takes the platform's msg in either case, but the output is filled only on success.
TEST_F(CloudOperations, ResultIsOneByNumberTextOrTrue) {
    struct Case {
        const char* reply;
        bool ok;
    };
    const Case cases[] = {
        {R"({"result":1,"data":{"a":1},"msg":"m"})", true},
        {R"({"result":"1","data":{"a":1},"msg":"m"})", true},
        {R"({"result":true,"data":{"a":1},"msg":"m"})", true},
        {R"({"result":2,"data":{"a":1},"msg":"m"})", false},
        {R"({"result":"x","data":{"a":1},"msg":"m"})", false},
        {R"({"data":{"a":1},"msg":"m"})", false},
    };
    authenticate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // Replies are matched by path without the query, as QueryDevice sends its fields after a
        // question mark.
        platform_->queueReply("/v1/APP/device/S1", CannedReply::json(c.reply));
        // A known starting value shows whether a failed call wrote to the output.
        std::string reData = "before";
        EXPECT_EQ(client_.QueryDevice("S1", reData), c.ok);
        EXPECT_EQ(reData, c.ok ? R"({"a":1})" : "before");
        EXPECT_EQ(client_.rltMsg, "m");
    }
    // No "msg": success with an empty rltMsg.
    platform_->queueReply("/v1/APP/person/P1", CannedReply::json(R"({"result":1})"));
    EXPECT_TRUE(client_.DeletePerson("P1"));
    // The previous call left "m" here, so an empty text shows that rltMsg is reset and not merely
    // left alone.
    EXPECT_EQ(client_.rltMsg, "");
}

// Creating a person or a photo gives two outputs from the same data: the guid member alone and the
// whole object as compact JSON. Operations with one output return just the data.
TEST_F(CloudOperations, SuccessFillsTheOutParametersFromData) {
    authenticate();
    const std::string person = R"({"guid":"G1","name":"张"})";
    std::string guid, reData;

    platform_->queueReply("/v1/APP/person",
                          CannedReply::json(R"({"result":1,"data":)" + person + "}"));
    ASSERT_TRUE(client_.CreatePerson("张", "", "", guid, reData));
    EXPECT_EQ(guid, "G1");
    EXPECT_EQ(reData, person);

    // The same object sent as a string holding JSON reads the same.
    platform_->queueReply("/v1/APP/person/P1/face",
                          CannedReply::json(R"({"result":1,"data":"{\"guid\":\"F9\"}"})"));
    // Here data is a string that holds JSON. It is parsed first, so guid is "F9" and reData has no
    // escaping backslashes.
    ASSERT_TRUE(client_.CreatePhoto("P1", "x", 1, guid, reData));
    EXPECT_EQ(guid, "F9");
    EXPECT_EQ(reData, R"({"guid":"F9"})");

    platform_->queueReply("/v1/APP/person/P1/faces",
                          CannedReply::json(R"({"result":1,"data":[{"guid":"F9"}]})"));
    // Query results may be arrays, which are passed on whole because no member has to be picked
    // out.
    ASSERT_TRUE(client_.QueryPhoto("P1", reData));
    EXPECT_EQ(reData, R"([{"guid":"F9"}])");

    // The task id is the data text itself, not parsed.
    std::string taskId;
    platform_->queueReply("/v1/APP/person/P1/device/D1/registeration/state",
                          CannedReply::json(R"({"result":1,"data":"T1"})"));
    ASSERT_TRUE(client_.RegisterationState("P1", "D1", taskId));
    // "T1" is not valid JSON, so parsing it as the person and photo calls do would turn this
    // success into a failure.
    EXPECT_EQ(taskId, "T1");
}

// result is 1 in all three replies, yet the call fails because its data cannot be used. The
// outputs are written only after everything has been read, so a caller never sees a new guid
// beside old data.
TEST_F(CloudOperations, UnreadableSuccessDataIsAFailureThatChangesNothing) {
    authenticate();
    std::string guid = "g", reData = "r";
    platform_->queueReply("/v1/APP/person", CannedReply::json(R"({"result":1,"data":"G1"})"));
    EXPECT_FALSE(client_.CreatePerson("n", "", "", guid, reData));
    // The reply has no msg, so the text must come from the failed read itself.
    EXPECT_FALSE(client_.rltMsg.empty());
    EXPECT_EQ(guid, "g");
    EXPECT_EQ(reData, "r");

    platform_->queueReply("/v1/APP/person/P1/face",
                          CannedReply::json(R"({"result":1,"data":[1,2]})"));
    // This data is valid JSON but an array, which has no guid to take.
    EXPECT_FALSE(client_.CreatePhoto("P1", "x", 1, guid, reData));
    EXPECT_EQ(guid, "g");

    platform_->queueReply("/v1/APP/device/S1/setting",
                          CannedReply::json(R"({"result":1,"data":"{broken"})"));
    EXPECT_FALSE(client_.GetDevSetting("S1", reData));
    // Still the value from the start, so none of the three failed calls wrote to it.
    EXPECT_EQ(reData, "r");
}

// The connection survives a reply that could be read, even a refusal, and an empty body. It is
// dropped when the reply is an error page, is not JSON or is not an object. An empty body is the
// one failure without a text, so callers cannot rely on rltMsg to detect an error.
TEST_F(CloudOperations, ErrorsAreFalseWithTheirTextAndDropTheConnection) {
    struct Case {
        const char* label;
        CannedReply reply;
        bool textExpected;
        bool connectionKept;
    };
    const Case cases[] = {
        {"empty body", CannedReply::emptyBody(), false, true},
        {"platform failure", CannedReply::json(R"({"result":0,"msg":"no such device"})"), true,
         true},
        {"HTML error page", CannedReply::html500(), true, false},
        {"not JSON", CannedReply::json("<html>"), true, false},
        {"not an object", CannedReply::json("[1]"), true, false},
    };
    authenticate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform_->clearRequests();
        platform_->queueReply("/v1/APP/device/enabling", c.reply);
        // A leftover text must be gone after the call; otherwise the empty body case would still
        // show it.
        client_.rltMsg = "stale";
        EXPECT_FALSE(client_.EnableDevice("S1"));
        EXPECT_EQ(client_.rltMsg.empty(), !c.textExpected) << client_.rltMsg;
        // The queued reply is used up, so this call succeeds; its purpose is to show which
        // connection the client uses next.
        ASSERT_TRUE(client_.EnableDevice("S1"));
        const auto requests = platform_->requests();
        ASSERT_EQ(requests.size(), 2u);
        // Compares two booleans, so a connection kept when it should be dropped fails as well as
        // the reverse.
        EXPECT_EQ(requests[1].connection == requests[0].connection, c.connectionKept);
    }
}

// Unlike the failures above, this operation closes its connection after a good reply too.
// DevDelPersons runs before and after it to show the difference: the first two requests share a
// connection and the third uses a new one.
TEST_F(CloudOperations, DevRegPersonsEndsTheConnectionEvenOnSuccess) {
    authenticate();
    ASSERT_TRUE(client_.DevDelPersons("S1", "P1"));
    ASSERT_TRUE(client_.DevRegPersons("S1", "P1"));
    // The platform notices the close a little later than the client returns, so the test waits for
    // the count to reach 0 instead of reading it once.
    EXPECT_TRUE(platform_->waitForOpenConnections(0));
    ASSERT_TRUE(client_.DevDelPersons("S1", "P1"));
    const auto requests = platform_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_NE(requests[2].connection, requests[1].connection);
}

TEST_F(CloudOperations, ACallFromTheWaitHookIsRefusedAndLeavesTheRunningOneAlone) {
    // The authentication is still outstanding when the hook calls again; the
    // nested call must neither authenticate (message box, abort thrown through
    // the transfer) nor touch the running request's buffers.
    platform_->queueReply(kAuthPath, CannedReply::stall(600, R"({"result":1,"data":"TOK-1"})"));
    int calls = 0;
    bool nested = true;
    std::string nestedMsg;
    // Only the first run of the hook makes the nested call; later runs just let the transfer go
    // on. The nested message is copied at once because the outer call shares rltMsg and may
    // replace it.
    client_.setWaitHook([&] {
        if (calls++ == 0) {
            nested = client_.EnableDevice("S2");
            nestedMsg = client_.rltMsg;
        }
        return true;
    });
    // No token is cached yet, so reading it starts the authentication that the hook interrupts.
    // The right token at the end shows that the outer request finished undisturbed.
    EXPECT_EQ(client_.token(), kToken);
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(nested);
    // The refusal is reported like an ordinary failure, by false and a text, and not by an
    // exception.
    EXPECT_NE(nestedMsg.find("outstanding"), std::string::npos);
    EXPECT_TRUE(messages_.empty());
    // The single request is the outer authentication; nothing was sent for "S2".
    EXPECT_EQ(platform_->requestCount(), 1u);
}

// No token is prepared here, and still not even an authentication goes out: the operation fails
// before it needs one, with a text in rltMsg and no message to the user.
TEST_F(CloudOperations, DisBindingDeviceSendsNothingAndFails) {
    EXPECT_FALSE(client_.disBindingDevice("S1"));
    EXPECT_NE(client_.rltMsg.find("not available"), std::string::npos);
    EXPECT_EQ(platform_->requestCount(), 0u);
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace facedesk::test
