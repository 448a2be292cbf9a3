/*
 * Runs helper programs for tests and talks to local servers over plain sockets. A child is forked
 * and executed, remembered by its PID, and both terminated and reaped by stop(), which also runs
 * before each new start. Since start() does not wait for the program to be ready, a test follows
 * it with waitUntilAccepting().
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/wait_until.h"

namespace facedesk::test {

bool ChildProcess::start(const std::vector<std::string>& argv) {
    stop();
    // The pointers borrow the strings in argv; execv needs the null entry at the end.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers copied from the test
        // process; start() has still returned true in the parent.
        _exit(127);
    }
    pid_ = pid;
    return true;
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // waitpid returns the PID once the child has ended, which also reaps it; after two seconds
    // SIGKILL follows.
    if (!waitUntil([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; },
                   std::chrono::milliseconds(2000))) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
}

bool waitUntilAccepting(const std::string& host, int port, int timeoutMs) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return false;
    return waitUntil(
        [&] {
            // Each attempt takes a new socket, as one whose connect failed cannot be reliably
            // reused.
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            const bool ok =
                fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            if (fd >= 0) close(fd);
            return ok;
        },
        std::chrono::milliseconds(timeoutMs));
}

bool sendRawGet(int port, const std::string& target) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ok = send(fd, request.data(), request.size(), 0) == ssize_t(request.size());
        char buffer[512];
        ok = ok && recv(fd, buffer, sizeof buffer, 0) > 0;
    }
    close(fd);
    return ok;
}

}  // namespace facedesk::test
