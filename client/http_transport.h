#pragma once
// One keep-alive HTTP/1.1 connection on libcurl, driven on the calling thread.
// While a request waits, the wait hook is called at least every 250 ms; a hook
// that returns false aborts the request (the window uses that when it closes).
#include <functional>
#include <memory>
#include <string>

namespace facedesk {

enum class HttpMethod { Get, Post, Put, Delete };

// Called while a request waits; return false to abort it.
using WaitHook = std::function<bool()>;

struct HttpTransportOptions {
    long connectTimeoutMs = 5000;   // 0: no limit
    long readIdleTimeoutMs = 5000;  // longest stretch without a received byte; 0: no limit
};

class HttpTransport {
public:
    explicit HttpTransport(HttpTransportOptions options = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Sends one request. For POST and PUT `formBody` is sent as
    // "application/x-www-form-urlencoded" (already encoded). On a 2xx reply the
    // whole body lands in `responseBody` and the result is true. On any error
    // (transport, time-out, abort, HTTP status >= 400) `error` gets a readable
    // text, the connection is dropped so the next request opens a fresh one,
    // and the result is false.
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
