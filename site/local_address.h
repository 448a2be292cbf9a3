#pragma once
// This computer's address as a terminal sees it: the local address the
// system would send from to reach that terminal (a UDP socket is connected,
// which picks the route; nothing is sent).
#include <string>

namespace facedesk {

// Empty with the reason in `error` when no route leads there.
std::string localAddressFor(const std::string& terminalIp, std::string& error);

// The three callback URLs a terminal at `terminalIp` should call: this
// computer's address seen from there, the given port, and the server's paths.
struct CallbackUrls {
    std::string attendance;
    std::string heartbeat;
    std::string imgreg;
};
bool callbackUrlsFor(const std::string& terminalIp, int port, CallbackUrls& urls,
                     std::string& error);

}  // namespace facedesk
