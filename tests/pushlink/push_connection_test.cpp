/*
 * Opens a PushConnection to a fake service and reads the keep-alive options back from its socket,
 * then calls applyKeepAlive on a descriptor that cannot take them.
 */
#include "pushlink/push_connection.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fake_push_service.h"

namespace facedesk {
namespace {

// The start value of -1 matches none of the expected settings, so a failed call cannot look like a
// correct option.
int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0);
    return value;
}

TEST(KeepAlive, LinkSocketProbesAfterFiveSecondsThenEverySecond) {
    auto service = test::FakePushService::startOnFreePort("127.0.0.1");
    ASSERT_TRUE(service);
    std::vector<std::string> warnings;
    PushConnection conn;
    std::string error;
    ASSERT_TRUE(conn.open(
        "127.0.0.1", service->port(), "{}", [&](const std::string& w) { warnings.push_back(w); },
        error))
        << error;
    EXPECT_EQ(intOption(conn.fd(), SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(conn.fd(), IPPROTO_TCP, TCP_KEEPIDLE), 5);
    EXPECT_EQ(intOption(conn.fd(), IPPROTO_TCP, TCP_KEEPINTVL), 1);
    EXPECT_TRUE(warnings.empty());
    ASSERT_TRUE(service->waitForLines(1));
    EXPECT_EQ(service->lines()[0], "{}\r\n");
}

TEST(KeepAlive, EachFailingStepReportsItsOwnTextAndTheCallerGoesOn) {
    // A pipe end is a valid descriptor but not a socket, so setsockopt fails on it. Getting both
    // texts in this order shows that the second step is still tried after the first has failed.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    std::vector<std::string> warnings;
    EXPECT_FALSE(applyKeepAlive(pipeFds[0], [&](const std::string& w) { warnings.push_back(w); }));
    EXPECT_EQ(warnings, (std::vector<std::string>{"setsockopt KeepAlive Error!",
                                                  "WSAIoctl KeepAlive Error!"}));
    close(pipeFds[0]);
    close(pipeFds[1]);
}

}  // namespace
}  // namespace facedesk
