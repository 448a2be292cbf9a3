// The listening switch against the real callback server on a test port.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QRegularExpression>

#include "tests/app/window_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

// The port goes into the settings before the window opens, so the switch starts the server on the
// test's port rather than the default one.
class ListeningSwitch : public WindowTest {
protected:
    const int kPort = testPort();

    void SetUp() override {
        Settings settings;
        settings.callbackPort = kPort;
        open(settings);
    }
};

TEST_F(ListeningSwitch, OnWritesOneLineOffWritesNothing) {
    click("BitBtn46");
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("关闭监听服务"));
    QStringList lines = panelLines();
    ASSERT_EQ(lines.size(), 1);
    // The pattern is anchored at the start only: the line must begin with a timestamp and name the
    // port in use.
    const QRegularExpression form(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d http服务已开启，端口%1$)").arg(kPort));
    EXPECT_TRUE(form.match(lines[0]).hasMatch()) << lines[0].toStdString();

    // Callbacks reach the panel through the window's sink, in arrival order.
    ASSERT_TRUE(sendRawGet(kPort, "/attendance?deviceKey=K1&personGuid=P1&time=0&type=face_0"));
    ASSERT_TRUE(sendRawGet(kPort, "/attendance?deviceKey=K2&personGuid=P2&time=0&type=face_0"));
    // Three lines are the start line and one for each of the two callbacks, which come from the
    // server and so have to be waited for.
    lines = waitForLines(3);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("识别记录：K1 "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("识别记录：K2 "))) << lines[2].toStdString();

    click("BitBtn46");
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("开启监听服务"));
    // With the server stopped the request itself fails, and K3 adds no line.
    EXPECT_FALSE(sendRawGet(kPort, "/attendance?deviceKey=K3&time=0"));
    EXPECT_EQ(panelLines().size(), 3);
    EXPECT_TRUE(dialogs.errors.isEmpty());

    // And on again.
    click("BitBtn46");
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("关闭监听服务"));
    // The panel keeps its lines across the switch: three from before and a new start line.
    EXPECT_EQ(panelLines().size(), 4);
}

TEST_F(ListeningSwitch, PortTakenShowsTheErrorAndTriesAgainNextTime) {
    const int blocker = ::socket(AF_INET6, SOCK_STREAM, 0);
    ASSERT_GE(blocker, 0);
    // Connections of the previous test may linger in TIME_WAIT on this port.
    const int on = 1;
    ::setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_port = htons(kPort);
    addr.sin6_addr = in6addr_any;
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Binding alone may not be enough: Linux lets sockets with SO_REUSEADDR share a port until one
    // of them listens.
    ASSERT_EQ(::listen(blocker, 1), 0);

    click("BitBtn46");
    // A failed start leaves the switch off, so the next click tries to start again instead of
    // stopping.
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("开启监听服务"));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialogs.errors[0].isEmpty());
    EXPECT_TRUE(panelLines().isEmpty());

    ::close(blocker);
    click("BitBtn46");
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("关闭监听服务"));
    EXPECT_EQ(panelLines().size(), 1);
    // Still the one error from the first attempt; the second start added none.
    EXPECT_EQ(dialogs.errors.size(), 1);
}

}  // namespace
}  // namespace facedesk::test
