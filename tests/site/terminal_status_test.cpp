// Status from callbacks, against a given clock: online within three heartbeat
// intervals of the last sign of life, offline after. Callbacks wait for the
// model in a feed that keeps only the latest of each address and route.
#include <gtest/gtest.h>

#include "site/status_feed.h"
#include "site/terminal_status.h"

namespace facedesk {
namespace {

using std::chrono::seconds;
using enum CallbackRoute;

// A fixed moment 50 years of 365 days after the clock's epoch. The tests pass times in, so none of
// them waits or depends on the real clock.
const SystemTime t0 = SystemTime{} + std::chrono::hours(24 * 365 * 50);

TEST(TerminalStatus, OfflineAfterThreeIntervals) {
    // lastOnline is the last sign of life plus three intervals. In "the latest gap counts" the
    // last gap is 70 - 10 = 60 s, so the limit is 70 + 3 * 60 = 250. In "a record keeps it online"
    // the interval stays 10 s and the record at 25 moves the limit to 25 + 30 = 55.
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
        // The limit itself still counts as online; one second later is offline. Checking both
        // sides pins the exact boundary.
        const auto online = model.status("127.0.0.101", t0 + seconds(c.lastOnline));
        EXPECT_EQ(online.state, TerminalState::Online);
        const auto offline = model.status("127.0.0.101", t0 + seconds(c.lastOnline + 1));
        EXPECT_EQ(offline.state, TerminalState::Offline);
        // sinceSeen runs from the latest sign of life, not from the moment the terminal went
        // offline. In the first case that is 91 s, not 1 s.
        EXPECT_EQ(offline.sinceSeen, seconds(c.lastOnline + 1) - (*offline.lastSeen - t0));
    }
    // An address that was never heard is Unseen, which is kept apart from Offline.
    EXPECT_EQ(StatusModel().status("127.0.0.101", t0).state, TerminalState::Unseen);
}

TEST(TerminalStatus, HeartbeatsTellTheSerialOfEveryAddress) {
    StatusModel model;
    // Addresses are reduced to plain IPv4 before they are stored: the IPv6-mapped form and a port
    // lead to the same entry as the bare address. Lookups are reduced the same way, as the
    // bracketed form below shows.
    model.observe("::ffff:127.0.0.101", Heartbeat, "SN1", t0);
    model.observe("127.0.0.102:4711", Heartbeat, "SN2", t0 + seconds(5));
    model.observe("127.0.0.103", Attendance, "", t0 + seconds(6));  // no heartbeat yet
    // A callback of an unknown route leaves no trace, even with a valid address and a serial.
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
    // One address more than the limit, each heard a second after the one before. The last one
    // pushes out the address with the oldest sign of life, 10.0.0.0.
    for (std::size_t i = 0; i <= StatusModel::kAddressLimit; ++i) {
        const std::string ip = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        model.observe(ip, Heartbeat, "", t0 + seconds(i));
    }
    EXPECT_EQ(model.heartbeating().size(), StatusModel::kAddressLimit);
    EXPECT_EQ(model.status("10.0.0.0", t0).state, TerminalState::Unseen);  // the longest silent
    // Asked at this address's own time; at the end of the loop it could already count as offline.
    EXPECT_EQ(model.status("10.0.0.1", t0 + seconds(1)).state, TerminalState::Online);
}

TEST(StatusFeed, KeepsTheLatestCallbackOfEachAddressAndRoute) {
    StatusFeed feed;
    // push() returns true when the feed was empty before, which tells the caller to arrange one
    // take(). While something waits it returns false, so a burst leads to one wake-up and not to
    // many.
    EXPECT_TRUE(feed.push("::ffff:127.0.0.101", Heartbeat, "SN1", t0));  // the owner must come
    EXPECT_FALSE(feed.push("127.0.0.101", Heartbeat, "SN1b", t0 + seconds(5)));
    EXPECT_FALSE(feed.push("127.0.0.101:4711", Heartbeat, "old", t0 + seconds(3)));  // overtaken
    EXPECT_FALSE(feed.push("127.0.0.101", Attendance, "SN1", t0 + seconds(4)));
    // An overlong serial is dropped, but the callback still counts as a sign of life.
    EXPECT_FALSE(feed.push("127.0.0.102", Heartbeat, std::string(300, 'x'), t0));
    // What the model ignores does not wait.
    EXPECT_FALSE(feed.push("127.0.0.103", Unknown, "SN3", t0));
    EXPECT_FALSE(feed.push("::1", Heartbeat, "SN4", t0));

    const auto batch = feed.take();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].ip, "127.0.0.101");
    EXPECT_EQ(batch[0].route, Heartbeat);
    EXPECT_EQ(batch[0].serial, "SN1b");
    EXPECT_EQ(batch[0].time, t0 + seconds(5));
    EXPECT_EQ(batch[1].route, Attendance);
    EXPECT_EQ(batch[2].ip, "127.0.0.102");
    EXPECT_EQ(batch[2].serial, "");  // longer than any serial the list keeps
    EXPECT_TRUE(feed.take().empty());
    // take() emptied the feed, so the next push asks for the owner again.
    EXPECT_TRUE(feed.push("127.0.0.101", Heartbeat, "SN1", t0 + seconds(10)));
}

TEST(StatusFeed, WaitingCallbacksAreBounded) {
    StatusFeed feed;
    const std::size_t pairs = StatusFeed::kPendingLimit;
    // Each address fills three places, one per route. With a limit of 3k the loop visits k + 1
    // addresses, so the last one finds no room. The count of 6 below relies on the limit being a
    // multiple of three.
    for (std::size_t i = 0; i <= pairs / 3; ++i) {
        const std::string ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        for (const CallbackRoute route : {Heartbeat, Attendance, ImgReg}) {
            feed.push(ip, route, "SN", t0 + seconds(i));
            feed.push(ip, route, "SN", t0 + seconds(i + 1));  // coalesced: no place taken
        }
    }
    EXPECT_EQ(feed.dropped(), 6u);  // both callbacks of each route of the address past the limit
    EXPECT_EQ(feed.take().size(), pairs);
    // Taking the batch frees the places, so an address from the full feed is accepted again.
    EXPECT_TRUE(feed.push("10.1.0.0", Heartbeat, "SN", t0));
}

}  // namespace
}  // namespace facedesk
