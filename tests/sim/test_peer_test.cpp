// What the simulator offers tests in place of a hand-made fake: the request
// log, canned replies in front of the terminal's own answers, and connection
// counts that show keep-alive reuse.
#include <gtest/gtest.h>

#include <thread>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using sim::CannedReply;

// An address of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}

// Starts a simulated terminal and points the client at it with the same password. Its space makes
// the encoding visible in the logged requests.
class TestPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp(), "pw 1"));
        ovira.Offline_initialize(terminalIp(), "pw 1");
    }
    sim::SimulatedTerminal terminal;
    TOvira ovira;
};

TEST_F(TestPeer, TheLogHoldsEachRequestAsSent) {
    std::string data;
    ASSERT_TRUE(ovira.Offline_findRecords("10001", 20, 0, "2017-09-19 14:20:56", "0", data));
    ASSERT_TRUE(ovira.Offline_setPassword("pw 1", "n~*.-_", data)) << ovira.rltMsg;
    const auto requests = terminal->requests();
    // Exactly two: the client sends no extra request of its own and repeats none.
    ASSERT_EQ(requests.size(), 2u);

    const sim::RecordedRequest& get = requests[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.version, "HTTP/1.1");
    EXPECT_EQ(get.path, "/findRecords");
    // The target is logged still encoded: a space is %20 and a colon %3A, so 14:20:56 reads
    // 14%3A20%3A56. queryValue below gives the decoded text.
    EXPECT_EQ(
        get.target,
        "/findRecords?pass=pw%201&personId=10001&length=20&index=0&startTime=2017-09-19%2014%3A"
        "20%3A56&endTime=0");
    EXPECT_EQ(get.queryNames(), (std::vector<std::string>{"pass", "personId", "length", "index",
                                                          "startTime", "endTime"}));
    EXPECT_EQ(get.queryValue("startTime"), "2017-09-19 14:20:56");
    EXPECT_EQ(get.header("host"), std::string(terminalIp()) + ":8090");

    const sim::RecordedRequest& post = requests[1];
    // Form encoding differs from the query's: the space becomes + and the tilde %7E, while * . -
    // and _ stay as they are.
    EXPECT_EQ(post.body, "pass=pw+1&oldPass=pw+1&newPass=n%7E*.-_");
    EXPECT_EQ(post.fieldNames(), (std::vector<std::string>{"pass", "oldPass", "newPass"}));
    EXPECT_EQ(post.field("newPass"), "n~*.-_");
    EXPECT_EQ(post.header("Content-Type"), "application/x-www-form-urlencoded");
    // With that header the client would hold back the body until an interim reply.
    EXPECT_FALSE(post.hasHeader("Expect"));
    EXPECT_EQ(terminal->lastRequest().path, "/setPassWord");
}

TEST_F(TestPeer, CannedRepliesComeBeforeTheTerminalsOwn) {
    // A queued reply serves one request and wins over a set one, which then answers every later
    // request for the path.
    terminal->queueReply("/getDeviceKey", CannedReply::json(R"({"success":true,"data":"ONCE"})"));
    terminal->setReply("/getDeviceKey", CannedReply::json(R"({"success":true,"data":"ALWAYS"})"));
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(key, "ONCE");
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(key, "ALWAYS");

    // Applies to paths without a reply of their own, such as the door's; the client must report
    // the status in its message.
    terminal->setDefaultReply(CannedReply::html500());
    EXPECT_FALSE(ovira.Offline_openDoor());
    EXPECT_NE(ovira.rltMsg.find("500"), std::string::npos) << ovira.rltMsg;

    // Removes the set reply and the default alike: both calls below get the terminal's own answers
    // again.
    terminal->clearReplies();
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(key, terminal->serial());
    EXPECT_TRUE(ovira.Offline_openDoor());
}

TEST_F(TestPeer, OneKeptAliveConnectionUntilAnErrorOrAClose) {
    // A reset drops the first connection; the client's next request opens another.
    terminal->queueReply("/getDeviceKey", CannedReply::connectionReset());
    std::string key;
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    // Waits instead of reading the count at once, as the server may notice the end of a connection
    // slightly after the client returns.
    EXPECT_TRUE(terminal->waitForOpenConnections(0));

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ovira.Offline_getDeviceKey(key)) << ovira.rltMsg;
    // One connection lost to the reset plus one shared by the three calls. Connections are
    // numbered from 1, so the last request came on number 2.
    EXPECT_EQ(terminal->acceptedConnections(), 2);
    EXPECT_EQ(terminal->openConnections(), 1);
    EXPECT_EQ(terminal->lastRequest().connection, 2);

    CannedReply closing = CannedReply::json(R"({"success":true,"data":"x"})");
    // The reply is complete and the call succeeds; only the next request needs a new connection,
    // number 3.
    closing.closeAfter = true;
    terminal->queueReply("/getDeviceKey", closing);
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(terminal->lastRequest().connection, 2);
    EXPECT_TRUE(terminal->waitForOpenConnections(0));
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(terminal->lastRequest().connection, 3);
}

TEST_F(TestPeer, CookiesAndStallsAsCanned) {
    CannedReply withCookie = CannedReply::json(R"({"success":true,"data":"k"})");
    withCookie.extraHeaders = {"Set-Cookie: JSESSIONID=abc123; Path=/"};
    terminal->queueReply("/getDeviceKey", withCookie);
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    // The client sends back name and value only, without the Path attribute.
    EXPECT_EQ(terminal->lastRequest().header("Cookie"), "JSESSIONID=abc123");

    terminal->queueReply("/getDeviceKey", CannedReply::stall(300));
    const test::HttpResult stalled =
        test::httpExchange(std::string("http://") + terminalIp() + ":8090/getDeviceKey");
    // 300 ms of stall are 0.3 s. The request carries no password, yet gets the canned body.
    EXPECT_GE(stalled.seconds, 0.3);
    EXPECT_EQ(stalled.body, R"({"success":true})");
    // Stopping ends a stall at once.
    terminal->queueReply("/getDeviceKey", CannedReply::stall(60000));
    // The call blocks until the stall ends, so it needs a thread of its own while this one stops
    // the terminal.
    std::thread caller([&] {
        test::httpExchange(std::string("http://") + terminalIp() + ":8090/getDeviceKey", {}, false,
                           20000);
    });
    // Two client calls, the first stall and this one make four. Without the wait, the stop could
    // come before the request arrives and prove nothing.
    ASSERT_TRUE(terminal->waitForRequests(4));
    const auto stopAt = std::chrono::steady_clock::now();
    terminal.stop();
    // The stall lasts 60 s and the caller's timeout is 20 s, so an end within one second can only
    // come from the stop.
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, std::chrono::seconds(1));
    caller.join();
}

TEST_F(TestPeer, BodiesOverTheLimitAreRefusedUnread) {
    // The picture text alone is one byte over the limit, before the other fields are counted.
    const std::string big(sim::kRequestBodyLimit + 1, 'A');
    const test::HttpResult r =
        test::httpExchange(std::string("http://") + terminalIp() + ":8090/changeLogo",
                           "pass=pw+1&imgBase64=" + big, true);
    EXPECT_EQ(r.status, 413) << r.curlCode << " " << r.body;
    EXPECT_NE(r.body.find("请求过大"), std::string::npos);
    // A large picture within the limit goes through the client.
    const std::string logo = test::jpegBase64(1200, 900);
    EXPECT_TRUE(ovira.Offline_changeLogo(logo)) << ovira.rltMsg;
    // Base64 uses + and /, which a form must escape, so equality also shows that a long text
    // survives encoding and decoding.
    EXPECT_EQ(terminal->lastRequest().field("imgBase64"), logo);
}

}  // namespace
}  // namespace facedesk
