// Callbacks out of the simulator: on schedule, every one accounted for, and a
// receiver that never answers holds up nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/loopback_allocator.h"
#include "tests/support/wait_until.h"

namespace facedesk {
namespace {

// Ports of this process's own.
int receiverPort() {
    return test::testPort(0);
}
int silentPort() {
    return test::testPort(1);
}

// Accepts connections (the kernel does) but never reads or answers.
class SilentReceiver {
public:
    SilentReceiver() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(silentPort()));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ok_ =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 512) == 0;
    }
    ~SilentReceiver() { ::close(fd_); }
    bool ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(CallbackDelivery, ScheduledHeartbeatsAndRecordsAreAllAccountedFor) {
    test::CallbackReceiver receiver(receiverPort());
    ASSERT_TRUE(receiver.listening());
    sim::SimulatorConfig config;
    config.recordEverySeconds = 1;
    config.heartbeatEverySeconds = 1;
    sim::Simulator simulator(config);
    std::string error;
    for (const std::string& address : test::terminalAddresses(3)) {
        sim::TerminalConfig t;
        t.address = address;
        t.callbackBase = "http://127.0.0.1:" + std::to_string(receiverPort());
        ASSERT_TRUE(simulator.addTerminal(t, error)) << error;
    }
    ASSERT_TRUE(simulator.start(error)) << error;
    // Two heartbeats and two records of each terminal, on their one-second
    // schedules, answered.
    const auto twoOfEach = [](const sim::Terminal* t) {
        return t->state()["records"].size() >= 2 && t->callbackCounts().answered >= 4;
    };
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return std::ranges::all_of(simulator.terminals(), twoOfEach) &&
                   receiver.lines().size() >= 12;
        },
        std::chrono::seconds(30)));
    simulator.stop();

    const sim::CallbackCounts c = simulator.callbackCounts();
    EXPECT_GE(c.queued, 12u);  // two of each per terminal at least
    EXPECT_EQ(c.sent, c.queued);
    EXPECT_EQ(c.answered, c.sent);
    EXPECT_EQ(c.failed + c.dropped, 0u);
    EXPECT_EQ(receiver.lines().size(), c.answered);
    for (const sim::Terminal* t : simulator.terminals()) {
        EXPECT_FALSE(receiver.waitForLine("识别记录：" + t->serial(), 0).empty());
        EXPECT_FALSE(receiver.waitForLine(t->address() + " " + t->serial(), 0).empty());
        EXPECT_GE(t->state()["records"].size(), 2u);
    }
}

TEST(CallbackDelivery, AReceiverThatNeverAnswersHoldsUpNothing) {
    SilentReceiver silent;
    ASSERT_TRUE(silent.ok());
    sim::SimulatorConfig config = sim::SimulatedTerminal::quietConfig();
    config.callbackDeadlineMs = 500;
    sim::SimulatedTerminal terminal(config);
    ASSERT_TRUE(terminal.start(test::terminalAddress(3), "pw"));
    TOvira ovira;
    ovira.Offline_initialize(test::terminalAddress(3), "pw");
    std::string data;
    ASSERT_TRUE(ovira.Offline_setDeviceHeartBeat(
        "http://127.0.0.1:" + std::to_string(silentPort()) + "/heartbeat", data));

    for (int i = 0; i < 200; ++i) terminal->heartbeatNow();
    // The terminal answers at once meanwhile.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ovira.Offline_getDeviceKey(data)) << ovira.rltMsg;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));

    // A bounded queue: what does not fit is dropped, the rest fails at its deadline.
    sim::CallbackCounts c = terminal->callbackCounts();
    EXPECT_EQ(c.queued, 200u);
    EXPECT_EQ(c.dropped, 200u - 64u);
    test::waitUntil([&] { return terminal->callbackCounts().failed >= 64; },
                    std::chrono::seconds(60));
    c = terminal->callbackCounts();
    EXPECT_EQ(c.failed, 64u);
    EXPECT_EQ(c.sent, 0u);
}

}  // namespace
}  // namespace facedesk
