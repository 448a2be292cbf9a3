/*
 * Finds which of this computer's addresses the system would use towards a terminal, and builds the
 * callback URLs from it. callbackUrlsFor relies on localAddressFor, whose empty result signals
 * failure with the reason already in the error text.
 */
#include "site/local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace facedesk {

std::string localAddressFor(const std::string& terminalIp, std::string& error) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9);  // any port: a UDP connect only chooses the route
    // Only a dotted IPv4 address passes; a host name is refused without any lookup.
    if (::inet_pton(AF_INET, terminalIp.c_str(), &peer.sin_addr) != 1) {
        error = "\"" + terminalIp + "\" is not an IPv4 address";
        return {};
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("cannot open a socket: ") + std::strerror(errno);
        return {};
    }
    std::string address;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    // Connecting makes the system pick a local address for the socket, which getsockname then
    // reads back.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        error = "no route to " + terminalIp + ": " + std::strerror(errno);
    } else if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        error = std::string("cannot read the local address: ") + std::strerror(errno);
    } else {
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        address = text;
    }
    ::close(fd);
    // Failures after the socket was opened also come through here, so it is closed on each path.
    return address;
}

bool callbackUrlsFor(const std::string& terminalIp, int port, CallbackUrls& urls,
                     std::string& error) {
    const std::string local = localAddressFor(terminalIp, error);
    // The caller's URLs stay unchanged on failure.
    if (local.empty()) return false;
    const std::string base = "http://" + local + ":" + std::to_string(port) + "/";
    urls = {base + "attendance", base + "heartbeat", base + "imgreg"};
    return true;
}

}  // namespace facedesk
