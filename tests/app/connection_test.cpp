// The connection button, read serial against a simulated terminal, the missing
// connection, and the window's behaviour while a request waits.
#include <QStatusBar>
#include <QTimer>
#include <memory>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/app/window_fixture.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

using sim::CannedReply;

// This process's own address, so that nothing else answers there.
const char* terminalIp() {
    return terminalAddress().c_str();
}

// One simulated terminal serves the whole suite, while the window is set up for each test. The raw
// pointer only borrows from the unique_ptr, so both are cleared together.
class Connection : public WindowTest {
protected:
    static void SetUpTestSuite() {
        simulated = std::make_unique<sim::SimulatedTerminal>();
        ASSERT_TRUE(simulated->start(terminalIp(), "12345678"));
        terminal = &**simulated;
    }
    static void TearDownTestSuite() {
        simulated.reset();
        terminal = nullptr;
    }
    // The terminal outlives each test, so its request log and reply are put back here; otherwise
    // the failure reply set by one test would answer the next, and request counts would add up.
    void SetUp() override {
        WindowTest::SetUp();
        terminal->clearRequests();
        terminal->setReply("/getDeviceKey",
                           CannedReply::json(R"({"success":true,"data":"84E0F420576700B6"})"));
    }
    // The button is a toggle: call this only while no connection exists, or the click destroys the
    // one there is.
    void connectTo(const char* ip) {
        setText("edtIP", QString::fromLatin1(ip));
        click("BitBtn48");
    }

    static inline std::unique_ptr<sim::SimulatedTerminal> simulated;
    static inline sim::Terminal* terminal = nullptr;
};

TEST_F(Connection, TwoClicksCreateAndDestroyWithoutSending) {
    setText("edtIP", QString::fromLatin1(terminalIp()));
    setText("edtOldPass", QStringLiteral("11111111"));
    setText("edtNewPass", QStringLiteral("22222222"));
    click("BitBtn48");
    ASSERT_TRUE(window->Ovira);
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("销毁连接"));
    EXPECT_EQ(window->Ovira->OfflineDeviceIP, terminalIp());
    // The two fields hold different passwords to show that the connection takes the one from
    // edtNewPass.
    EXPECT_EQ(window->Ovira->OfflinePass, "22222222");

    click("BitBtn48");
    EXPECT_FALSE(window->Ovira);
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("创建连接"));
    // Neither creating nor destroying a connection contacts the terminal; the first request comes
    // with a command such as reading the serial.
    EXPECT_EQ(terminal->requestCount(), 0u);
    EXPECT_TRUE(panelLines().isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(Connection, ReadSerialShowsItTwice) {
    connectTo(terminalIp());
    // Editing the address afterwards does not move the connection.
    setText("edtIP", QString::fromStdString(terminalAddress(1)));
    click("BitBtn37");
    EXPECT_EQ(panelLines(), QStringList{QStringLiteral("84E0F420576700B6")});
    EXPECT_EQ(text("edtSN"), QStringLiteral("84E0F420576700B6"));
    // The request reached the simulated terminal although edtIP now names another address, so the
    // connection kept the one it was created with.
    ASSERT_EQ(terminal->requestCount(), 1u);
    EXPECT_EQ(terminal->lastRequest().path, "/getDeviceKey");
    EXPECT_EQ(terminal->lastRequest().queryValue("pass"), "12345678");
}

TEST_F(Connection, ReadSerialFailureWritesOnlyThePanel) {
    terminal->setReply("/getDeviceKey", CannedReply::json(R"({"success":false,"msg":"密码错误"})"));
    setText("edtSN", QStringLiteral("old"));
    connectTo(terminalIp());
    click("BitBtn37");
    const QStringList lines = panelLines();
    ASSERT_EQ(lines.size(), 1);
    // The panel shows the client's own message, which includes the terminal's msg text; edtSN
    // keeps its old value because only a successful read writes it.
    EXPECT_EQ(lines[0], QString::fromStdString(window->Ovira->rltMsg));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("密码错误")));
    EXPECT_EQ(text("edtSN"), QStringLiteral("old"));
}

TEST_F(Connection, ClickWithoutConnectionExplainsAndSendsNothing) {
    click("BitBtn37");
    click("BitBtn37");
    // Each refused click shows its own dialog, so two clicks give two errors and the refusal after
    // the connection is destroyed makes three.
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_TRUE(dialogs.errors[0].contains(QStringLiteral("尚未创建连接")));
    EXPECT_EQ(terminal->requestCount(), 0u);
    EXPECT_TRUE(panelLines().isEmpty());

    // The window carries on: the same button works once connected, and again
    // refuses after the connection is destroyed.
    connectTo(terminalIp());
    click("BitBtn37");
    EXPECT_EQ(text("edtSN"), QStringLiteral("84E0F420576700B6"));
    click("BitBtn48");
    click("BitBtn37");
    EXPECT_EQ(dialogs.errors.size(), 3);
    EXPECT_EQ(terminal->requestCount(), 1u);
}

// The timer can fire only if the window handles events while the first click waits for the stalled
// reply. Its clicks therefore land in the middle of a request.
TEST_F(Connection, WindowStaysResponsiveAndRefusesNestedClicksWhileWaiting) {
    terminal->queueReply("/getDeviceKey",
                         CannedReply::stall(800, R"({"success":true,"data":"SLOW"})"));
    connectTo(terminalIp());
    bool timerFired = false;
    bool stillConnected = false;
    QTimer::singleShot(100, window.get(), [&] {
        timerFired = true;
        // Both would re-enter or destroy the busy client.
        click("BitBtn37");
        click("BitBtn48");
        // This is recorded inside the callback, while the request still waits, to show that the
        // click on BitBtn48 did not destroy the client in use.
        stillConnected = window->Ovira && caption("BitBtn48") == QStringLiteral("销毁连接");
    });
    click("BitBtn37");
    EXPECT_TRUE(timerFired);
    EXPECT_TRUE(stillConnected);
    // A count of one proves that the nested read was refused rather than queued for later.
    EXPECT_EQ(terminal->requestCount(), 1u);
    EXPECT_EQ(text("edtSN"), QStringLiteral("SLOW"));
    // A click refused because the client is busy opens no dialog; the window has a status bar
    // message instead.
    EXPECT_FALSE(window->statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // Once the request is over the same buttons work again.
    click("BitBtn37");
    EXPECT_EQ(terminal->requestCount(), 2u);
    click("BitBtn48");
    EXPECT_FALSE(window->Ovira);
}

TEST_F(Connection, ClosingTheWindowAbortsTheWaitingRequest) {
    terminal->queueReply("/getDeviceKey",
                         CannedReply::stall(4000, R"({"success":true,"data":"LATE"})"));
    connectTo(terminalIp());
    // The window closes while the click below is still waiting. That click must then return with
    // the serial field empty, so the late reply is not shown.
    QTimer::singleShot(100, window.get(), [&] { window->close(); });
    click("BitBtn37");
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(text("edtSN"), QString());
    // The client object still exists after the close, so its state can be read; only the request
    // has ended.
    EXPECT_FALSE(window->Ovira->busy());
}

}  // namespace
}  // namespace facedesk::test
