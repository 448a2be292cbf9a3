// The push link's lines in the exchange log, in and out, as they went on the wire.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pushlink/line_framing.h"
#include "pushlink/push_link.h"
#include "pushlink/push_messages.h"
#include "tests/pushlink/link_harness.h"
#include "tests/support/collecting_recorder.h"
#include "tests/support/fake_push_service.h"

namespace facedesk {
namespace {

using test::CollectingRecorder;
using test::FakePushService;
using test::FakeWindow;
using test::WindowLog;

class PushRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The service starts first, because its port is known only once it listens and the link's
        // settings need it.
        service = FakePushService::startOnFreePort("127.0.0.1");
        ASSERT_TRUE(service) << "the push service cannot listen";
        settings.pushHost = "127.0.0.1";
        settings.pushPort = service->port();
        settings.recorder = recorder;
        link = std::make_unique<PushLink>(settings, window.hooks());
        peer = "127.0.0.1:" + std::to_string(service->port());
    }

    // Members are destroyed in reverse order, so the link goes before the service it talks to and
    // the window whose hooks it was given.
    Settings settings;
    std::shared_ptr<CollectingRecorder> recorder = std::make_shared<CollectingRecorder>();
    FakeWindow window;
    std::unique_ptr<FakePushService> service;
    std::unique_ptr<PushLink> link;
    std::string peer;
};

TEST_F(PushRecordingTest, SubscriptionAndEveryLineReceived) {
    std::string error;
    ASSERT_TRUE(link->connect(error)) << error;
    // Once the subscription line has arrived the service has a connected client, so sendToAll
    // below has somewhere to send.
    ASSERT_TRUE(service->waitForLines(1));
    // Two of the three lines end in CRLF and the empty one in a bare LF; neither ending may show
    // up in the log.
    service->sendToAll(
        "not json\r\n"
        "\n"
        "{\"action\":201,\"deviceKey\":\"K\xC3\xA9\",\"personGuid\":\"P1\",\"showTime\":\"T1\"}"
        "\r\n");
    ASSERT_TRUE(window.waitForMemo(1));
    // One subscription out and three lines in make four entries.
    ASSERT_TRUE(recorder->waitForCount(4));

    const auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 4u);
    const ExchangeEntry& out = entries[0];
    EXPECT_EQ(out.kind, ExchangeKind::Push);
    EXPECT_EQ(out.direction, ExchangeDirection::Out);
    EXPECT_EQ(out.peer, peer);
    EXPECT_EQ(out.operation, "action 101");
    EXPECT_EQ(out.serial, settings.samples.device1);
    EXPECT_EQ(out.requestBody, subscriptionLine(settings.samples));
    EXPECT_EQ(out.outcome, "sent");
    EXPECT_FALSE(out.failed);

    // An empty line or one that is not JSON is still logged, as operation "line" with no serial;
    // otherwise action and deviceKey supply the two.
    const struct {
        const char* bytes;
        const char* operation;
        const char* serial;
    } in[] = {
        {"not json", "line", ""},
        {"", "line", ""},
        {"{\"action\":201,\"deviceKey\":\"K\xC3\xA9\",\"personGuid\":\"P1\",\"showTime\":\"T1\"}",
         "action 201", "K\xC3\xA9"},
    };
    for (std::size_t i = 0; i < std::size(in); ++i) {
        // Entry 0 is the subscription, so the first received line sits at index 1.
        const ExchangeEntry& e = entries[i + 1];
        EXPECT_EQ(e.direction, ExchangeDirection::In);
        EXPECT_EQ(e.requestBody, in[i].bytes) << "the bytes as received, not as shown";
        EXPECT_EQ(e.operation, in[i].operation);
        EXPECT_EQ(e.serial, in[i].serial);
        EXPECT_FALSE(e.failed);
    }

    // Extra clients subscribe too.
    ASSERT_TRUE(link->createClients(0, error)) << error;
    // Even with an argument of 0 the call adds one subscription, the fifth entry.
    ASSERT_TRUE(recorder->waitForCount(5));
    EXPECT_EQ(recorder->entries()[4].operation, "action 101");
}

TEST_F(PushRecordingTest, OverLongLineAndFailedConnect) {
    std::string error;
    ASSERT_TRUE(link->connect(error)) << error;
    ASSERT_TRUE(service->waitForLines(1));
    // No line end is sent, so the link has to give up on length alone instead of waiting for a
    // terminator.
    service->sendToAll(std::string(kMaxPushLineBytes + 100, 'x'));
    ASSERT_TRUE(window.waitFor([](const WindowLog& l) { return l.linkLost > 0; }));
    ASSERT_TRUE(recorder->waitForCount(2));
    const ExchangeEntry tooLong = recorder->entries()[1];
    EXPECT_TRUE(tooLong.failed);
    EXPECT_NE(tooLong.outcome.find("longer than"), std::string::npos);

    // With the link closed and the service stopped, the next connect finds no listener and has to
    // fail.
    link->disconnect();
    service->stop();
    EXPECT_FALSE(link->connect(error));
    ASSERT_TRUE(recorder->waitForCount(3));
    const ExchangeEntry refused = recorder->entries()[2];
    EXPECT_EQ(refused.direction, ExchangeDirection::Out);
    EXPECT_TRUE(refused.failed);
    // The log entry carries the same reason that connect handed its caller in error.
    EXPECT_EQ(refused.outcome, "not sent: " + error);
}

}  // namespace
}  // namespace facedesk
