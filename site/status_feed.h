#pragma once
// Callbacks on their way from the callback server's threads to the status
// model's owner. The server's threads only queue; the owner takes them in
// batches. Only the latest callback of each address and route waits, so a
// flood costs the owner one pass over its terminals, not one per callback,
// and what waits stays bounded however fast callbacks come.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "site/terminal_status.h"

namespace facedesk {

struct ObservedCallback {
    std::string ip;  // the plain address (see plainPeerAddress)
    CallbackRoute route = CallbackRoute::Unknown;
    std::string serial;  // the device key it carried
    SystemTime time;
};

class StatusFeed {
public:
    // Address and route pairs waiting at most; callbacks of further pairs
    // are dropped until the owner takes the batch.
    static constexpr std::size_t kPendingLimit = 3 * StatusModel::kAddressLimit;

    // Any thread. True when nothing was waiting, so the caller must see that
    // the owner comes to take it.
    bool push(std::string_view peerAddress, CallbackRoute route, std::string_view serial,
              SystemTime time);
    // What waits, in the order each address and route first arrived.
    std::vector<ObservedCallback> take();
    // Callbacks dropped because kPendingLimit pairs were waiting.
    std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::vector<ObservedCallback> pending_;
    std::map<std::pair<std::string, CallbackRoute>, std::size_t, std::less<>> index_;
    std::uint64_t dropped_ = 0;
};

}  // namespace facedesk
