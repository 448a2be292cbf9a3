/*
 * Sends handwritten HTTP requests over a plain TCP socket and splits the raw answer into status
 * line, headers and body. A test builds its text with getRequest or postRequest, or writes it by
 * hand, passes it to rawExchange, which opens and closes one connection per call, and may give the
 * result to parseReply. Failures surface as -1 or an empty string, not as exceptions.
 */
#include "tests/callbacks/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

namespace facedesk::test {

int connectTo(const std::string& host, int port, const std::string& source) {
    sockaddr_storage addr{};
    socklen_t length = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
    // The literal itself picks the family: IPv4 is tried first, then IPv6. Host names such as
    // "localhost" match neither and give -1, since nothing is resolved.
    if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        length = sizeof *v6;
    } else {
        return -1;
    }
    const int fd = socket(addr.ss_family, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (!source.empty()) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // Binding is IPv4 only, so a source combined with an IPv6 host fails. The descriptor is
        // closed on each failure path; on success the caller owns it.
        if (addr.ss_family != AF_INET || inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
            bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            close(fd);
            return -1;
        }
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string rawExchange(const std::string& host, int port, std::string_view request, int timeoutMs,
                        const std::string& source) {
    const int fd = connectTo(host, port, source);
    if (fd < 0) return {};
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would kill the test program.
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the server may answer early and close
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buf[4096];
    pollfd p{fd, POLLIN, 0};
    // The timeout restarts with each wait, so it limits silence, not the total time. Whatever
    // arrived before a timeout, close or error is still returned.
    while (poll(&p, 1, timeoutMs) > 0) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return reply;
}

std::string HttpReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // Sizes are compared first because a string_view need not end in a null byte; this also
        // keeps "Content" from matching "Content-Type".
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
            return value;
        }
    }
    return {};
}

int HttpReply::count(std::string_view name) const {
    int n = 0;
    for (const auto& entry : headers) {
        const auto& key = entry.first;
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), key.size()) == 0) {
            ++n;
        }
    }
    return n;
}

HttpReply parseReply(const std::string& raw) {
    HttpReply reply;
    const auto end = raw.find("\r\n\r\n");
    // Without a blank line, end is npos, so the whole text is taken as head and the body stays
    // empty.
    const std::string head = raw.substr(0, end);
    if (end != std::string::npos) reply.body = raw.substr(end + 4);
    std::size_t pos = 0;
    bool first = true;
    while (pos <= head.size()) {
        auto eol = head.find("\r\n", pos);
        if (eol == std::string::npos) eol = head.size();
        const std::string line = head.substr(pos, eol - pos);
        // For the last line eol is head.size(), so pos lands past the end and the loop stops.
        pos = eol + 2;
        if (first) {
            reply.statusLine = line;
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
    return reply;
}

std::string getRequest(std::string_view target, std::string_view method) {
    std::string r{method};
    r += ' ';
    r += target;
    r += " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    return r;
}

std::string postRequest(std::string_view target, std::string_view contentType,
                        std::string_view body) {
    std::string r = "POST ";
    r += target;
    r += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: ";
    r += contentType;
    r += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    r += body;
    return r;
}

}  // namespace facedesk::test
