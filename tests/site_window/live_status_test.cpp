// The site's live status from real callbacks: simulated terminals call the
// console's own callback server on loopback, each from its own address, and
// the dock follows them.
#include <QLabel>

#include "sim/simulator.h"
#include "tests/site_window/site_window_fixture.h"

namespace facedesk::test {
namespace {

using namespace std::chrono_literals;
enum { kName, kIp, kSerial, kLastSeen, kState, kLastResult };

constexpr int kCallbackPort = 19985;
constexpr const char* kListed = "127.0.0.203";
constexpr const char* kStranger = "127.0.0.204";

class LiveStatusTest : public SiteWindowTest {
protected:
    void SetUp() override {
        Settings settings;
        settings.callbackPort = kCallbackPort;
        open(settings);
        for (const char* ip : {kListed, kStranger}) {
            sim::TerminalConfig t;
            t.address = ip;
            t.callbackBase = "http://127.0.0.1:" + std::to_string(kCallbackPort);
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
    addTerminal("门口", kListed, QString::fromStdString(terminal(kListed).password()));
    EXPECT_EQ(cell(0, kState), "未收到回调");

    terminal(kListed).heartbeatNow();
    ASSERT_TRUE(rowShows(0, "在线"));
    const QString serial = QString::fromStdString(terminal(kListed).serial());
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
    terminal(kListed).recognizeNow();
    ASSERT_TRUE(rowShows(0, "在线"));
    EXPECT_FALSE(get<QLabel>("lblSiteNewcomer")->isVisible());
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(LiveStatusTest, HeartbeatOfAnUnlistedTerminalOffersItWithItsSerial) {
    terminal(kStranger).heartbeatNow();
    auto* newcomer = get<QLabel>("lblSiteNewcomer");
    ASSERT_TRUE(waitFor([&] { return newcomer->isVisible(); }, 5000));
    const std::string serial = terminal(kStranger).serial();
    EXPECT_TRUE(newcomer->text().contains(kStranger)) << newcomer->text().toStdString();
    EXPECT_TRUE(newcomer->text().contains(QString::fromStdString(serial)));

    // The window is connected to it: the site takes the window's password
    // for it, the terminal's own, without asking.
    const QString password = QString::fromStdString(terminal(kStranger).password());
    ASSERT_NE(password.toStdString(), Settings{}.factoryPassword);
    setText("edtIP", kStranger);
    setText("edtNewPass", password);
    click("BitBtn48");  // "创建连接"
    setText("edtIP", kListed);
    click("btnSiteAddNewcomer");
    EXPECT_TRUE(siteDialogs.passwordsAskedFor.isEmpty());
    ASSERT_EQ(table()->rowCount(), 1);
    EXPECT_EQ(dock->list().at(0),
              (SiteTerminal{serial, kStranger, password.toStdString(), serial}));
    EXPECT_EQ(cell(0, kState), "在线");
    EXPECT_FALSE(newcomer->isVisible());
}

TEST_F(LiveStatusTest, BurstOfCallbacksEndsWithEveryTerminalsLatest) {
    addTerminal("门口", kListed, QString::fromStdString(terminal(kListed).password()));
    // As many as a terminal keeps waiting to be sent.
    constexpr int kEach = 60;
    for (int i = 0; i < kEach; ++i) {
        terminal(kListed).heartbeatNow();
        terminal(kStranger).heartbeatNow();
    }
    // Every callback reaches the panel; the dock took them in batches.
    ASSERT_TRUE(waitFor(
        [&] { return panelLines().filter(QStringLiteral("心跳：")).size() == 2 * kEach; }, 10000));
    ASSERT_TRUE(rowShows(0, "在线"));
    EXPECT_TRUE(get<QLabel>("lblSiteNewcomer")->text().contains(kStranger));
    // The panel line is written before the reply reaches the terminal.
    EXPECT_TRUE(waitFor(
        [&] { return terminal(kListed).callbackCounts().answered == std::uint64_t(kEach); }, 5000))
        << terminal(kListed).callbackCounts().answered;
}

}  // namespace
}  // namespace facedesk::test
