/*
 * Opens one IPv4 TCP connection, turns on keep-alive and writes a single framed line to it. open()
 * frames the text, times the attempt and records its outcome, while openAndSend() resolves,
 * connects and sends. The only state is fd_, which is -1 whenever nothing is open. A reader
 * blocked on the descriptor is woken with shutdown() first; close() comes after it has finished.
 */
#include "pushlink/push_connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "pushlink/line_framing.h"

namespace facedesk {

bool applyKeepAlive(int fd, const PushWarning& warn) {
    bool ok = true;
    const int on = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
        ok = false;
        if (warn) warn("setsockopt KeepAlive Error!");
    }
    // The number of unanswered probes is left at the system's setting, so a silent peer is given
    // up after about 5 s plus that many seconds.
    const int idleSeconds = 5;
    const int intervalSeconds = 1;
    // If the idle time cannot be set, the interval is not tried, so this step warns at most once.
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) != 0 ||
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) != 0) {
        ok = false;
        if (warn) warn("WSAIoctl KeepAlive Error!");
    }
    return ok;
}

namespace {

std::string endpoint(const std::string& host, int port) {
    return host + ":" + std::to_string(port);
}

bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send() may take only part of the bytes: after 100 of 160 the next round starts at offset
        // 100. MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end
        // the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool PushConnection::open(const std::string& host, int port, const std::string& subscription,
                          const PushWarning& warn, std::string& error,
                          const PushRecording* recording) {
    const auto start = std::chrono::steady_clock::now();
    const std::string framed = frameOutgoingLine(subscription);
    // A view into `framed`, which has to outlive note(). Framing always appends CR LF, so the
    // subtraction cannot wrap, even for an empty subscription.
    const std::string_view line(framed.data(), framed.size() - 2);  // without CR LF
    const auto note = [&](bool sent) {
        if (!recording) return;
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        recording->line(ExchangeDirection::Out, line, sent ? "sent" : "not sent: " + error, !sent,
                        ms);
    };
    const bool ok = openAndSend(host, port, framed, warn, error);
    note(ok);
    return ok;
}

bool PushConnection::openAndSend(const std::string& host, int port, const std::string& framed,
                                 const PushWarning& warn, std::string& error) {
    // Reopening drops the earlier descriptor. The connect loop below also relies on fd_ being -1,
    // or it would not run at all.
    close();
    if (port <= 0 || port > 65535) {
        error = "Invalid port " + std::to_string(port);
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        error = "Cannot resolve " + host + ": " + gai_strerror(rc);
        return false;
    }
    int lastErrno = 0;
    for (addrinfo* ai = found; ai != nullptr && fd_ < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            fd_ = fd;
        } else {
            // Saved at once, because closing the socket may overwrite errno before the message is
            // built.
            lastErrno = errno;
            ::close(fd);
        }
    }
    freeaddrinfo(found);
    if (fd_ < 0) {
        error = "Cannot connect to " + endpoint(host, port) + ": " + std::strerror(lastErrno);
        return false;
    }

    // The result is ignored on purpose: without keep-alive the link still works, and `warn` has
    // already been told.
    applyKeepAlive(fd_, warn);
    if (!sendAll(fd_, framed)) {
        // The text is built before close(), which could change errno.
        error = "Cannot send to " + endpoint(host, port) + ": " + std::strerror(errno);
        close();
        return false;
    }
    return true;
}

void PushConnection::shutdown() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void PushConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close() harmless, such as the destructor's after an explicit one.
        fd_ = -1;
    }
}

}  // namespace facedesk
