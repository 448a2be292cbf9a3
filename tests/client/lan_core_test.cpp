// On the wire: the request conventions, the HTTP client settings and
// the failure table, against a simulated terminal on loopback port 8090.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using sim::CannedReply;
using sim::SimulatedTerminal;
using Clock = std::chrono::steady_clock;

// Addresses of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}
const char* nobodyIp() {  // nothing listens there
    return test::terminalAddress(1).c_str();
}
// Written with spaces on purpose. The client reports the parsed reply printed again without them
// (kKeyCompact), so comparing rltMsg with the compact text shows that it is not a copy of the raw
// body.
constexpr const char* kKeyReply = R"({ "success" : true, "data" : "A1B2", "msg" : "ok" })";
constexpr const char* kKeyCompact = R"({"success":true,"data":"A1B2","msg":"ok"})";

// Keeps one terminal and one client per test. A reply set with setReply stands until it is
// replaced. One added with queueReply is used up first, so a test can queue one bad reply and
// still have the standing good one for probeConnection.
class LanCore : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here leaves SetUp early and gtest then skips the test body, so no test
        // runs against a terminal that did not start.
        ASSERT_TRUE(terminal.start(terminalIp()));
        terminal->setReply("/getDeviceKey", CannedReply::json(kKeyReply));
        terminal->setReply("/restartDevice", CannedReply::json(R"({"success":true})"));
        // Sends nothing, so the connection count is still zero when the test body starts and its
        // first request travels on connection 1.
        ovira.Offline_initialize(terminalIp(), "12345678");
    }
    // Every test of this fixture listens on the same address and port, so the terminal has to let
    // go of them before the next SetUp.
    void TearDown() override { terminal.stop(); }

    // One request that must succeed, to see which connection it uses.
    int probeConnection() {
        // The check below is an EXPECT because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns int.
        std::string key;
        EXPECT_TRUE(ovira.Offline_getDeviceKey(key)) << ovira.rltMsg;
        // Connections are numbered from 1 in the order they are accepted. After one earlier
        // request, 1 means its connection was kept and 2 means it was dropped and a new one
        // opened.
        return terminal->lastRequest().connection;
    }

    SimulatedTerminal terminal;
    TOvira ovira;
};

// Uses its own terminal instead of the fixture, whose SetUp would already have filled in the
// Offline fields that must be seen empty here.
TEST(LanCoreCreate, FieldsAndInitializeSendNothing) {
    SimulatedTerminal terminal;
    ASSERT_TRUE(terminal.start(terminalIp()));
    TOvira ovira;
    EXPECT_EQ(ovira.UrlRoot, Settings{}.cloudUrlRoot);
    EXPECT_EQ(ovira.versionNo, "v1");
    EXPECT_TRUE(ovira.appId.empty() && ovira.appKey.empty() && ovira.appSecret.empty());
    EXPECT_TRUE(ovira.rltMsg.empty() && ovira.OfflineDeviceIP.empty() && ovira.OfflineUrl.empty() &&
                ovira.OfflinePass.empty());
    EXPECT_FALSE(ovira.busy());

    ovira.Offline_initialize("192.168.1.185", "pw");
    EXPECT_EQ(ovira.OfflineDeviceIP, "192.168.1.185");
    EXPECT_EQ(ovira.OfflineUrl, "http://192.168.1.185:8090/");
    EXPECT_EQ(ovira.OfflinePass, "pw");
    // This time the address is one where a terminal does listen, so a connection made by
    // initialize would show up in the count below.
    ovira.Offline_initialize(terminalIp(), "");
    EXPECT_EQ(ovira.OfflineUrl, std::string("http://") + terminalIp() + ":8090/");
    EXPECT_EQ(terminal->acceptedConnections(), 0);
}

TEST_F(LanCore, GetDeviceKeySuccess) {
    std::string key = "old";
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(key, "A1B2");
    EXPECT_EQ(ovira.rltMsg, kKeyCompact);

    // The headers are part of the contract with the terminal. libcurl would add Expect to a large
    // post by itself, so its absence is checked here and again for the forms.
    const auto req = terminal->lastRequest();
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.version, "HTTP/1.1");
    EXPECT_EQ(req.target, "/getDeviceKey?pass=12345678");
    EXPECT_EQ(req.header("Host"), std::string(terminalIp()) + ":8090");
    EXPECT_EQ(req.header("Accept"),
              "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    EXPECT_EQ(req.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_FALSE(req.hasHeader("Expect"));
    EXPECT_FALSE(req.hasHeader("Range"));
    EXPECT_FALSE(req.hasHeader("Authorization"));
    EXPECT_TRUE(req.body.empty());
}

TEST_F(LanCore, GetDeviceKeyFailureLeavesTheOutParameter) {
    // Replaces the standing reply from SetUp. The key is written on success only, while rltMsg
    // gets the reply text in both cases.
    terminal->setReply("/getDeviceKey", CannedReply::json(R"({"success":false,"msg":"x"})"));
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(key, "old");
    EXPECT_EQ(ovira.rltMsg, R"({"success":false,"msg":"x"})");
}

// The two verbs treat an empty value differently: a query keeps the name with nothing after the
// equals sign, a form drops the field. With no other field the form body is then empty, yet
// Content-Length: 0 must still be sent.
TEST_F(LanCore, EmptyPasswordPostSendsNoPassGetSendsEmptyPass) {
    ovira.Offline_initialize(terminalIp(), "");
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(terminal->lastRequest().target, "/getDeviceKey?pass=");

    ASSERT_TRUE(ovira.Offline_restartDevice());
    const auto req = terminal->lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.version, "HTTP/1.1");
    EXPECT_EQ(req.body, "");
    EXPECT_EQ(req.header("Content-Length"), "0");
}

TEST_F(LanCore, PostFieldsInOrderFormEncoded) {
    terminal->setReply("/setPassWord", CannedReply::json(R"({"success":true,"data":"done"})"));
    std::string reData;
    // The values cover the form encoding rules. The space becomes +, the characters * - . _ stay,
    // ~ becomes %7E, and each Chinese character becomes its three UTF-8 bytes, so 张 is sent as
    // %E5%BC%A0.
    ASSERT_TRUE(ovira.Offline_setPassword("a b*~-._", "张三", reData));
    const auto req = terminal->lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/setPassWord");
    EXPECT_FALSE(req.hasQuery);
    EXPECT_EQ(req.body, "pass=12345678&oldPass=a+b*%7E-._&newPass=%E5%BC%A0%E4%B8%89");
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(req.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_FALSE(req.hasHeader("Expect"));
    EXPECT_EQ(reData, "done");
}

TEST_F(LanCore, LargeFormGoesWithoutExpectContinue) {
    // Q needs no escaping, so the body on the wire is as long as the image, large enough for the
    // Expect header to matter.
    const std::string image(300000, 'Q');
    terminal->setReply("/changeLogo", CannedReply::json(R"({"success":true})"));
    ASSERT_TRUE(ovira.Offline_changeLogo(image));
    const auto req = terminal->lastRequest();
    EXPECT_FALSE(req.hasHeader("Expect"));
    EXPECT_EQ(req.field("imgBase64"), image);
}

// GET, POST and GET again must share one connection, so switching the verb on the same client may
// not cost a reconnect.
TEST_F(LanCore, ConnectionIsReusedAcrossRequestsAndKinds) {
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    ASSERT_TRUE(ovira.Offline_restartDevice());
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(terminal->acceptedConnections(), 1);
    for (const auto& r : terminal->requests()) EXPECT_EQ(r.connection, 1);
}

TEST_F(LanCore, CookiesAreSentBackAndSurviveInitialize) {
    CannedReply withCookie = CannedReply::json(kKeyReply);
    withCookie.extraHeaders = {"Set-Cookie: JSESSIONID=abc123; Path=/"};
    // Queued once, so the cookie is handed out with the first reply only. Path=/ makes it valid
    // for the other requests, and only the name and value go back, without the attribute.
    terminal->queueReply("/getDeviceKey", withCookie);
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_FALSE(terminal->lastRequest().hasHeader("Cookie"));
    ASSERT_TRUE(ovira.Offline_restartDevice());
    EXPECT_EQ(terminal->lastRequest().header("Cookie"), "JSESSIONID=abc123");
    // A new password, or the same call with another address, does not empty the cookie store; the
    // session goes on.
    ovira.Offline_initialize(terminalIp(), "new");
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(terminal->lastRequest().header("Cookie"), "JSESSIONID=abc123");
}

TEST_F(LanCore, RltMsgIsEmptiedAtTheStartOfEveryExchange) {
    terminal->queueReply("/getDeviceKey", CannedReply::json(R"({"success":false})"));
    // An empty body leaves no text of its own, so if rltMsg were not cleared first, the text of
    // the failed exchange before it would still be there.
    terminal->queueReply("/getDeviceKey", CannedReply::emptyBody());
    std::string key;
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_FALSE(ovira.rltMsg.empty());
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(ovira.rltMsg, "");
}

// --- the failure table ------------------------------------------------------

TEST_F(LanCore, RefusedConnection) {
    ovira.Offline_initialize(nobodyIp(), "12345678");
    std::string key = "old";
    const auto start = Clock::now();
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    // Well under the five second time-out, which tells a refusal from a wait that ran out.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    EXPECT_NE(ovira.rltMsg.find("connect"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(key, "old");
    EXPECT_FALSE(ovira.busy());
}

TEST_F(LanCore, HttpErrorStatusNamesTheStatusAndClosesTheConnection) {
    terminal->queueReply("/getDeviceKey", CannedReply::html500());
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_NE(ovira.rltMsg.find("500"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(key, "old");
    // The terminal notices the close a little after the client call has returned, so this waits
    // for the count to drop instead of reading it once.
    EXPECT_TRUE(terminal->waitForOpenConnections(0));
    EXPECT_EQ(probeConnection(), 2);
}

TEST_F(LanCore, NotFoundStatusIsAnErrorToo) {
    terminal->queueReply("/device/openDoorControl", test::notFoundReply());
    EXPECT_FALSE(ovira.Offline_openDoor());
    EXPECT_NE(ovira.rltMsg.find("404"), std::string::npos) << ovira.rltMsg;
}

// An empty body counts as a failure but not as a broken exchange: there is no text to report and
// the connection stays usable, unlike after an error status or a reply that does not parse.
TEST_F(LanCore, EmptyBodyGivesFalseEmptyRltMsgAndKeepsTheConnection) {
    terminal->queueReply("/getDeviceKey", CannedReply::emptyBody());
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(ovira.rltMsg, "");
    EXPECT_EQ(key, "old");
    EXPECT_EQ(probeConnection(), 1);
}

TEST_F(LanCore, NonJsonReplyGivesTheParserTextAndClosesTheConnection) {
    terminal->queueReply("/getDeviceKey",
                         CannedReply::html(200, "<html><body>hello</body></html>"));
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_NE(ovira.rltMsg.find("parse error"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(key, "old");
    EXPECT_TRUE(terminal->waitForOpenConnections(0));
    EXPECT_EQ(probeConnection(), 2);
}

// A missing "success" member is read as failure, even with a usable "data" beside it. The reply
// itself parsed well, so the connection is kept.
TEST_F(LanCore, FailureMemberKeepsTheConnection) {
    terminal->queueReply("/getDeviceKey", CannedReply::json(R"({"data":"A1B2"})"));
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_EQ(ovira.rltMsg, R"({"data":"A1B2"})");
    EXPECT_EQ(key, "old");
    EXPECT_EQ(probeConnection(), 1);
}

TEST_F(LanCore, UnparsableDataGivesTheParserTextAndClosesTheConnection) {
    // The same "data" is a fine device key, because Offline_getDeviceKey takes it as plain text.
    // Offline_findPerson parses a text "data" as JSON once more, and A1B2 is not JSON.
    terminal->setReply("/person/find", CannedReply::json(R"({"success":true,"data":"A1B2"})"));
    std::string reData = "old";
    EXPECT_FALSE(ovira.Offline_findPerson("10001", reData));
    EXPECT_NE(ovira.rltMsg.find("parse error"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(reData, "old");
    EXPECT_TRUE(terminal->waitForOpenConnections(0));
    EXPECT_EQ(probeConnection(), 2);
}

TEST_F(LanCore, ConnectionResetGivesTheTransportTextAndAFreshConnection) {
    terminal->queueReply("/getDeviceKey", CannedReply::connectionReset());
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    // Checks just that there is some text, since the wording of a reset comes from the transport
    // layer.
    EXPECT_FALSE(ovira.rltMsg.empty());
    EXPECT_EQ(key, "old");
    EXPECT_EQ(probeConnection(), 2);
}

TEST_F(LanCore, TerminalClosingTheConnectionIsFollowedByANewOne) {
    CannedReply closing = CannedReply::json(kKeyReply);
    closing.closeAfter = true;
    terminal->queueReply("/getDeviceKey", closing);
    // The first probe gets the queued reply and the terminal hangs up after it. The second has to
    // open connection 2, and the third stays on it because the standing reply does not close.
    EXPECT_EQ(probeConnection(), 1);
    EXPECT_EQ(probeConnection(), 2);
    EXPECT_EQ(probeConnection(), 2);
}

// --- waiting: time-out, wait hook, abort --------------------------------------

TEST_F(LanCore, StallTimesOutAfterFiveSecondsWhileTheHookRunsEvery250ms) {
    // The reply would come after eight seconds, so the client's own limit of five has to end the
    // wait.
    terminal->queueReply("/getDeviceKey", CannedReply::stall(8000, kKeyReply));
    std::vector<Clock::time_point> calls;
    bool busyInHook = true;
    ovira.setWaitHook([&] {
        calls.push_back(Clock::now());
        // Stays true only if the client was busy at every call, so one idle moment inside the hook
        // is remembered.
        busyInHook = busyInHook && ovira.busy();
        return true;
    });
    std::string key = "old";
    const auto start = Clock::now();
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(4900));
    EXPECT_LT(elapsed, std::chrono::milliseconds(6000));
    EXPECT_NE(ovira.rltMsg.find("timed out"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(key, "old");
    EXPECT_FALSE(ovira.busy());
    EXPECT_TRUE(busyInHook);

    // Every 250 ms on the whole; a busy machine may hold one call back for a
    // while, a hook not called during the wait would leave a gap of seconds.
    ASSERT_GE(calls.size(), 20u);
    // Five seconds at 250 ms give the 20 calls asked for above. Starting from the request's start
    // also checks the gap before the first call; the check after the loop covers the one after the
    // last.
    auto previous = start;
    for (const auto& t : calls) {
        EXPECT_LE(t - previous, std::chrono::milliseconds(1000));
        previous = t;
    }
    EXPECT_LE(Clock::now() - previous, std::chrono::milliseconds(1000));

    // The stalled connection is dropped; the next request opens a new one.
    EXPECT_EQ(probeConnection(), 2);
}

// A terminal on a slow link takes the body of a large picture in for longer
// than the read time-out; only silence after the request is sent counts.
TEST(LanCoreUpload, SlowlyReadBodyIsNotAReadTimeOut) {
    // A plain socket instead of the simulator, because the test has to set how fast the request is
    // read.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int one = 1;
    // Kept small, and set before listen so that the accepted socket inherits it. With a large
    // buffer the kernel could swallow much of the body at once and the client would not notice the
    // slow reader.
    const int receiveBuffer = 64 * 1024;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(8090);
    ::inet_pton(AF_INET, test::terminalAddress(2).c_str(), &addr.sin_addr);
    // The ASSERTs all come before the thread starts. Leaving the test early with a running thread
    // would end the whole program.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);

    // About 1.6 MB/s: 64 KiB every 40 ms until the connection ends or the
    // whole request is in, then the reply.
    constexpr std::size_t kBody = 10 * 1024 * 1024;
    std::thread terminal([listener] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        std::vector<char> chunk(64 * 1024);
        for (;;) {
            const auto end = request.find("\r\n\r\n");
            if (end != std::string::npos && request.size() >= end + 4 + kBody) break;
            const ssize_t n = ::recv(c, chunk.data(), chunk.size(), 0);
            if (n <= 0) break;
            request.append(chunk.data(), static_cast<std::size_t>(n));
            // Sets the pace: 10 MiB in pieces of at most 64 KiB takes 160 reads or more, and 160
            // times 40 ms is 6.4 seconds, longer than the five second limit.
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            "16\r\n\r\n{\"success\":true}";
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    });

    TOvira ovira;
    ovira.Offline_initialize(test::terminalAddress(2), "");
    const auto start = Clock::now();
    const bool ok = ovira.Offline_changeLogo(std::string(kBody, 'Q'));
    // Taken before the join, so the time the thread needs to finish is not counted as part of the
    // request.
    const auto elapsed = Clock::now() - start;
    terminal.join();
    ::close(listener);
    EXPECT_TRUE(ok) << ovira.rltMsg;
    EXPECT_EQ(ovira.rltMsg, R"({"success":true})");
    // Guards the test itself: an upload done within five seconds would pass without showing
    // anything about the time-out.
    EXPECT_GT(elapsed, std::chrono::milliseconds(5500)) << "the upload was too quick to tell";
}

TEST_F(LanCore, HookReturningFalseAbortsTheRequest) {
    terminal->queueReply("/getDeviceKey", CannedReply::stall(8000, kKeyReply));
    const auto start = Clock::now();
    // The hook is called about every 250 ms, so the first call still returns true and the second,
    // near 500 ms, returns false and ends the request.
    ovira.setWaitHook([&] { return Clock::now() - start < std::chrono::milliseconds(300); });
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_NE(ovira.rltMsg.find("aborted"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(key, "old");
    EXPECT_FALSE(ovira.busy());
    // The old hook has to go first. Its 300 ms are long over, so it would abort the next request
    // at the first call.
    ovira.setWaitHook({});
    EXPECT_EQ(probeConnection(), 2);
}

TEST_F(LanCore, RequestFromInsideTheHookIsRefusedNotNested) {
    // Longer than the 250 ms between hook calls, so the hook runs at least once, and far below the
    // time-out, so the outer request still succeeds.
    terminal->queueReply("/getDeviceKey", CannedReply::stall(400, kKeyReply));
    bool nestedResult = true;
    std::string nestedMsg;
    bool tried = false;
    ovira.setWaitHook([&] {
        if (!tried) {
            tried = true;
            nestedResult = ovira.Offline_restartDevice();
            // Copied at once, because the outer request writes its own text to rltMsg when it
            // ends.
            nestedMsg = ovira.rltMsg;
        }
        return true;
    });
    std::string key;
    EXPECT_TRUE(ovira.Offline_getDeviceKey(key)) << ovira.rltMsg;
    EXPECT_TRUE(tried);
    EXPECT_FALSE(nestedResult);
    EXPECT_NE(nestedMsg.find("outstanding"), std::string::npos) << nestedMsg;
    // The count shows that the refused request did not reach the terminal, and the outer one was
    // not disturbed by it.
    EXPECT_EQ(terminal->requestCount(), 1u);
}

}  // namespace
}  // namespace facedesk
