#pragma once
// One keep-alive HTTP/1.1 connection on libcurl, driven on the calling thread.
// While a request waits, the wait hook is called at least every 250 ms; a hook
// that returns false aborts the request (the window uses that when it closes).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "client/transport_outcome.h"

namespace facedesk {

enum class HttpMethod { Get, Post, Put, Delete };

// "GET", "POST", "PUT", "DELETE".
const char* methodName(HttpMethod method);

// Called while a request waits; return false to abort it.
using WaitHook = std::function<bool()>;

struct HttpTransportOptions {
    long connectTimeoutMs = 5000;   // 0: no limit
    long readIdleTimeoutMs = 5000;  // longest stretch without a received byte; 0: no limit
    long deadlineMs = 30000;        // the whole exchange, connect to last byte; 0: no limit
    std::size_t replyCapBytes = 16 * 1024 * 1024;  // largest reply body; 0: no limit
};

class HttpTransport {
public:
    explicit HttpTransport(HttpTransportOptions options = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Sends one request. For POST and PUT `formBody` is sent as
    // "application/x-www-form-urlencoded" (already encoded). The reply body
    // lands in `responseBody` when a whole reply arrived (also with an error
    // status); after any other outcome it is empty. Unless the outcome is
    // Completed, the connection is dropped so the next request opens a fresh
    // one. `withHeaders` also collects the request headers sent and the reply
    // headers received.
    TransportResult perform(HttpMethod method, const std::string& url, const std::string& formBody,
                            std::string& responseBody, bool withHeaders = false);

    // The same, reduced to success and an error text.
    bool perform(HttpMethod method, const std::string& url, const std::string& formBody,
                 std::string& responseBody, std::string& error);

    // Drops the open connection, if any.
    void closeConnection();

    void setWaitHook(WaitHook hook);
    // True while perform() is running (the UI's busy guard reads it).
    bool busy() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace facedesk
