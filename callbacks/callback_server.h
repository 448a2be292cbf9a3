#pragma once
// The embedded HTTP server at which terminals deliver their callbacks
// ("/attendance", "/heartbeat", "/imgreg"). One panel line per accepted callback
// goes to the sink; callbacks sent one after another arrive in that order.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "callbacks/callback_record.h"
#include "callbacks/panel_lines.h"

namespace facedesk {

class ExchangeRecorder;

// Called on one of the server's threads; it must hand the line on and return
// without waiting for the window.
using LineSink = std::function<void(std::string line)>;

// An accepted callback as the site view needs it.
struct CallbackEvent {
    CallbackRoute route = CallbackRoute::Unknown;
    std::string peerAddress;  // the terminal's IP address, IPv4 in dotted form
    CallbackRecord record;
    std::chrono::system_clock::time_point time;
};
// Same rules as LineSink: the server's thread, never blocks.
using EventSink = std::function<void(const CallbackEvent&)>;

class CallbackServer {
public:
    // Bodies above this many bytes get 413 and are never held whole.
    static constexpr std::size_t kBodyLimit = 1024 * 1024;
    // The request line and headers must arrive within this time of the
    // connection's start; a body must then keep at least kMinBodyRate after
    // the same grace time.
    static constexpr std::chrono::seconds kHeadDeadline{10};
    static constexpr std::size_t kMinBodyRate = 8 * 1024;  // bytes per second
    // Header fields beyond this many bytes get 431.
    static constexpr std::size_t kHeaderBlockLimit = 8 * 1024;
    // All connections together.
    static constexpr unsigned kConnectionLimit = 1000;

    CallbackServer(int port, LineSink sink);
    ~CallbackServer();
    CallbackServer(const CallbackServer&) = delete;
    CallbackServer& operator=(const CallbackServer&) = delete;

    // Settings below take effect at the next start().
    // Bytes of bodies held across all connections at once (503 past it) and
    // open connections per peer address; defaults from Settings.
    void setLimits(std::size_t bodyBudget, unsigned connectionsPerAddress);
    // Every request that reaches the handler is recorded here; none: nothing
    // is built for it.
    void setRecorder(std::shared_ptr<ExchangeRecorder> recorder);
    void setEventSink(EventSink sink);
    // The labels of the panel lines (the window's language).
    void setPanelLabels(PanelLabels labels);

    // Listens on every local IPv4 and IPv6 address. False with the reason in
    // `error` (for example when the port is taken); a later call may succeed.
    bool start(std::string& error);
    // Closes the listening socket and every open connection.
    void stop();
    bool listening() const;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace facedesk
