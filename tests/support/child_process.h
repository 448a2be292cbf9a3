#pragma once
// Starts a peer program (such as the pyftpdlib FTP server) for a test binary,
// waits until it accepts connections, and stops it by PID; a bare request
// for a test's own server.
#include <sys/types.h>

#include <string>
#include <vector>

namespace facedesk::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] with the given arguments; output goes to /dev/null.
    bool start(const std::vector<std::string>& argv);
    void stop();
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Polls until a TCP connect to host:port succeeds or `timeoutMs` passes.
bool waitUntilAccepting(const std::string& host, int port, int timeoutMs = 5000);

// Sends "GET target" to 127.0.0.1:port on a plain socket, as a terminal's
// callback arrives; true when any reply came back.
bool sendRawGet(int port, const std::string& target);

}  // namespace facedesk::test
