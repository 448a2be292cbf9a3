// The site's live status from real callbacks: simulated terminals call the
// console's own callback server on loopback, each from its own address, and
// the dock follows them.
#include <QLabel>

#include "sim/simulator.h"
#include "tests/site_window/site_window_fixture.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

using namespace std::chrono_literals;
enum { kName, kIp, kSerial, kLastSeen, kState, kLastResult };

// This process's own port and addresses, so that nothing else answers there.
int callbackPort() {
    return testPort();
}
const char* listedIp() {
    return terminalAddress(0).c_str();
}
const char* strangerIp() {
    return terminalAddress(1).c_str();
}

class LiveStatusTest : public SiteWindowTest {
protected:
    void SetUp() override {
        Settings settings;
        settings.callbackPort = callbackPort();
        open(settings);
        for (const char* ip : {listedIp(), strangerIp()}) {
            sim::TerminalConfig t;
            t.address = ip;
            t.callbackBase = "http://127.0.0.1:" + std::to_string(callbackPort());
            std::string error;
            ASSERT_TRUE(terminals.addTerminal(t, error)) << error;
        }
        std::string error;
        ASSERT_TRUE(terminals.start(error)) << error;
        // Status is read against the real clock moved on by `later`.
        dock->setClock([this] { return std::chrono::system_clock::now() + later; });
        click("BitBtn46");
        ASSERT_EQ(caption("BitBtn46"), "关闭监听服务");
    }

    sim::Terminal& terminal(const char* ip) { return *terminals.terminal(ip); }
    bool rowShows(int row, const QString& state) {
        return waitFor([&] { return cell(row, kState) == state; }, 5000);
    }

    sim::Simulator terminals{sim::SimulatedTerminal::quietConfig()};
    std::chrono::seconds later{0};
};

TEST_F(LiveStatusTest, CallbacksTurnTheRowOnlineAndSilenceTurnsItOffline) {
    addTerminal("门口", listedIp(), QString::fromStdString(terminal(listedIp()).password()));
    EXPECT_EQ(cell(0, kState), "未收到回调");

    terminal(listedIp()).heartbeatNow();
    ASSERT_TRUE(rowShows(0, "在线"));
    const QString serial = QString::fromStdString(terminal(listedIp()).serial());
    EXPECT_EQ(cell(0, kSerial), serial);
    EXPECT_EQ(dock->list().at(0).serial, serial.toStdString());
    EXPECT_FALSE(cell(0, kLastSeen).isEmpty());
    EXPECT_TRUE(panelLines().filter(QStringLiteral("心跳：")).size() == 1);

    // Three intervals of the default 30 s without a callback: offline, with
    // the time since it was last heard.
    later = 91s;
    dock->refreshStatus();
    EXPECT_EQ(cell(0, kState), "离线（1 分钟前）");

    // A recognition record is a sign of life too.
    later = 0s;
    terminal(listedIp()).recognizeNow();
    ASSERT_TRUE(rowShows(0, "在线"));
    EXPECT_FALSE(get<QLabel>("lblSiteNewcomer")->isVisible());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(LiveStatusTest, HeartbeatOfAnUnlistedTerminalOffersItWithItsSerial) {
    terminal(strangerIp()).heartbeatNow();
    auto* newcomer = get<QLabel>("lblSiteNewcomer");
    ASSERT_TRUE(waitFor([&] { return newcomer->isVisible(); }, 5000));
    const std::string serial = terminal(strangerIp()).serial();
    EXPECT_TRUE(newcomer->text().contains(strangerIp())) << newcomer->text().toStdString();
    EXPECT_TRUE(newcomer->text().contains(QString::fromStdString(serial)));

    // The window is connected to it: the site takes the window's password
    // for it, the terminal's own, without asking.
    const QString password = QString::fromStdString(terminal(strangerIp()).password());
    ASSERT_NE(password.toStdString(), Settings{}.factoryPassword);
    setText("edtIP", strangerIp());
    setText("edtNewPass", password);
    click("BitBtn48");  // "创建连接"
    setText("edtIP", listedIp());
    click("btnSiteAddNewcomer");
    EXPECT_TRUE(siteDialogs.passwordsAskedFor.isEmpty());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(dock->list().at(0),
              (SiteTerminal{serial, strangerIp(), password.toStdString(), serial}));
    EXPECT_EQ(cell(0, kState), "在线");
    EXPECT_FALSE(newcomer->isVisible());
}

TEST_F(LiveStatusTest, BurstOfCallbacksEndsWithEveryTerminalsLatest) {
    addTerminal("门口", listedIp(), QString::fromStdString(terminal(listedIp()).password()));
    // As many as a terminal keeps waiting to be sent.
    constexpr int kEach = 60;
    for (int i = 0; i < kEach; ++i) {
        terminal(listedIp()).heartbeatNow();
        terminal(strangerIp()).heartbeatNow();
    }
    // Every callback reaches the panel; the dock took them in batches.
    ASSERT_TRUE(waitFor(
        [&] { return panelLines().filter(QStringLiteral("心跳：")).size() == 2 * kEach; }, 10000));
    ASSERT_TRUE(rowShows(0, "在线"));
    // The stranger's may come in a later batch than the listed terminal's.
    auto* newcomer = get<QLabel>("lblSiteNewcomer");
    EXPECT_TRUE(waitFor([&] { return newcomer->text().contains(strangerIp()); }, 5000))
        << newcomer->text().toStdString();
    // The panel line is written before the reply reaches the terminal.
    EXPECT_TRUE(waitFor(
        [&] { return terminal(listedIp()).callbackCounts().answered == std::uint64_t(kEach); },
        5000))
        << terminal(listedIp()).callbackCounts().answered;
}

}  // namespace
}  // namespace facedesk::test
