#pragma once
// Compatibility only: the retired streaming peer's interface on the simulated
// terminal's fault modes (huge, chunked, untilclose, trickle), for the client
// benchmark that still names it.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/simulator.h"

namespace facedesk::test {

struct StreamingReply {
    enum class Framing { ContentLength, Chunked, UntilClose };
    Framing framing = Framing::ContentLength;
    std::uint64_t bodyBytes = 0;  // a JSON reply whose "data" text is as long as needed
    int bytesPerSecond = 0;       // 0: as fast as the client takes them
};

class StreamingHttpPeer {
public:
    bool start(const std::string& address, int port, StreamingReply reply) {
        sim::SimulatorConfig config = sim::SimulatedTerminal::quietConfig();
        config.httpPort = port;
        config.ftpPort = 0;
        sim::TerminalConfig terminal;
        terminal.address = address;
        using sim::FaultKind;
        if (reply.bodyBytes > 0) {
            terminal.faults.push_back(
                {FaultKind::Huge, static_cast<std::int64_t>(reply.bodyBytes)});
        }
        if (reply.framing == StreamingReply::Framing::Chunked) {
            terminal.faults.push_back({FaultKind::Chunked});
        } else if (reply.framing == StreamingReply::Framing::UntilClose) {
            terminal.faults.push_back({FaultKind::UntilClose});
        }
        if (reply.bytesPerSecond > 0) {
            terminal.faults.push_back({FaultKind::Trickle, reply.bytesPerSecond});
        }
        peer_ = std::make_unique<sim::SimulatedTerminal>(config);
        std::string error;
        if (peer_->start(terminal, error)) return true;
        peer_.reset();
        return false;
    }
    void stop() {
        if (peer_) sent_ = (*peer_)->httpBodyBytesSent();
        peer_.reset();
    }
    // Body bytes handed to the connection before the client went away.
    std::uint64_t bodyBytesSent() const { return peer_ ? (*peer_)->httpBodyBytesSent() : sent_; }
    int requests() const { return peer_ ? static_cast<int>((*peer_)->requestCount()) : 0; }

private:
    std::unique_ptr<sim::SimulatedTerminal> peer_;
    std::uint64_t sent_ = 0;
};

}  // namespace facedesk::test
