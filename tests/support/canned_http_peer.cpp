/*
 * Wraps a simulated terminal as a plain web server, creating a new one at each start and
 * destroying it on stop.
 */
#include "tests/support/canned_http_peer.h"

namespace facedesk::test {

CannedReply notFoundReply() {
    return CannedReply::html(404, "<html><body><h1>404 Not Found</h1></body></html>");
}

bool CannedHttpPeer::start(const std::string& address, int port, CannedReply fallback) {
    stop();
    sim::SimulatorConfig config = sim::SimulatedTerminal::quietConfig();
    config.httpPort = port;
    config.ftpPort = 0;
    auto peer = std::make_unique<sim::SimulatedTerminal>(config);
    // A failed start leaves peer_ null, since stop() has already cleared it, so running() stays
    // false.
    if (!peer->start(address)) return false;
    (*peer)->setDefaultReply(std::move(fallback));
    peer_ = std::move(peer);
    return true;
}

void CannedHttpPeer::stop() {
    peer_.reset();
}

}  // namespace facedesk::test
