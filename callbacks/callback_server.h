#pragma once
// The embedded HTTP server at which terminals deliver their callbacks
// ("/attendance", "/heartbeat", "/imgreg"). One panel line per accepted callback
// goes to the sink, in arrival order.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace facedesk {

// Called on the server's own thread; it must hand the line on and return
// without waiting for the window.
using LineSink = std::function<void(std::string line)>;

class CallbackServer {
public:
    // Bodies above this many bytes get 413 and are never held whole.
    static constexpr std::size_t kBodyLimit = 1024 * 1024;

    CallbackServer(int port, LineSink sink);
    ~CallbackServer();
    CallbackServer(const CallbackServer&) = delete;
    CallbackServer& operator=(const CallbackServer&) = delete;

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
