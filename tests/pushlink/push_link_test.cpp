/*
 * Runs a PushLink against a fake push service on loopback and checks it from both ends: the lines
 * and connections the service sees, and the hook calls a FakeWindow logs. A connect sends the
 * subscription and starts a reader, which passes record lines to the window or reports a lost
 * link. No real timer runs, so the tests call reconnectTick themselves, as the window's timer
 * would. What the reader reports arrives from another thread, so the tests wait on the log before
 * they compare it.
 */
#include "pushlink/push_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "pushlink/push_messages.h"
#include "tests/pushlink/link_harness.h"
#include "tests/support/fake_push_service.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using test::FakePushService;
using test::FakeWindow;
using test::WindowLog;

constexpr const char* kReconnecting = "准备重连...";

// The link is declared last and so destroyed first: its hooks point into window, and a reader may
// still call them until the link has gone.
class PushLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        service = FakePushService::startOnFreePort("127.0.0.1");
        ASSERT_TRUE(service) << "the push service cannot listen";
        settings.pushHost = "127.0.0.1";
        settings.pushPort = service->port();
        link = std::make_unique<PushLink>(settings, window.hooks());
    }

    std::string subscription() const { return subscriptionLine(settings.samples) + "\r\n"; }

    // Waits for one line more than before, so it also serves a second connect in the same test.
    void connectLinked() {
        const std::size_t linesBefore = service->lines().size();
        std::string error;
        ASSERT_TRUE(link->connect(error)) << error;
        ASSERT_TRUE(service->waitForLines(linesBefore + 1));
    }

    // The service drops the link; waits until the window has heard of it.
    void loseLink() {
        const int lostBefore = window.log().linkLost;
        service->closeAll();
        ASSERT_TRUE(window.waitFor([&](const WindowLog& l) { return l.linkLost > lostBefore; }));
    }

    Settings settings;
    FakeWindow window;
    std::unique_ptr<FakePushService> service;
    std::unique_ptr<PushLink> link;
};

TEST_F(PushLinkTest, ConnectSubscribesAndShowsOnlyRecordLines) {
    connectLinked();
    EXPECT_EQ(service->lines(), std::vector<std::string>{subscription()});
    EXPECT_EQ(window.log().linkedButtons, true);
    EXPECT_TRUE(link->readerRunning());

    service->sendToAll(
        "{\"action\":201,\"deviceKey\":\"K1\",\"personGuid\":\"P1\",\"showTime\":\"T1\"}\r\n"
        "{\"action\":201,\"deviceKey\":\"K2\",\"personGuid\":\"P2\"}\n"
        "{\"action\":101,\"deviceKey\":\"K3\",\"personGuid\":\"P3\",\"showTime\":\"T3\"}\r\n"
        "\r\n"
        "this is not json\r\n"
        "{\"action\":201,\"deviceKey\":\"K\xC3\xA9\",");
    // Completes the record whose first half ended the previous send, so the reader has to keep an
    // unfinished line until the rest comes. The two bytes of the key's last character turn into
    // two replacement characters.
    service->sendToAll("\"personGuid\":\"P4\",\"showTime\":\"T4\"}\r\n");
    ASSERT_TRUE(window.waitForMemo(3));

    const WindowLog log = window.log();
    EXPECT_EQ(log.memo,
              (std::vector<std::string>{"K1 P1 T1", "K2 P2 ", "K\xEF\xBF\xBD\xEF\xBF\xBD P4 T4"}));
    EXPECT_EQ(log.linkLost, 0);
    EXPECT_FALSE(log.timerOn);
    EXPECT_TRUE(log.messages.empty());
}

TEST_F(PushLinkTest, ConnectWhileLinkedFailsAndChangesNothing) {
    connectLinked();
    std::string error;
    EXPECT_FALSE(link->connect(error));
    EXPECT_EQ(error, "Already connected.");
    EXPECT_EQ(service->acceptedTotal(), 1u);
    EXPECT_TRUE(link->readerRunning());
}

TEST_F(PushLinkTest, DisconnectStopsBlockedReaderPromptlyWithoutReconnect) {
    connectLinked();
    const auto start = std::chrono::steady_clock::now();
    link->disconnect();
    // A hang here would mean the blocked recv was never woken.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

    EXPECT_TRUE(service->waitForConnections(0));
    const WindowLog log = window.log();
    EXPECT_EQ(log.linkedButtons, false);
    EXPECT_EQ(log.linkLost, 0);
    EXPECT_FALSE(log.timerOn);
    EXPECT_TRUE(log.memo.empty());  // in particular no "准备重连..."
    // Read with no wait: disconnect must return only after its reader has ended.
    EXPECT_EQ(log.endedReaders.size(), 1u);
    EXPECT_FALSE(link->linkOpen());
}

TEST_F(PushLinkTest, LostLinkIsReopenedByTheTimerTickWithANewReader) {
    connectLinked();
    loseLink();
    ASSERT_TRUE(window.waitFor([](const WindowLog& l) { return l.endedReaders.size() == 1; }));
    // Plays the window's part: the ended reader gave its id through the hook, and the window hands
    // it back to the link. After that the link must no longer count as open.
    link->readerEnded(window.log().endedReaders[0]);
    EXPECT_FALSE(link->linkOpen());
    EXPECT_TRUE(window.log().timerOn);

    link->reconnectTick();
    EXPECT_FALSE(window.log().timerOn);
    EXPECT_EQ(window.log().memo, std::vector<std::string>{kReconnecting});
    EXPECT_TRUE(link->readerRunning());
    ASSERT_TRUE(service->waitForLines(2));
    EXPECT_EQ(service->lines(), (std::vector<std::string>{subscription(), subscription()}));

    service->sendToAll(R"({"action":201,"deviceKey":"K","personGuid":"P","showTime":"T"})"
                       "\n");
    ASSERT_TRUE(window.waitForMemo(2));
    EXPECT_EQ(window.log().memo[1], "K P T");
    EXPECT_EQ(window.log().linkedButtons, true);  // the tick leaves the buttons alone
}

TEST_F(PushLinkTest, OverLongLineCountsAsReadFailure) {
    connectLinked();
    service->sendToAll(std::string(16385, 'x') + "\n");
    // The connection itself is healthy, yet the reader reports the line as a lost link, arms the
    // timer and shows none of the text.
    ASSERT_TRUE(window.waitFor([](const WindowLog& l) { return l.linkLost == 1; }));
    EXPECT_TRUE(window.log().timerOn);
    EXPECT_TRUE(window.log().memo.empty());
}

TEST_F(PushLinkTest, DisconnectWhileReconnectPendingLeavesTheTimerOn) {
    connectLinked();
    loseLink();
    // The link is already lost, so this sets the buttons but does not call off the reconnect. The
    // tick below still opens a link and leaves the buttons as they were.
    link->disconnect();
    WindowLog log = window.log();
    EXPECT_TRUE(log.timerOn);
    EXPECT_EQ(log.linkedButtons, false);

    link->reconnectTick();
    ASSERT_TRUE(service->waitForLines(2));
    EXPECT_TRUE(link->readerRunning());
    log = window.log();
    EXPECT_EQ(log.memo, std::vector<std::string>{kReconnecting});
    EXPECT_EQ(log.linkedButtons, false);  // "connect" stays enabled...

    std::string error;
    EXPECT_FALSE(link->connect(error));  // ...but the link is already open
    EXPECT_EQ(error, "Already connected.");
}

TEST_F(PushLinkTest, ConnectWhileReconnectPendingMakesEveryTickReopenTheLink) {
    connectLinked();
    loseLink();
    link->disconnect();
    connectLinked();
    ASSERT_TRUE(window.log().timerOn);

    for (int tick = 1; tick <= 2; ++tick) {
        link->reconnectTick();
        // The tick closes the link under a reader not asked to stop, which
        // reports the loss and so arms the timer for the next round.
        ASSERT_TRUE(window.waitFor([&](const WindowLog& l) { return l.linkLost == 1 + tick; }));
        EXPECT_TRUE(window.log().timerOn);
        EXPECT_TRUE(link->readerRunning());
        // The service has two subscriptions from the two connects and one more per tick: 3, then
        // 4.
        ASSERT_TRUE(service->waitForLines(2u + tick));
    }
    EXPECT_EQ(window.log().memo, (std::vector<std::string>{kReconnecting, kReconnecting}));

    link->disconnect();
    // loseLink counted one loss and the two ticks one each; a disconnect that was asked for adds
    // none.
    EXPECT_EQ(window.log().linkLost, 3);
}

TEST_F(PushLinkTest, CreateClientsOpensNPlusOneSubscribedClients) {
    const struct {
        int n;
        std::size_t clients;
    } cases[] = {{-1, 0}, {0, 1}, {10, 11}};
    std::size_t total = 0;
    for (const auto& c : cases) {
        std::string error;
        EXPECT_TRUE(link->createClients(c.n, error)) << c.n << error;
        // Clients from earlier cases stay open, so the totals add up: 0, then 1, then 12.
        total += c.clients;
        ASSERT_TRUE(service->waitForLines(total)) << c.n;
        EXPECT_EQ(service->openConnections(), total) << c.n;
        EXPECT_EQ(link->extraClientCount(), total) << c.n;
    }
    for (const auto& line : service->lines()) EXPECT_EQ(line, subscription());
    EXPECT_FALSE(link->readerRunning());  // extra clients are never read
    EXPECT_TRUE(window.log().messages.empty());
}

TEST_F(PushLinkTest, DestroyingTheLinkUnderABlockedReaderEndsItQuietly) {
    connectLinked();
    std::string error;
    ASSERT_TRUE(link->createClients(1, error));
    link.reset();
    // Taken straight after the link has gone. The last check compares the ended readers with this
    // copy, so a reader that reported its end later would show.
    const WindowLog after = window.log();
    EXPECT_EQ(after.linkLost, 0);
    EXPECT_FALSE(after.timerOn);
    EXPECT_TRUE(service->waitForConnections(0));
    EXPECT_EQ(window.log().endedReaders, after.endedReaders);  // nothing fires afterwards
}

// A port of its own: nobody may listen there while the service is away.
TEST(PushLinkServiceAway, ConnectFailsAndTicksRetryUntilTheServiceReturns) {
    Settings settings;
    settings.pushPort = test::testPort();
    FakeWindow window;
    PushLink link(settings, window.hooks());

    std::string error;
    EXPECT_FALSE(link.connect(error));
    EXPECT_FALSE(error.empty());
    // Unset, not false: the failed connect never touched the buttons.
    EXPECT_FALSE(window.log().linkedButtons.has_value());
    EXPECT_FALSE(link.readerRunning());
    EXPECT_FALSE(link.createClients(0, error));
    EXPECT_EQ(link.extraClientCount(), 0u);

    FakePushService service("127.0.0.1", settings.pushPort);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(link.connect(error)) << error;
    ASSERT_TRUE(service.waitForLines(1));
    service.stop();
    ASSERT_TRUE(window.waitFor([](const WindowLog& l) { return l.linkLost == 1; }));

    for (int attempt = 1; attempt <= 2; ++attempt) {
        link.reconnectTick();
        const WindowLog log = window.log();
        // The tick tries and fails before it returns, so the log can be read at once. Two lines
        // per attempt put the first pair at 0 and 1 and the second at 2 and 3.
        ASSERT_EQ(log.memo.size(), 2u * attempt);
        EXPECT_EQ(log.memo[2 * attempt - 2], kReconnecting);
        EXPECT_NE(log.memo[2 * attempt - 1].find("Connection refused"), std::string::npos)
            << log.memo[2 * attempt - 1];
        // A failed tick must arm the timer again, or the retries would end after one.
        EXPECT_TRUE(log.timerOn);
    }

    ASSERT_TRUE(service.start());
    link.reconnectTick();
    EXPECT_FALSE(window.log().timerOn);
    EXPECT_TRUE(link.readerRunning());
    // The service's lines carry over its restart: one subscription from the first connect and one
    // from this tick.
    ASSERT_TRUE(service.waitForLines(2));
    EXPECT_EQ(window.log().memo.back(), kReconnecting);
}

}  // namespace
}  // namespace facedesk
