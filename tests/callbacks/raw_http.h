#pragma once
// A bare HTTP/1.1 client over a socket, so tests see the reply byte for byte.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace facedesk::test {

// A connected TCP socket to host (an IPv4 or IPv6 literal), or -1. With a
// `source` address (such as 127.0.0.2) the socket is bound to it first, so one
// test can play several peers.
int connectTo(const std::string& host, int port, const std::string& source = {});

// Sends `request` as written and reads until the peer closes (or `timeoutMs`
// passes without a byte). Empty when the connection failed.
std::string rawExchange(const std::string& host, int port, std::string_view request,
                        int timeoutMs = 5000, const std::string& source = {});

struct HttpReply {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Value of the first header of that name (case ignored), or empty.
    std::string header(std::string_view name) const;
    int count(std::string_view name) const;
};
HttpReply parseReply(const std::string& raw);

// "GET <target> HTTP/1.1" with Host and nothing else.
std::string getRequest(std::string_view target, std::string_view method = "GET");
// A POST with the given content type and body.
std::string postRequest(std::string_view target, std::string_view contentType,
                        std::string_view body);

}  // namespace facedesk::test
