#pragma once
// A fake face-recognition terminal for tests: an HTTP/1.1 keep-alive server on
// its own loopback address that records every request and answers from a
// table, including misbehaving answers (HTML error page, empty body, stall,
// connection reset). Plain POSIX sockets, one thread per connection, so tests
// can count connections and observe their reuse.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace facedesk::test {

using NameValues = std::vector<std::pair<std::string, std::string>>;

struct CannedReply {
    int status = 200;
    std::string reason = "OK";
    std::string contentType = "application/json;charset=UTF-8";
    std::string body;
    std::vector<std::string> extraHeaders;  // whole lines without CR LF, e.g. "Set-Cookie: a=b"
    int stallMs = 0;                        // silence before answering (nothing is sent meanwhile)
    bool reset = false;                     // drop the connection with a TCP RST instead
    bool closeAfter = false;                // answer with "Connection: close", then close

    static CannedReply json(std::string body);
    static CannedReply html(int status, std::string reason, std::string body);
    static CannedReply html500();    // 500 with an HTML page
    static CannedReply emptyBody();  // 200, Content-Length: 0
    static CannedReply stall(int ms, std::string jsonBody = "{\"success\":true}");
    static CannedReply connectionReset();
};

struct RecordedRequest {
    int connection = 0;  // 1-based number of the accepted connection it came on
    std::string method;
    std::string version;  // "HTTP/1.1"
    std::string target;   // raw request target of the request line
    std::string path;     // target before "?", e.g. "/getDeviceKey"
    std::string query;    // raw text after "?" (empty when there is none)
    bool hasQuery = false;
    NameValues headers;     // in the order sent
    std::string body;       // raw bytes
    NameValues fields;      // form fields of the body in order, decoded ("+" and %XX)
    NameValues queryPairs;  // query pairs in order, %XX decoded

    // Case-insensitive header lookup; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    std::string field(std::string_view name) const;
    bool hasField(std::string_view name) const;
    std::vector<std::string> fieldNames() const;
    std::string queryValue(std::string_view name) const;
    std::vector<std::string> queryNames() const;
};

// application/x-www-form-urlencoded decoding ("+" is a blank).
std::string formDecode(std::string_view text);
// %XX decoding only.
std::string percentDecode(std::string_view text);
// "a=1&b=2" split into pairs (names and values decoded with `decode`).
NameValues splitPairs(std::string_view text, bool plusIsBlank);

class FakeTerminal {
public:
    FakeTerminal();
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    // Listens on address:port (SO_REUSEADDR); false when the bind fails.
    bool start(const std::string& address, int port);
    // Closes every connection, ends stalls at once and joins the threads.
    void stop();
    bool running() const;

    // The reply to every request for `path` ("/getDeviceKey"), until replaced.
    void setReply(const std::string& path, CannedReply reply);
    // A one-shot reply for `path`, served (first in, first out) before the table entry.
    void queueReply(const std::string& path, CannedReply reply);
    // The reply for paths without an entry (default: 404 with a small HTML page).
    void setDefaultReply(CannedReply reply);

    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;  // empty when none
    std::size_t requestCount() const;
    void clearRequests();

    int acceptedConnections() const;
    // Connections currently open (accepted and not yet ended by either side).
    int openConnections() const;
    // Waits until openConnections() == n; false on time-out.
    bool waitForOpenConnections(int n, int timeoutMs = 2000) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace facedesk::test
