// The recording point: what a LAN exchange and a photo download hand to the
// recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/collecting_recorder.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using sim::CannedReply;
using test::CollectingRecorder;

// Addresses of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}
// No simulator is started on this address here, so a connection to it fails.
const char* nobodyIp() {
    return test::terminalAddress(1).c_str();
}

std::string header(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (n == name) return v;
    }
    return "<none>";
}

class Recording : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test talks to a terminal that
    // did not start. Paths without a reply of their own get the 404 default, which some tests rely
    // on. The recorder goes into settings now because each test builds its client from them.
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp()));
        terminal->setReply("/getDeviceKey", CannedReply::json(R"({"success":true,"data":"SN-7"})"));
        terminal->setDefaultReply(test::notFoundReply());
        settings.recorder = recorder;
    }

    sim::SimulatedTerminal terminal;
    // Shared with the client through settings, so a test can read here what the client recorded.
    std::shared_ptr<CollectingRecorder> recorder = std::make_shared<CollectingRecorder>();
    Settings settings;
};

TEST_F(Recording, AnExchangeIsRecordedWholeWithTheSerialOnceKnown) {
    TOvira ovira(settings);
    ovira.Offline_initialize(terminalIp(), "12345678");
    // Taken before the call so that the entry's time can be checked from both sides.
    const auto before = std::chrono::system_clock::now();
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    EXPECT_FALSE(ovira.Offline_setBigScreenInfo("a b"));  // 404 here: the default reply
    auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 2u);

    const ExchangeEntry& get = entries[0];
    EXPECT_GE(get.time, before);
    EXPECT_LE(get.time, std::chrono::system_clock::now());
    EXPECT_EQ(get.kind, ExchangeKind::Lan);
    EXPECT_EQ(get.direction, ExchangeDirection::Out);
    EXPECT_EQ(get.peer, std::string(terminalIp()) + ":8090");
    EXPECT_EQ(get.serial, "SN-7");  // learned by this very exchange
    EXPECT_EQ(get.operation, "getDeviceKey");
    EXPECT_EQ(get.method, "GET");
    // A GET carries the password in the query, while the POST below carries it in the form body.
    EXPECT_EQ(get.url, std::string("http://") + terminalIp() + ":8090/getDeviceKey?pass=12345678");
    EXPECT_EQ(header(get.requestHeaders, "User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(header(get.requestHeaders, "Host"), std::string(terminalIp()) + ":8090");
    EXPECT_EQ(get.requestBody, "");
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(header(get.responseHeaders, "Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(get.responseBody, R"({"success":true,"data":"SN-7"})");
    EXPECT_EQ(get.responseBodySize, get.responseBody.size());
    // A loopback exchange can take well under a millisecond, so a duration cut to whole
    // milliseconds could be 0 and fail here.
    EXPECT_GT(get.durationMs, 0);
    EXPECT_EQ(get.outcome, "success");
    EXPECT_FALSE(get.failed);

    const ExchangeEntry& post = entries[1];
    EXPECT_EQ(post.serial, "SN-7");
    EXPECT_EQ(post.operation, "setBigScreenInfo");
    EXPECT_EQ(post.method, "POST");
    // Form encoding turns the space of "a b" into a plus sign.
    EXPECT_EQ(post.requestBody, "pass=12345678&info=a+b");
    EXPECT_EQ(post.requestBodySize, post.requestBody.size());
    EXPECT_EQ(header(post.requestHeaders, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.status, 404);
    EXPECT_NE(post.responseBody.find("404 Not Found"), std::string::npos);
    // The HTTP exchange itself completed, yet a 404 counts as failed and its body is still
    // recorded.
    EXPECT_EQ(post.outcome, "error-status");
    EXPECT_TRUE(post.failed);

    // Another address may be another terminal: its serial is not known yet.
    recorder->clear();
    // Initializing the same client with a different address must drop the learned serial, or SN-7
    // would be attached to a terminal that never reported it.
    ovira.Offline_initialize(nobodyIp(), "12345678");
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    entries = recorder->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].serial, "");
    EXPECT_EQ(entries[0].peer, std::string(nobodyIp()) + ":8090");
    // No response arrived, so there is no HTTP status and the entry keeps 0.
    EXPECT_EQ(entries[0].status, 0);
    EXPECT_EQ(entries[0].outcome, "connect-failed");
    EXPECT_TRUE(entries[0].failed);
}

TEST_F(Recording, OutcomeIsTheSuccessDecisionWhenTheTransportCompleted) {
    // The HTML case has status 200 and still fails, since its body is not JSON. In the reset case
    // no reply is completed, and the outcome names the broken connection instead.
    const struct {
        CannedReply reply;
        const char* outcome;
    } cases[] = {
        {CannedReply::json(R"({"success":true})"), "success"},
        {CannedReply::json(R"({"success":false,"msg":"no"})"), "refused"},
        {CannedReply::emptyBody(), "empty-reply"},
        {CannedReply::html(200, "<html></html>"), "unreadable-reply"},
        {CannedReply::connectionReset(), "aborted-by-peer"},
    };
    TOvira ovira(settings);
    ovira.Offline_initialize(terminalIp(), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome);
        // Drops the previous case's entry, so the single entry expected below belongs to this
        // call.
        recorder->clear();
        terminal->queueReply("/restartDevice", c.reply);
        ovira.Offline_restartDevice();
        const auto entries = recorder->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].outcome, c.outcome);
        EXPECT_EQ(entries[0].failed, std::string(c.outcome) != "success");
    }
}

// A log that fails must not turn a terminal's success into a failure.
TEST_F(Recording, ARecorderThatThrowsChangesNothing) {
    struct Throwing : ExchangeRecorder {
        void record(ExchangeEntry) override { throw std::runtime_error("log full"); }
    };
    // Replaces the collecting recorder from SetUp, and has to happen before the client is built
    // from these settings.
    settings.recorder = std::make_shared<Throwing>();
    TOvira ovira(settings);
    ovira.Offline_initialize(terminalIp(), "");
    std::string key;
    // The reply is parsed and the key delivered although record() throws, so the exception must
    // not leave the client call.
    EXPECT_TRUE(ovira.Offline_getDeviceKey(key)) << ovira.rltMsg;
    EXPECT_EQ(key, "SN-7");
}

TEST_F(Recording, BodiesAreKeptUpToTheLimitWithTheirFullSize) {
    // Ten bytes over the limit, made of a letter that form encoding leaves as one byte, so the
    // sizes below can be computed exactly.
    const std::string big(kRecordedBodyLimit + 10, 'Q');
    terminal->setReply("/changeLogo", CannedReply::json(R"({"success":true})"));
    TOvira ovira(settings);
    ovira.Offline_initialize(terminalIp(), "");
    ASSERT_TRUE(ovira.Offline_changeLogo(big));
    const auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].requestBody.size(), kRecordedBodyLimit);
    // The prefix is 10 bytes and the image is the limit plus 10, so the full size is the limit
    // plus 20 while the kept text stops at the limit.
    EXPECT_EQ(entries[0].requestBodySize, std::string("imgBase64=").size() + big.size());
}

TEST_F(Recording, APhotoDownloadIsRecordedByItsRemotePath) {
    terminal->setPhoto("/a/b/f.jpg", std::string(100, 'p'));
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the name of the new directory.
    std::string pattern = (fs::temp_directory_path() / "facedesk-recording-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;

    TOvira ovira(settings);
    ovira.Offline_initialize(terminalIp(), "");
    std::string key;
    // The download does not report a serial itself, so this call teaches it to the client first.
    // Its own entry is then cleared to leave just the download.
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    recorder->clear();
    const bool ok = ovira.Offline_DownloadImg("ftp://192.168.1.185:8010/a/b/f.jpg", "f.jpg",
                                              (dir / "f.jpg").string());
    // Removed before the assertion, because a failing ASSERT returns at once and would leave the
    // directory behind.
    fs::remove_all(dir);
    ASSERT_TRUE(ok) << ovira.rltMsg;
    const auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 1u);
    const ExchangeEntry& e = entries[0];
    EXPECT_EQ(e.kind, ExchangeKind::Ftp);
    // The port comes from the photo's link, but the host is the address given to
    // Offline_initialize, not the one in the link.
    EXPECT_EQ(e.peer, std::string(terminalIp()) + ":8010");
    EXPECT_EQ(e.serial, "SN-7");
    EXPECT_EQ(e.operation, "/a/b/f.jpg");
    EXPECT_EQ(e.method, "RETR");
    // The slashes of the directory are written as %2F, which makes /a/b a single absolute path
    // segment. With plain slashes, an FTP URL would name directories relative to the login
    // directory.
    EXPECT_EQ(e.url, std::string("ftp://") + terminalIp() + ":8010/%2Fa%2Fb/f.jpg");
    // 226 is the FTP reply that closes a completed transfer; the status field holds FTP codes for
    // downloads and HTTP codes for LAN calls.
    EXPECT_EQ(e.status, 226);
    EXPECT_EQ(e.responseBodySize, 100u);
    EXPECT_EQ(e.responseBody.size(), 100u);
    EXPECT_EQ(e.outcome, "success");
    EXPECT_FALSE(e.failed);
}

}  // namespace
}  // namespace facedesk
