#pragma once
// What a simulated terminal keeps of each HTTP request it served, and the
// canned replies a test can put in front of the terminal's own answers.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace facedesk::sim {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// A reply given instead of the terminal's own, as written here.
struct CannedReply {
    int status = 200;
    std::string contentType = "application/json;charset=UTF-8";
    std::string body;
    std::vector<std::string> extraHeaders;  // whole lines without CR LF, e.g. "Set-Cookie: a=b"
    int stallMs = 0;                        // silence before answering (nothing is sent meanwhile)
    bool reset = false;                     // drop the connection with a TCP RST instead
    bool closeAfter = false;                // answer with "Connection: close", then close

    static CannedReply json(std::string body);
    static CannedReply html(int status, std::string body);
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
// %XX decoding only; a '%' without two hex digits stays as written.
std::string percentDecode(std::string_view text);
// "a=1&b=2" split into pairs, names and values decoded.
NameValues splitPairs(std::string_view text, bool plusIsBlank);
bool equalsNoCase(std::string_view a, std::string_view b);

}  // namespace facedesk::sim
