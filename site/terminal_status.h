#pragma once
// Live status of terminals from the callbacks they send. A terminal is online
// while its last heartbeat or record is at most three heartbeat intervals old;
// the interval is learned from its last two heartbeats (a default until then).
// Pure: fed with observations, read against a given time, so the timeout is
// testable without waiting. Not thread-safe: one owner (the window) feeds it.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks/callback_record.h"

namespace facedesk {

using SystemTime = std::chrono::system_clock::time_point;

enum class TerminalState { Unseen, Online, Offline };

struct TerminalStatus {
    TerminalState state = TerminalState::Unseen;
    std::optional<SystemTime> lastSeen;
    std::chrono::seconds sinceSeen{0};  // how long ago, when seen at all
    std::chrono::seconds interval{0};   // the heartbeat interval in use
    std::string serial;                 // from the last heartbeat; empty when none said
};

// What one heartbeat told about a terminal that sends them.
struct SeenTerminal {
    std::string ip;
    std::string serial;
    SystemTime lastSeen;
};

class StatusModel {
public:
    // Addresses remembered at most; the longest silent one is forgotten first.
    static constexpr std::size_t kAddressLimit = 4096;
    // Learned intervals outside these bounds are taken as noise.
    static constexpr std::chrono::seconds kShortestInterval{1};
    static constexpr std::chrono::seconds kLongestInterval{3600};

    explicit StatusModel(std::chrono::seconds defaultInterval = std::chrono::seconds(30));

    // One callback from `ip` (a peer address: "::ffff:" and a port are
    // dropped) at `time`. Heartbeats set the serial and teach the interval;
    // other routes only count as a sign of life; unknown routes are ignored.
    void observe(std::string_view ip, CallbackRoute route, std::string_view serial,
                 SystemTime time);

    TerminalStatus status(std::string_view ip, SystemTime now) const;

    // Terminals that sent heartbeats, most recent first.
    std::vector<SeenTerminal> heartbeating() const;

private:
    struct Entry {
        std::optional<SystemTime> lastSeen;
        std::optional<SystemTime> lastHeartbeat;
        std::optional<std::chrono::seconds> interval;
        std::string serial;
    };
    void forgetOldest();

    std::chrono::seconds defaultInterval_;
    std::map<std::string, Entry, std::less<>> entries_;
};

// The IPv4 address in a peer address such as "::ffff:10.0.0.5" or "10.0.0.5:4711".
std::string plainPeerAddress(std::string_view peer);

}  // namespace facedesk
