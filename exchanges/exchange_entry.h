#pragma once
// One exchange on the wire, as the recording point hands it to the exchange
// log: LAN and cloud requests, FTP photo downloads, callbacks received and
// push-link lines.
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace facedesk {

enum class ExchangeKind { Lan, Cloud, Ftp, Callback, Push };
// Out: the console asked; In: a peer did.
enum class ExchangeDirection { Out, In };

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Bodies are kept up to this size; the full size is recorded beside them.
inline constexpr std::size_t kRecordedBodyLimit = 64 * 1024;

struct ExchangeEntry {
    std::chrono::system_clock::time_point time;  // when the exchange began
    ExchangeKind kind = ExchangeKind::Lan;
    ExchangeDirection direction = ExchangeDirection::Out;
    std::string peer;       // "address:port"
    std::string serial;     // the terminal's serial, when known
    std::string operation;  // LAN or cloud path, callback path, photo path, push line type
    std::string method;     // "GET", "POST", ...; "RETR" for a photo; "LINE" for the push link
    std::string url;
    HeaderList requestHeaders;
    std::string requestBody;  // at most kRecordedBodyLimit bytes
    std::size_t requestBodySize = 0;
    int status = 0;  // HTTP status; 0 when none arrived
    HeaderList responseHeaders;
    std::string responseBody;  // at most kRecordedBodyLimit bytes
    std::size_t responseBodySize = 0;
    double durationMs = 0;
    std::string outcome;  // the typed transport outcome, or the success decision
    bool failed = false;  // what the view's "failed only" filter keeps
};

// Keeps at most kRecordedBodyLimit bytes of `body` and notes its full size.
inline void setRecordedBody(std::string& target, std::size_t& size, std::string_view body) {
    size = body.size();
    target.assign(body.substr(0, kRecordedBodyLimit));
}

struct HeaderView {
    std::string_view name;
    std::string_view value;
};

// An entry's fields as views into the caller's memory, for a caller that
// would otherwise build an ExchangeEntry only to have it packed.
struct ExchangeEntryView {
    std::chrono::system_clock::time_point time;
    ExchangeKind kind = ExchangeKind::Lan;
    ExchangeDirection direction = ExchangeDirection::Out;
    std::string_view peer;
    std::string_view serial;
    std::string_view operation;
    std::string_view method;
    std::string_view url;
    std::span<const HeaderView> requestHeaders;
    std::string_view requestBody;
    std::size_t requestBodySize = 0;  // the full size, when the body given is shortened
    int status = 0;
    std::span<const HeaderView> responseHeaders;
    std::string_view responseBody;
    std::size_t responseBodySize = 0;
    double durationMs = 0;
    std::string_view outcome;
    bool failed = false;
};

// Views of a request's and a reply's header lists, kept in `headers`; the
// spans of the two, in that order.
std::pair<std::span<const HeaderView>, std::span<const HeaderView>> headerViews(
    const HeaderList& request, const HeaderList& response, std::vector<HeaderView>& headers);

// The views of `entry`; the header lists' views go into `headers`.
ExchangeEntryView entryView(const ExchangeEntry& entry, std::vector<HeaderView>& headers);
// The reverse: copies a view's texts into `out`, reusing the memory its
// strings and lists already hold.
void assignFromView(ExchangeEntry& out, const ExchangeEntryView& view);

class PackedExchange;

// The far side of the recording point: the exchange log, or a test's
// collector. Called on whichever thread made the exchange; must not block.
class ExchangeRecorder {
public:
    virtual ~ExchangeRecorder() = default;
    virtual void record(ExchangeEntry entry) = 0;
    // The same for an entry packed by a caller on a busy thread, which saves
    // it building a score of strings; a recorder that keeps entries packed
    // takes it as it is.
    virtual void recordPacked(const PackedExchange& packed);
};

}  // namespace facedesk
