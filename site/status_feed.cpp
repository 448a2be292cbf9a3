#include "site/status_feed.h"

#include "site/site_terminal.h"

namespace facedesk {

bool StatusFeed::push(std::string_view peerAddress, CallbackRoute route, std::string_view serial,
                      SystemTime time) {
    std::string ip = plainPeerAddress(peerAddress);
    // What the model ignores takes no place here.
    if (route == CallbackRoute::Unknown || !isIpv4Address(ip)) return false;
    // The model keeps no longer serial; a longer one need not wait in memory.
    if (serial.size() > kSiteTextLimit) serial = {};
    std::lock_guard lock(mutex_);
    const bool wasEmpty = pending_.empty();
    const auto it = index_.find(std::pair(ip, route));
    if (it != index_.end()) {
        ObservedCallback& waiting = pending_[it->second];
        // Callbacks may overtake each other: the newer one stands.
        if (time >= waiting.time) {
            waiting.serial = serial;
            waiting.time = time;
        }
        return wasEmpty;
    }
    if (pending_.size() >= kPendingLimit) {
        ++dropped_;
        return wasEmpty;
    }
    index_.emplace(std::pair(ip, route), pending_.size());
    pending_.push_back({std::move(ip), route, std::string(serial), time});
    return wasEmpty;
}

std::vector<ObservedCallback> StatusFeed::take() {
    std::lock_guard lock(mutex_);
    index_.clear();
    return std::exchange(pending_, {});
}

std::uint64_t StatusFeed::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace facedesk
