// Status from callbacks, against a given clock: online within three heartbeat
// intervals of the last sign of life, offline after.
#include <gtest/gtest.h>

#include "site/terminal_status.h"

namespace facedesk {
namespace {

using std::chrono::seconds;
using enum CallbackRoute;

const SystemTime t0 = SystemTime{} + std::chrono::hours(24 * 365 * 50);

TEST(TerminalStatus, OfflineAfterThreeIntervals) {
    const struct {
        const char* name;
        std::vector<std::pair<CallbackRoute, int>> callbacks;  // route, seconds after t0
        int lastOnline;                                        // seconds after t0
    } cases[] = {
        {"default interval of 30 s", {{Heartbeat, 0}}, 90},
        {"interval learned from two heartbeats", {{Heartbeat, 0}, {Heartbeat, 10}}, 40},
        {"the latest gap counts", {{Heartbeat, 0}, {Heartbeat, 10}, {Heartbeat, 70}}, 250},
        {"a record keeps it online", {{Heartbeat, 0}, {Heartbeat, 10}, {Attendance, 25}}, 55},
        {"a record alone, default interval", {{ImgReg, 0}}, 90},
        {"out of order does not move back", {{Heartbeat, 20}, {Attendance, 5}}, 110},
        {"gaps below a second are noise", {{Heartbeat, 0}, {Heartbeat, 0}}, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusModel model;
        for (const auto& [route, at] : c.callbacks)
            model.observe("127.0.0.101", route, "SN1", t0 + seconds(at));
        const auto online = model.status("127.0.0.101", t0 + seconds(c.lastOnline));
        EXPECT_EQ(online.state, TerminalState::Online);
        const auto offline = model.status("127.0.0.101", t0 + seconds(c.lastOnline + 1));
        EXPECT_EQ(offline.state, TerminalState::Offline);
        EXPECT_EQ(offline.sinceSeen, seconds(c.lastOnline + 1) - (*offline.lastSeen - t0));
    }
    EXPECT_EQ(StatusModel().status("127.0.0.101", t0).state, TerminalState::Unseen);
}

TEST(TerminalStatus, HeartbeatsTellTheSerialOfEveryAddress) {
    StatusModel model;
    model.observe("::ffff:127.0.0.101", Heartbeat, "SN1", t0);
    model.observe("127.0.0.102:4711", Heartbeat, "SN2", t0 + seconds(5));
    model.observe("127.0.0.103", Attendance, "", t0 + seconds(6));  // no heartbeat yet
    model.observe("127.0.0.104", Unknown, "SN4", t0);
    model.observe("not an address", Heartbeat, "SN5", t0);

    EXPECT_EQ(model.status("127.0.0.101", t0).serial, "SN1");
    EXPECT_EQ(model.status("[::ffff:127.0.0.101]:80", t0).state, TerminalState::Online);
    const auto seen = model.heartbeating();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].ip, "127.0.0.102");
    EXPECT_EQ(seen[0].serial, "SN2");
    EXPECT_EQ(seen[1].ip, "127.0.0.101");
    EXPECT_EQ(model.status("127.0.0.104", t0).state, TerminalState::Unseen);
}

TEST(TerminalStatus, RemembersABoundedNumberOfAddresses) {
    StatusModel model;
    for (std::size_t i = 0; i <= StatusModel::kAddressLimit; ++i) {
        const std::string ip = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        model.observe(ip, Heartbeat, "", t0 + seconds(i));
    }
    EXPECT_EQ(model.heartbeating().size(), StatusModel::kAddressLimit);
    EXPECT_EQ(model.status("10.0.0.0", t0).state, TerminalState::Unseen);  // the longest silent
    EXPECT_EQ(model.status("10.0.0.1", t0 + seconds(1)).state, TerminalState::Online);
}

}  // namespace
}  // namespace facedesk
