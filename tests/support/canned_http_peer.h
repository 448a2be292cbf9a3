#pragma once
// HTTP peers for tests that are no terminal (the cloud platform, a record
// collector): the simulated terminal's HTTP service on the peer's own address
// and port, without its FTP service, answering every path from canned replies
// and keeping its request log.
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace facedesk::test {

using sim::CannedReply;
using sim::NameValues;
using sim::RecordedRequest;

// 404 with a small HTML page: what a web server says of a path it lacks.
CannedReply notFoundReply();

class CannedHttpPeer {
public:
    // Every path is answered with `fallback` until a test sets another reply;
    // false when address:port cannot be bound.
    bool start(const std::string& address, int port, CannedReply fallback = notFoundReply());
    void stop();
    bool running() const { return peer_ != nullptr; }

    sim::Terminal* operator->() const { return &**peer_; }
    sim::Terminal& operator*() const { return **peer_; }

private:
    std::unique_ptr<sim::SimulatedTerminal> peer_;
};

}  // namespace facedesk::test
