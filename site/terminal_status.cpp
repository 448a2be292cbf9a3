/*
 * Turns callbacks into a live state per address. Each observation updates an entry keyed by the
 * plain IPv4 address, and a status read strips its address the same way, so both meet at one
 * entry. Nothing here reads a clock: times come in with the calls, and online or offline is worked
 * out at each read.
 */
#include "site/terminal_status.h"

#include <algorithm>

#include "site/site_terminal.h"

namespace facedesk {

using std::chrono::seconds;

std::string plainPeerAddress(std::string_view peer) {
    if (peer.starts_with('[')) {
        const auto close = peer.find(']');
        peer = peer.substr(1, close == std::string_view::npos ? peer.npos : close - 1);
    }
    if (peer.starts_with("::ffff:") || peer.starts_with("::FFFF:")) peer.remove_prefix(7);
    // "a.b.c.d:port": one colon after a dotted address.
    if (const auto colon = peer.find(':'); colon != peer.npos &&
                                           peer.find(':', colon + 1) == peer.npos &&
                                           peer.substr(0, colon).find('.') != peer.npos) {
        peer = peer.substr(0, colon);
    }
    return std::string(peer);
}

StatusModel::StatusModel(seconds defaultInterval) : defaultInterval_(defaultInterval) {}

void StatusModel::observe(std::string_view peer, CallbackRoute route, std::string_view serial,
                          SystemTime time) {
    if (route == CallbackRoute::Unknown) return;
    const std::string ip = plainPeerAddress(peer);
    if (!isIpv4Address(ip)) return;
    auto it = entries_.find(ip);
    if (it == entries_.end()) {
        // Making room before the insert keeps the new entry from being the one forgotten.
        if (entries_.size() >= kAddressLimit) forgetOldest();
        it = entries_.emplace(ip, Entry{}).first;
    }
    Entry& e = it->second;
    // Callbacks may arrive out of order: only a newer one moves the times.
    if (!e.lastSeen || time > *e.lastSeen) e.lastSeen = time;
    if (route != CallbackRoute::Heartbeat) return;
    // The gap must be taken before lastHeartbeat moves below. A gap of 29.6 s teaches 30 s; one of
    // two hours is out of bounds and leaves the interval as it was, but the next gap still counts
    // from this heartbeat.
    if (e.lastHeartbeat && time > *e.lastHeartbeat) {
        const auto gap = std::chrono::round<seconds>(time - *e.lastHeartbeat);
        if (gap >= kShortestInterval && gap <= kLongestInterval) e.interval = gap;
    }
    // An equal time still counts, so its serial is taken; an empty or overlong serial keeps the
    // earlier one.
    if (!e.lastHeartbeat || time >= *e.lastHeartbeat) {
        e.lastHeartbeat = time;
        if (!serial.empty() && serial.size() <= kSiteTextLimit) e.serial = std::string(serial);
    }
}

TerminalStatus StatusModel::status(std::string_view peer, SystemTime now) const {
    TerminalStatus s;
    s.interval = defaultInterval_;
    const auto it = entries_.find(plainPeerAddress(peer));
    if (it == entries_.end() || !it->second.lastSeen) return s;
    const Entry& e = it->second;
    if (e.interval) s.interval = *e.interval;
    s.serial = e.serial;
    s.lastSeen = e.lastSeen;
    const auto since = now - *e.lastSeen;
    s.sinceSeen = std::max(seconds(0), std::chrono::floor<seconds>(since));
    // This compares the unrounded age: at 30 s intervals 90 s is still online, while 90.5 s is
    // offline although sinceSeen says 90. A lastSeen ahead of now gives 0 and online.
    s.state = since <= 3 * s.interval ? TerminalState::Online : TerminalState::Offline;
    return s;
}

std::vector<SeenTerminal> StatusModel::heartbeating() const {
    std::vector<SeenTerminal> seen;
    for (const auto& [ip, e] : entries_) {
        if (e.lastHeartbeat) seen.push_back({ip, e.serial, *e.lastSeen});
    }
    std::sort(seen.begin(), seen.end(),
              [](const SeenTerminal& a, const SeenTerminal& b) { return a.lastSeen > b.lastSeen; });
    return seen;
}

void StatusModel::forgetOldest() {
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.lastSeen < oldest->second.lastSeen) oldest = it;
    }
    if (oldest != entries_.end()) entries_.erase(oldest);
}

}  // namespace facedesk
