#pragma once
// Compatibility only: the interface of the retired fake terminal on the
// simulated one, for the site tests, the terminal fleet and the benchmarks
// that still name it. New tests use sim::SimulatedTerminal for a terminal and
// test::CannedHttpPeer for any other HTTP peer.
#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/canned_http_peer.h"

namespace facedesk::test {

// As the fake was: canned replies only, 404 for a path without one, no FTP.
class FakeTerminal {
public:
    bool start(const std::string& address, int port) { return peer_.start(address, port); }
    void stop() { peer_.stop(); }
    bool running() const { return peer_.running(); }

    void setReply(const std::string& path, CannedReply reply) {
        peer_->setReply(path, std::move(reply));
    }
    void queueReply(const std::string& path, CannedReply reply) {
        peer_->queueReply(path, std::move(reply));
    }
    void setDefaultReply(CannedReply reply) { peer_->setDefaultReply(std::move(reply)); }

    std::vector<RecordedRequest> requests() const {
        return running() ? peer_->requests() : std::vector<RecordedRequest>{};
    }
    RecordedRequest lastRequest() const {
        return running() ? peer_->lastRequest() : RecordedRequest{};
    }
    std::size_t requestCount() const { return running() ? peer_->requestCount() : 0; }
    void clearRequests() { peer_->clearRequests(); }
    int acceptedConnections() const { return peer_->acceptedConnections(); }
    int openConnections() const { return peer_->openConnections(); }
    bool waitForOpenConnections(int n, int timeoutMs = 2000) const {
        return peer_->waitForOpenConnections(n, timeoutMs);
    }

private:
    CannedHttpPeer peer_;
};

}  // namespace facedesk::test
