#pragma once
// One TCP connection to the push service: connect, keep-alive, subscribe.
#include <functional>
#include <string>

#include "pushlink/push_recording.h"

namespace facedesk {

// Receives the text of a message box shown while a connection is being set up.
using PushWarning = std::function<void(const std::string&)>;

// Turns on TCP keep-alive (first probe after 5 s idle, then every 1 s) so a
// dead peer is noticed by a blocked reader. Each failing step reports its own
// text through `warn` and the caller carries on; true when both succeeded.
bool applyKeepAlive(int fd, const PushWarning& warn);

class PushConnection {
public:
    PushConnection() = default;
    ~PushConnection() { close(); }
    PushConnection(const PushConnection&) = delete;
    PushConnection& operator=(const PushConnection&) = delete;

    // Connects over IPv4 (the system's own connect time-out applies), applies
    // keep-alive and writes `subscription` as one line. On failure `error`
    // gets a readable text, nothing stays open and the result is false. With
    // `recording`, the line (or the failure to send it) is recorded.
    bool open(const std::string& host, int port, const std::string& subscription,
              const PushWarning& warn, std::string& error,
              const PushRecording* recording = nullptr);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Ends both directions while keeping the descriptor valid, so a reader
    // blocked in recv wakes up without racing a close and a reused number.
    void shutdown();
    // Only once no reader uses the descriptor any more.
    void close();

private:
    bool openAndSend(const std::string& host, int port, const std::string& framed,
                     const PushWarning& warn, std::string& error);

    int fd_ = -1;
};

}  // namespace facedesk
