// The console started the way scripts/run starts it: a simulated terminal,
// and the window given its address and password on the command line.
#include <QDeadlineTimer>
#include <QPushButton>

#include "app/start_options.h"
#include "sim/simulator.h"
#include "tests/app/window_fixture.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

// An address and a port of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return terminalAddress(0).c_str();
}
int callbackPort() {
    return testPort();
}

// Each test begins with a running terminal and an open window. What really arrived is read from
// the terminal's own request count and state, not only from the window.
class StartWithSimulator : public WindowTest {
protected:
    void SetUp() override {
        sim::TerminalConfig t;
        t.address = terminalIp();
        // The terminal posts its callbacks to the port the window's settings get below. Both come
        // from callbackPort(); with two different ports no heartbeat or recognition would reach
        // the panel.
        t.callbackBase = "http://127.0.0.1:" + std::to_string(callbackPort());
        std::string error;
        ASSERT_TRUE(terminal.start(t, error)) << error;
        Settings settings;
        settings.callbackPort = callbackPort();
        open(settings);
    }

    StartOptions parsed(const QStringList& args) {
        StartOptions options;
        QString error;
        // EXPECT rather than ASSERT: a fatal assertion returns without a value and cannot stand in
        // a function that returns one.
        EXPECT_TRUE(parseStartOptions(args, options, error)) << error.toStdString();
        return options;
    }

    // Lets the window run until a panel line holds `part`.
    bool panelShows(const QString& part) {
        // The window handles arriving callbacks only while events are processed, so a plain sleep
        // would not do. After 5 seconds without a match the answer is false.
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            for (const QString& line : panelLines()) {
                if (line.contains(part)) return true;
            }
        }
        return false;
    }

    sim::SimulatedTerminal terminal;
};

TEST_F(StartWithSimulator, ConnectsReadsTheSerialAndHearsTheTerminal) {
    const QString password = QString::fromStdString(terminal->password());
    window->applyStartOptions(parsed({"facedesk", "--ip", terminalIp(), "--password", password}));
    EXPECT_EQ(text("edtIP"), terminalIp());
    EXPECT_EQ(text("edtNewPass"), password);
    EXPECT_EQ(text("edtOldPass"), password);
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("关闭监听服务"));
    EXPECT_TRUE(panelShows(QStringLiteral("http服务已开启，端口%1").arg(callbackPort())));
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("创建连接"));  // nothing sent yet
    EXPECT_EQ(terminal->requestCount(), 0u);

    // The count of zero just above shows that the options only fill in the fields and open the
    // listener; the first request comes from these clicks.
    click("BitBtn48");
    click("BitBtn37");
    const QString serial = QString::fromStdString(terminal->serial());
    EXPECT_EQ(text("edtSN"), serial);
    EXPECT_TRUE(panelLines().contains(serial));

    // From here the traffic runs the other way, terminal to window, so the lines are awaited with
    // panelShows instead of read at once.
    terminal->heartbeatNow();
    terminal->recognizeNow();
    EXPECT_TRUE(panelShows(QStringLiteral("心跳：")));
    EXPECT_TRUE(panelShows(QStringLiteral("识别记录：") + serial));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(StartWithSimulator, WithoutOptionsTheWindowStartsAsEver) {
    window->applyStartOptions(parsed({"facedesk"}));
    EXPECT_EQ(text("edtIP"), QStringLiteral("192.168.1.185"));
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("开启监听服务"));
    EXPECT_TRUE(panelLines().isEmpty());
}

TEST(StartOptionsParsing, RefusesWhatItDoesNotKnow) {
    // Three different mistakes: an option without its value, an unknown option, and an address
    // without --ip in front.
    for (const QStringList& bad : {QStringList{"facedesk", "--ip"},
                                   {"facedesk", "--bogus"},
                                   {"facedesk", "192.168.1.185"}}) {
        StartOptions options;
        QString error;
        EXPECT_FALSE(parseStartOptions(bad, options, error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    StartOptions options;
    QString error;
    // --lang is the language chooser's; here it must merely not be refused.
    ASSERT_TRUE(parseStartOptions({"facedesk", "--password=a b", "--lang", "en", "--ip=10.0.0.5"},
                                  options, error));
    // The form with an equals sign works like the spaced one, and the blank inside the password is
    // kept.
    EXPECT_EQ(options.password, "a b");
    EXPECT_EQ(options.ip, "10.0.0.5");
}

}  // namespace
}  // namespace facedesk::test
