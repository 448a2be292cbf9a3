// The push-link corner of the cloud page against a fake push service on
// loopback: the buttons, Memo1, the reconnect timer and the page's end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "cloudpage/cloud_page.h"
#include "common/settings.h"
#include "pushlink/push_messages.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/collecting_recorder.h"
#include "tests/support/fake_push_service.h"
#include "tests/support/loopback_allocator.h"
#include "tests/support/process_events_until.h"

namespace facedesk::test {
namespace {

const QString kReconnecting = QStringLiteral("准备重连...");

class RecordingDialogs : public Dialogs {
public:
    void message(QWidget*, const QString& text) override { messages.append(text); }
    void error(QWidget*, const QString& text) override { errors.append(text); }
    QString openFile(QWidget*, const QString&) override { return {}; }

    QStringList messages;
    QStringList errors;
};

// QString::split turns an empty text into a list with one empty string, so without this case an
// untouched memo would count as one line.
QStringList memoOf(const QWidget& root) {
    const QString text = root.findChild<QPlainTextEdit*>("Memo1")->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split('\n');
}

// Uses EXPECT because an ASSERT macro returns without a value and does not compile in a function
// that returns a pointer. A missing button is reported by its name, and the caller gets the null.
QPushButton* button(const QWidget& root, const char* name) {
    auto* b = root.findChild<QPushButton*>(name);
    EXPECT_NE(b, nullptr) << name;
    return b;
}

class PushCornerTest : public ::testing::Test {
protected:
    // The service starts first because its port is known only once it listens, and the page is
    // built last, when the settings hold that port. If the service fails to start, GoogleTest
    // skips the test body.
    void SetUp() override {
        service = FakePushService::startOnFreePort("127.0.0.1");
        ASSERT_TRUE(service) << "the push service cannot listen";
        settings.pushHost = "127.0.0.1";
        settings.pushPort = service->port();
        // The window's 2000 ms would only slow the tests; the window test
        // checks the real timer.
        timer.setInterval(200);
        makePage();
    }

    // The old page goes before the new one is built; assignment alone would construct the second
    // page while the first was still alive. Called again within a test, it therefore also ends the
    // connections of the old page.
    void makePage() {
        page.reset();
        page = std::make_unique<CloudPage>(nullptr, dialogs, settings, WaitHook{});
        page->useReconnectTimer(&timer);
    }

    void click(const char* name) { button(*page, name)->click(); }
    QStringList memo() const { return memoOf(*page); }
    bool linkedButtons() const {
        return !button(*page, "BitBtn22")->isEnabled() && button(*page, "BitBtn23")->isEnabled();
    }
    bool idleButtons() const {
        return button(*page, "BitBtn22")->isEnabled() && !button(*page, "BitBtn23")->isEnabled();
    }
    std::string subscription() const { return subscriptionLine(settings.samples) + "\r\n"; }

    // Counts lines from where the service stands now, so it can be used again after an earlier
    // link. The dialog errors are checked before the wait, so that a refused connection fails with
    // its own text and not as a timeout.
    void connectLinked() {
        const std::size_t before = service->lines().size();
        click("BitBtn22");
        ASSERT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
        ASSERT_TRUE(service->waitForLines(before + 1));
        ASSERT_TRUE(linkedButtons());
    }

    Settings settings;
    RecordingDialogs dialogs;
    QTimer timer;
    std::unique_ptr<FakePushService> service;
    std::unique_ptr<CloudPage> page;
};

TEST_F(PushCornerTest, ConnectSubscribesAndShowsRecordLines) {
    ASSERT_TRUE(idleButtons());
    connectLinked();
    EXPECT_EQ(service->lines(), std::vector<std::string>{subscription()});

    service->sendToAll(
        "{\"action\":201,\"deviceKey\":\"K1\",\"personGuid\":\"P1\",\"showTime\":\"T1\"}\r\n"
        "{\"action\":101,\"deviceKey\":\"K9\",\"personGuid\":\"P9\",\"showTime\":\"T9\"}\r\n"
        "not json\r\n"
        "{\"action\":201,\"deviceKey\":\"K2\",\"personGuid\":\"P2\"}\r\n");
    // Four lines go out and two may show: action 101 and the text that is not JSON are dropped,
    // and the missing showTime leaves "K2 P2 " with its trailing space. K2 is sent last, so once
    // it shows, the reader is past the dropped lines.
    ASSERT_TRUE(processEventsUntil([&] { return memo().size() >= 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(memo(), (QStringList{"K1 P1 T1", "K2 P2 "}));
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(PushCornerTest, DisconnectClosesWithoutReconnecting) {
    for (int round = 0; round < 2; ++round) {
        connectLinked();
        click("BitBtn23");
        EXPECT_TRUE(idleButtons());
        ASSERT_TRUE(service->waitForConnections(0));
        // Longer than a tick: no reconnect may follow.
        processEventsFor(std::chrono::milliseconds(500));
        EXPECT_FALSE(timer.isActive());
        EXPECT_FALSE(memo().contains(kReconnecting));
        // The total also counts connections that have closed since, so it is 1 after the first
        // round and 2 after the second. A reconnect that came and went would still show here.
        EXPECT_EQ(service->acceptedTotal(), static_cast<std::size_t>(round + 1));
    }
}

TEST_F(PushCornerTest, LostLinkReconnectsOnTheTimerAndRetriesWhileAway) {
    connectLinked();
    service->closeAll();
    ASSERT_TRUE(processEventsUntil([&] { return timer.isActive(); }));
    ASSERT_TRUE(processEventsUntil([&] { return service->acceptedTotal() == 2; }));
    ASSERT_TRUE(service->waitForLines(2));
    EXPECT_EQ(service->lines().back(), subscription());
    EXPECT_EQ(memo(), QStringList{kReconnecting});
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(linkedButtons());  // the tick leaves the buttons alone

    // The new reader reads the new link.
    service->sendToAll(
        "{\"action\":201,\"deviceKey\":\"K\",\"personGuid\":\"P\",\"showTime\":\"T\"}\n");
    ASSERT_TRUE(processEventsUntil([&] { return memo().size() == 2; }));
    EXPECT_EQ(memo().back(), "K P T");

    // The service goes away: each tick announces itself, fails with the
    // error text and switches the timer on again.
    service->stop();
    ASSERT_TRUE(processEventsUntil([&] { return memo().count(kReconnecting) == 3; }));
    ASSERT_TRUE(processEventsUntil([&] { return memo().size() >= 6; }));
    const QStringList lines = memo();
    EXPECT_EQ(lines[2], kReconnecting);
    EXPECT_FALSE(lines[3].isEmpty());
    EXPECT_NE(lines[3], kReconnecting);
    EXPECT_EQ(lines[4], kReconnecting);
    EXPECT_TRUE(timer.isActive());
    // A failed tick reports in the memo; the dialog is for a connect that was clicked.
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(PushCornerTest, LinkLostWhileAReconnectIsPendingKeepsItsSchedule) {
    // A reconnect is pending (the timer runs) when "connect" opens a link that
    // the service then drops: the tick must still come when it was due.
    timer.setTimerType(Qt::PreciseTimer);  // a coarse one may be set 5% late
    // A minute keeps the timer pending through the test, so remainingTime shows whether anything
    // restarted it.
    timer.setInterval(60000);
    timer.start();
    connectLinked();
    // Long enough that a restarted timer would show.
    ASSERT_TRUE(processEventsUntil([&] { return timer.remainingTime() < 59000; }));
    service->closeAll();
    ASSERT_TRUE(service->waitForConnections(0));
    processEventsFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(timer.isActive());
    // More than a second had passed before the loss. A restart at that point would put the
    // remaining time back to 60000, and 300 ms later it would be near 59700, above the limit.
    EXPECT_LT(timer.remainingTime(), 59000);
    click("BitBtn23");
}

TEST_F(PushCornerTest, ConnectWithoutServiceShowsTheErrorAndChangesNothing) {
    service->stop();
    click("BitBtn22");
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.errors[0].isEmpty());
    EXPECT_TRUE(idleButtons());
    EXPECT_FALSE(timer.isActive());
    EXPECT_TRUE(memo().isEmpty());
}

TEST_F(PushCornerTest, CreateClientsOpensCountPlusOneSubscribedClients) {
    struct Case {
        const char* text;
        std::size_t clients;
        bool conversionError;
    };
    // The text N opens N + 1 clients, so "0" gives 1, "3" gives 4 and "-1" none. "abc" is not a
    // number: it opens nothing and its error quotes the text.
    const Case cases[] = {{"0", 1, false}, {"-1", 0, false}, {"3", 4, false}, {"abc", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        makePage();
        // Clients of the previous case may still be closing, and waiting for zero keeps them out
        // of this one. The service's counts run on over the cases, so the checks below use
        // differences.
        ASSERT_TRUE(service->waitForConnections(0));
        const std::size_t linesBefore = service->lines().size();
        const std::size_t acceptedBefore = service->acceptedTotal();
        dialogs.errors.clear();

        page->findChild<QLineEdit*>("Edit6")->setText(c.text);
        click("BitBtn26");

        ASSERT_TRUE(service->waitForLines(linesBefore + c.clients));
        // Time for a surplus client to turn up. Where none is expected the wait above has nothing
        // to wait for, so this is what gives a wrong one the chance to show.
        processEventsFor(std::chrono::milliseconds(100));
        EXPECT_EQ(service->acceptedTotal() - acceptedBefore, c.clients);
        for (std::size_t i = linesBefore; i < service->lines().size(); ++i) {
            EXPECT_EQ(service->lines()[i], subscription());
        }
        EXPECT_EQ(dialogs.errors.size(), c.conversionError ? 1 : 0);
        if (c.conversionError) {
            EXPECT_TRUE(dialogs.errors[0].contains("abc"));
        }
        EXPECT_TRUE(idleButtons());
    }
}

TEST_F(PushCornerTest, SendTestRecordPostsTheSampleRecordAndShowsNothing) {
    CannedHttpPeer collector;
    ASSERT_TRUE(collector.start("127.0.0.1", testPort(), CannedReply::json(R"({"result":1})")));
    settings.recordCollectorHost = "127.0.0.1";
    settings.recordCollectorPort = testPort();
    makePage();

    click("BitBtn20");
    // Nothing is awaited here, so the click must have finished the request before it returns.
    ASSERT_EQ(collector->requestCount(), 1u);
    const RecordedRequest request = collector->lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/attendance");
    const NameValues& form = request.fields;
    ASSERT_EQ(form.size(), 3u);
    EXPECT_EQ(form[0].first, "deviceKey");
    EXPECT_EQ(form[1].first, "personGuid");
    EXPECT_EQ(form[2].first, "showTime");

    collector.stop();
    click("BitBtn20");  // nobody listening: still silent
    EXPECT_TRUE(memo().isEmpty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(PushCornerTest, WindowReconnectsOnItsTimerAndClosesPromptlyWhileLinked) {
    // The link's reader records each line it takes, just before it posts it.
    auto recorder = std::make_shared<CollectingRecorder>();
    settings.recorder = recorder;
    auto window = std::make_unique<TfrmFaceOpenDemo>(dialogs, settings);
    window->show();
    QCoreApplication::processEvents();
    window->finishStartup();
    auto* tmrTcpLink = window->findChild<QTimer*>("tmrTcpLink");
    ASSERT_NE(tmrTcpLink, nullptr);
    EXPECT_EQ(tmrTcpLink->interval(), 2000);
    EXPECT_FALSE(tmrTcpLink->isActive());

    button(*window, "BitBtn22")->click();
    ASSERT_TRUE(service->waitForLines(1));
    service->closeAll();
    ASSERT_TRUE(processEventsUntil([&] { return tmrTcpLink->isActive(); }));
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(processEventsUntil([&] { return service->acceptedTotal() == 2; }));
    // The clock starts a little after the timer did, and a coarse timer may fire somewhat early,
    // so the limit stays below 2000 ms. It is still far more than an immediate reconnect would
    // take.
    EXPECT_GE(waited.elapsed(), 1500);
    EXPECT_EQ(memoOf(*window), QStringList{kReconnecting});
    ASSERT_TRUE(service->waitForLines(2));

    // A record is in flight to the window (posted, not yet handled) while the
    // reader sits blocked in its next read.
    service->sendToAll(
        "{\"action\":201,\"deviceKey\":\"K\",\"personGuid\":\"P\",\"showTime\":\"T\"}\n");
    // Watches the recorder and not the memo, because handling events here would deliver the record
    // and leave nothing in flight at the close.
    ASSERT_TRUE(waitUntil([&] {
        for (const ExchangeEntry& e : recorder->entries()) {
            if (e.direction == ExchangeDirection::In && e.operation == "action 201") return true;
        }
        return false;
    }));

    QElapsedTimer closing;
    closing.start();
    window->close();
    window.reset();
    // The time covers both the close and the destructor. It stays short only if the blocked reader
    // is woken and not waited out.
    EXPECT_LT(closing.elapsed(), 1000);
    EXPECT_TRUE(service->waitForConnections(0));
    // Whatever was posted to the page is dropped with it.
    processEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(service->acceptedTotal(), 2u);
}

}  // namespace
}  // namespace facedesk::test
