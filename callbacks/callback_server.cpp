#include "callbacks/callback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "callbacks/callback_record.h"
#include "callbacks/panel_lines.h"
#include "common/settings.h"
#include "exchanges/exchange_entry.h"
#include "exchanges/packed_exchange.h"

namespace facedesk {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::string_view kAttendanceBody = R"({"result":1,"success":true})";
// The library's default keeps idle connections forever.
constexpr unsigned kIdleTimeoutSeconds = 10;
// Per-connection pool of the library: request head, read and write buffers.
// Our header block limit lies well inside it; beyond the pool the library
// answers 431 or 414 itself, except for a head that fills it to within a
// reply's size, which it can only close.
constexpr std::size_t kConnectionMemory = 16 * 1024;
// The kernel keeps a connection that has sent nothing for about this long
// before handing it over all the same; the head deadline runs from then.
constexpr int kDeferAcceptSeconds = 1;
// How often the watchdog looks at connections still receiving.
constexpr auto kWatchdogPeriod = 200ms;
// A 503 asks the terminal to come back after this many seconds.
constexpr const char* kRetryAfterSeconds = "1";

// The HTTP date form, built by hand: strftime would follow the process locale.
std::string httpDate() {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                  tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

// A plain reply carries only what the library needs; a full one also the
// server's identity, no-cache and the date.
enum class Headers { Plain, Full };

// What the watchdog knows of one open connection.
struct Connection {
    enum Phase { Head, Body, Done };
    int fd = -1;
    Clock::time_point opened = Clock::now();
    std::atomic<int> phase{Head};
    std::atomic<Clock::rep> bodyStart{0};
    std::atomic<std::uint64_t> bodyBytes{0};
    bool cut = false;     // watchdog only
    std::string address;  // addressKey of the peer, for the per-address count
};

// One request in progress; created when its request line arrives.
struct Exchange {
    std::string rawTarget;  // as sent, still percent-encoded, with the query
    std::string method;
    std::string target;  // in origin form
    // The request line as the library handed it over, to find a NUL that cut
    // the target short (see requestLineClean).
    const char* rawTargetStart = nullptr;
    Clock::time_point started = Clock::now();
    std::chrono::system_clock::time_point wallStarted = std::chrono::system_clock::now();
    std::string body;
    std::size_t bodySize = 0;  // received, also when not kept
    bool headersSeen = false;
    // Set while the rest of a refused body is read and dropped.
    unsigned refusal = 0;
    const char* refusalOutcome = nullptr;
    std::size_t reserved = 0;  // bytes of the body budget held
    bool chunked = false;
};

struct HeaderScan {
    std::size_t bytes = 0;
    int contentLengths = 0;
    bool lengthsDiffer = false;
    std::string firstLength;
    int transferEncodings = 0;
    std::string transferEncoding;
    bool expectContinue = false;
};

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

MHD_Result scanHeader(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value) {
    auto* scan = static_cast<HeaderScan*>(cls);
    const std::string_view name{key != nullptr ? key : ""};
    const std::string_view text{value != nullptr ? value : ""};
    scan->bytes += name.size() + text.size() + 4;  // ": " and CR LF
    if (equalsIgnoringCase(name, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        if (scan->contentLengths++ == 0) {
            scan->firstLength = trimmed(text);
        } else if (trimmed(text) != scan->firstLength) {
            scan->lengthsDiffer = true;
        }
    } else if (equalsIgnoringCase(name, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        ++scan->transferEncodings;
        scan->transferEncoding = trimmed(text);
    } else if (equalsIgnoringCase(name, MHD_HTTP_HEADER_EXPECT)) {
        scan->expectContinue = equalsIgnoringCase(trimmed(text), "100-continue");
    }
    return MHD_YES;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value) {
    static_cast<std::vector<HeaderView>*>(cls)->push_back(
        {key != nullptr ? key : "", value != nullptr ? value : ""});
    return MHD_YES;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Where the peer is: the address alone, and "address:port" ("[v6]:port").
struct PeerName {
    std::string address;
    std::string withPort;
};

PeerName peerName(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return {};
    char text[INET6_ADDRSTRLEN] = "";
    const sockaddr* addr = info->client_addr;
    if (addr->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        return {text, std::string(text) + ":" + std::to_string(ntohs(v4->sin_port))};
    }
    if (addr->sa_family != AF_INET6) return {};
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    const auto port = std::to_string(ntohs(v6->sin6_port));
    // The dual-stack socket shows IPv4 peers as mapped addresses.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
        inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        return {text, std::string(text) + ":" + port};
    }
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    return {text, "[" + std::string(text) + "]:" + port};
}

// The peer's address as a key for counting connections: an IPv4 peer on the
// dual-stack socket counts as the same IPv4 address.
std::string addressKey(const sockaddr* addr) {
    if (addr == nullptr) return {};
    if (addr->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(addr);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
    }
    if (addr->sa_family != AF_INET6) return {};
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(addr);
    const auto* bytes = reinterpret_cast<const char*>(&v6->sin6_addr);
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) return std::string(bytes + 12, 4);
    return std::string(bytes, 16);
}

// The port's one listening socket, shared by every listening thread: the
// thread that is running takes the next connection. With a socket per
// thread (SO_REUSEPORT) the kernel hands each connection to a fixed thread,
// and while other work keeps that thread's core busy the connection waits
// though the other thread is idle. Both families on one socket where the
// system has IPv6. -1 with errno set when the port cannot be had.
int openListeningSocket(int port) {
    constexpr int kType = SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK;
    int fd = socket(AF_INET6, kType, 0);
    const bool v6 = fd >= 0;
    if (!v6) fd = socket(AF_INET, kType, 0);
    if (fd < 0) return -1;
    const int on = 1;
    const int off = 0;
    // A restart may bind while the last run's connections are in TIME_WAIT;
    // a port another socket listens on is refused all the same.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A connection reaches the library with its request already there, as
    // every terminal sends at once: one read serves it, with no wait for
    // input, and a peer that connects and stays silent holds no slot.
    const int deferSeconds = kDeferAcceptSeconds;
    setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    sockaddr_storage addr{};
    socklen_t length = 0;
    if (v6) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&addr);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(static_cast<std::uint16_t>(port));
        a6->sin6_addr = in6addr_any;
        length = sizeof *a6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&addr);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(static_cast<std::uint16_t>(port));
        a4->sin_addr.s_addr = htonl(INADDR_ANY);
        length = sizeof *a4;
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Threads waiting on one listening socket all wake for each connection, and
// all but one find nothing to accept. The library registers the socket in its
// epoll set without EPOLLEXCLUSIVE, which wakes one; this registers it again
// with the flag, only when the kernel's record of the registration shows
// exactly what is expected (the socket, waiting for input, tagged with the
// daemon), so that the library receives the same events as before.
void wakeOneThreadPerConnection(MHD_Daemon* daemon, int listenFd) {
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_EPOLL_FD);
    if (info == nullptr || info->epoll_fd < 0) return;
    const int epollFd = info->epoll_fd;
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(epollFd));
    std::string word;
    bool found = false;
    while (in >> word) {
        if (word != "tfd:") continue;
        int fd = -1;
        std::string eventsWord, dataWord;
        unsigned events = 0;
        unsigned long long data = 0;
        in >> fd >> eventsWord >> std::hex >> events >> dataWord >> data >> std::dec;
        if (!in || fd != listenFd) continue;
        found = eventsWord == "events:" && dataWord == "data:" &&
                (events & ~(EPOLLERR | EPOLLHUP)) == EPOLLIN &&
                data == reinterpret_cast<std::uintptr_t>(daemon);
        break;
    }
    if (!found) return;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLEXCLUSIVE;
    event.data.ptr = daemon;
    if (epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr) != 0) return;
    if (epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event) != 0) {
        event.events = EPOLLIN;  // as it was
        epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &event);
    }
}

unsigned listeningThreads() {
    // One listening thread per core, as a web server runs one worker per core.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 8u);
}

}  // namespace

struct CallbackServer::Impl {
    int port;
    LineSink sink;
    EventSink eventSink;
    PanelLabels labels;
    std::shared_ptr<ExchangeRecorder> recorder;
    std::size_t bodyBudget;
    unsigned perAddressLimit;
    // One per core, all on one listening socket (openListeningSocket).
    std::vector<MHD_Daemon*> daemons;

    std::atomic<std::size_t> budgetUsed{0};

    // Open connections for the watchdog. The library reports a close before
    // it closes the socket, so a descriptor here is never a reused one.
    std::mutex connectionsMutex;
    std::unordered_set<Connection*> connections;
    // Open connections per peer address (addressKey), across every daemon.
    std::unordered_map<std::string, unsigned> perAddress;
    bool bodiesSinceTrim = false;

    std::mutex watchdogMutex;
    std::condition_variable watchdogWake;
    bool watchdogStop = false;
    std::thread watchdog;

    // Library messages are kept only while starting, to explain a failure.
    std::mutex logMutex;
    bool capturingLog = false;
    std::string startLog;

    explicit Impl(int p, LineSink s) : port(p), sink(std::move(s)) {
        const Settings defaults;
        bodyBudget = defaults.callbackBodyBudget;
        perAddressLimit = defaults.callbackConnectionsPerAddress;
    }

    bool reserve(std::size_t bytes) {
        std::size_t used = budgetUsed.load(std::memory_order_relaxed);
        do {
            if (bytes > bodyBudget || used > bodyBudget - bytes) return false;
        } while (!budgetUsed.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
        return true;
    }

    void release(Exchange& exchange) {
        if (exchange.reserved == 0) return;
        budgetUsed.fetch_sub(exchange.reserved, std::memory_order_relaxed);
        exchange.reserved = 0;
    }

    // ---- replies ----

    struct Outcome {
        const char* text;
        bool failed;
    };

    MHD_Result reply(MHD_Connection* connection, Exchange& exchange, unsigned status,
                     Headers headers, Outcome outcome, std::string_view body = {},
                     const char* contentType = nullptr, const CallbackRecord* callback = nullptr) {
        if (auto* conn = connectionOf(connection)) conn->phase.store(Connection::Done);
        release(exchange);
        MHD_Response* response = MHD_create_response_from_buffer(
            body.size(), const_cast<char*>(body.empty() ? "" : body.data()),
            MHD_RESPMEM_PERSISTENT);
        if (response == nullptr) return MHD_NO;
        // What went out, for the recording point: views of texts that live
        // until it has been recorded.
        const std::string date = headers == Headers::Full ? httpDate() : std::string();
        const std::string length = std::to_string(body.size());
        std::array<HeaderView, 8> sent;
        std::size_t sentCount = 0;
        const auto add = [&](const char* name, const char* value) {
            MHD_add_response_header(response, name, value);
            sent[sentCount++] = {name, value};
        };
        add(MHD_HTTP_HEADER_CONNECTION, "close");
        if (headers == Headers::Full) {
            add(MHD_HTTP_HEADER_SERVER, "IIS/6.0");
            add(MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
            add(MHD_HTTP_HEADER_PRAGMA, "no-cache");
            add(MHD_HTTP_HEADER_DATE, date.c_str());
        }
        if (contentType != nullptr) add(MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
        if (status == MHD_HTTP_METHOD_NOT_ALLOWED) add(MHD_HTTP_HEADER_ALLOW, "GET, POST, HEAD");
        if (status == MHD_HTTP_SERVICE_UNAVAILABLE) {
            add(MHD_HTTP_HEADER_RETRY_AFTER, kRetryAfterSeconds);
        }
        const MHD_Result queued = MHD_queue_response(connection, status, response);
        MHD_destroy_response(response);
        if (recorder) {
            // The library adds the length itself; the record shows it too.
            sent[sentCount++] = {MHD_HTTP_HEADER_CONTENT_LENGTH, length};
            record(connection, exchange, status, {sent.data(), sentCount}, body, outcome, callback);
        }
        return queued;
    }

    // Packs the exchange straight from the library's and our own memory: a
    // callback answered is a hot path, and building an ExchangeEntry would
    // cost it a score of allocations.
    void record(MHD_Connection* connection, const Exchange& exchange, unsigned status,
                std::span<const HeaderView> responseHeaders, std::string_view body, Outcome outcome,
                const CallbackRecord* callback) {
        // Views into the connection's memory, valid during this call; the
        // list keeps its room from one callback to the next.
        thread_local std::vector<HeaderView> requestHeaders;
        requestHeaders.clear();
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &collectHeader, &requestHeaders);
        const std::string peer = peerName(connection).withPort;
        ExchangeEntryView entry;
        entry.time = exchange.wallStarted;
        entry.kind = ExchangeKind::Callback;
        entry.direction = ExchangeDirection::In;
        entry.peer = peer;
        if (callback != nullptr) entry.serial = callback->deviceKey;
        entry.operation = targetPath(exchange.target);
        entry.method = exchange.method;
        entry.url = exchange.rawTarget;
        entry.requestHeaders = requestHeaders;
        entry.requestBody = exchange.body;
        entry.requestBodySize = exchange.bodySize;
        entry.status = static_cast<int>(status);
        entry.responseHeaders = responseHeaders;
        entry.responseBody = body;
        entry.responseBodySize = body.size();
        entry.durationMs =
            std::chrono::duration<double, std::milli>(Clock::now() - exchange.started).count();
        entry.outcome = outcome.text;
        entry.failed = outcome.failed;
        // A failing recorder must not take the server thread down with it.
        try {
            recorder->recordPacked(PackedExchange(entry));
        } catch (...) {
        }
    }

    MHD_Result answer(MHD_Connection* connection, Exchange& exchange) {
        const CallbackRoute route = routeOfTarget(exchange.target);
        if (route == CallbackRoute::Unknown) {
            return reply(connection, exchange, MHD_HTTP_NOT_FOUND, Headers::Full,
                         {"not found", true});
        }
        const char* contentType =
            MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
        const auto record = readCallbackRecord(
            route, requestParams(exchange.target, contentType ? contentType : "", exchange.body));
        // An unreadable time or count drops the callback without a trace.
        if (!record) {
            return reply(connection, exchange, MHD_HTTP_OK, Headers::Plain,
                         {"dropped: unreadable time or count", true});
        }
        deliver(route, connection, *record);
        if (route == CallbackRoute::Attendance) {
            return reply(connection, exchange, MHD_HTTP_OK, Headers::Full, {"accepted", false},
                         kAttendanceBody, "text/html; charset=ISO-8859-1", &*record);
        }
        return reply(connection, exchange, MHD_HTTP_OK, Headers::Full, {"accepted", false}, {},
                     nullptr, &*record);
    }

    void deliver(CallbackRoute route, MHD_Connection* connection, const CallbackRecord& record) {
        // A failing sink must not take the server thread down with it.
        if (sink) {
            try {
                sink(panelLine(route, record, labels));
            } catch (...) {
            }
        }
        if (eventSink) {
            try {
                eventSink(CallbackEvent{route, peerName(connection).address, record,
                                        std::chrono::system_clock::now()});
            } catch (...) {
            }
        }
    }

    // ---- request handling ----

    static Connection* connectionOf(MHD_Connection* connection) {
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* version, const char* uploadData,
                                size_t* uploadSize, void** requestCls) {
        auto* self = static_cast<Impl*>(cls);
        auto* exchange = static_cast<Exchange*>(*requestCls);
        if (exchange == nullptr) {
            // Not seen by the request-line hook; take what the library parsed.
            exchange = new (std::nothrow) Exchange{url != nullptr ? url : ""};
            if (exchange == nullptr) return MHD_NO;
            exchange->target = exchange->rawTarget;
            *requestCls = exchange;
        }
        try {
            if (!exchange->headersSeen) {
                exchange->headersSeen = true;
                return self->checkHead(connection, *exchange, method, version);
            }
            if (*uploadSize != 0) {
                self->takeBody(connection, *exchange, uploadData, *uploadSize);
                *uploadSize = 0;
                return MHD_YES;
            }
            if (exchange->refusal != 0) {
                return self->reply(connection, *exchange, exchange->refusal, Headers::Full,
                                   {exchange->refusalOutcome, true});
            }
            return self->answer(connection, *exchange);
        } catch (const std::bad_alloc&) {
            return MHD_NO;
        }
    }

    void takeBody(MHD_Connection* connection, Exchange& exchange, const char* data,
                  std::size_t size) {
        exchange.bodySize += size;
        if (auto* conn = connectionOf(connection)) conn->bodyBytes.fetch_add(size);
        if (exchange.refusal != 0) return;
        // Past the limit the rest is read and dropped, so the reply reaches a
        // client that sends chunks without a length.
        if (exchange.bodySize > kBodyLimit) {
            refuse(exchange, MHD_HTTP_CONTENT_TOO_LARGE, "body over limit");
            return;
        }
        if (exchange.chunked && exchange.body.size() + size > exchange.reserved) {
            // Chunks take the budget as they come, in steps so the shared
            // count is not touched for every piece.
            const std::size_t needed = exchange.body.size() + size - exchange.reserved;
            const std::size_t step =
                std::min(std::max<std::size_t>(needed, 16 * 1024), kBodyLimit - exchange.reserved);
            std::size_t taken = 0;
            if (reserve(step)) {
                taken = step;
            } else if (reserve(needed)) {
                taken = needed;
            } else {
                refuse(exchange, MHD_HTTP_SERVICE_UNAVAILABLE, "busy: body budget spent");
                return;
            }
            exchange.reserved += taken;
        }
        exchange.body.append(data, size);
    }

    void refuse(Exchange& exchange, unsigned status, const char* outcome) {
        exchange.refusal = status;
        exchange.refusalOutcome = outcome;
        std::string().swap(exchange.body);
        release(exchange);
    }

    // First call of a request, with the whole head received: refuse what will
    // not be served before any body is read.
    MHD_Result checkHead(MHD_Connection* connection, Exchange& exchange, std::string_view method,
                         const char* version) {
        exchange.method = method;
        if (auto* conn = connectionOf(connection)) {
            conn->bodyStart.store(Clock::now().time_since_epoch().count());
            conn->phase.store(Connection::Body);
        }
        if (!requestLineClean(exchange, method, version)) {
            return reply(connection, exchange, MHD_HTTP_BAD_REQUEST, Headers::Full,
                         {"refused: control character in the request line", true});
        }
        if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_POST &&
            method != MHD_HTTP_METHOD_HEAD) {
            return reply(connection, exchange, MHD_HTTP_METHOD_NOT_ALLOWED, Headers::Full,
                         {"refused: method not allowed", true});
        }
        HeaderScan scan;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, &scanHeader, &scan);
        if (scan.bytes > kHeaderBlockLimit) {
            return reply(connection, exchange, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                         Headers::Full, {"refused: header block over limit", true});
        }
        if (scan.lengthsDiffer) {
            return reply(connection, exchange, MHD_HTTP_BAD_REQUEST, Headers::Full,
                         {"refused: differing Content-Length values", true});
        }
        if (scan.transferEncodings > 0) {
            // Only chunked framing is understood; anything else is refused
            // before a body that cannot be delimited is waited for.
            if (scan.transferEncodings > 1 ||
                !equalsIgnoringCase(scan.transferEncoding, "chunked")) {
                return reply(connection, exchange, MHD_HTTP_NOT_IMPLEMENTED, Headers::Full,
                             {"refused: unsupported transfer coding", true});
            }
            // Two framings at once is how requests are smuggled.
            if (scan.contentLengths > 0) {
                return reply(connection, exchange, MHD_HTTP_BAD_REQUEST, Headers::Full,
                             {"refused: Content-Length with Transfer-Encoding", true});
            }
            exchange.chunked = true;
            return MHD_YES;
        }
        if (scan.contentLengths == 0) {
            if (method == MHD_HTTP_METHOD_POST) {
                return reply(connection, exchange, MHD_HTTP_LENGTH_REQUIRED, Headers::Full,
                             {"refused: length required", true});
            }
            return MHD_YES;
        }
        std::uint64_t size = 0;
        const std::string_view text = scan.firstLength;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
            return reply(connection, exchange, MHD_HTTP_BAD_REQUEST, Headers::Full,
                         {"refused: bad Content-Length", true});
        }
        if (size > kBodyLimit) {
            return reply(connection, exchange, MHD_HTTP_CONTENT_TOO_LARGE, Headers::Full,
                         {"refused: body over limit", true});
        }
        if (size == 0) return MHD_YES;
        if (!reserve(size)) {
            // A client waiting for "100 Continue" has sent nothing yet and
            // hears at once; any other is read to the end first, since
            // closing on unread bytes resets the connection and the reply is lost.
            if (scan.expectContinue) {
                return reply(connection, exchange, MHD_HTTP_SERVICE_UNAVAILABLE, Headers::Full,
                             {"busy: body budget spent", true});
            }
            refuse(exchange, MHD_HTTP_SERVICE_UNAVAILABLE, "busy: body budget spent");
            return MHD_YES;
        }
        exchange.reserved = size;
        exchange.body.reserve(size);
        return MHD_YES;
    }

    // No control character in the method or target. The library hands the
    // target over as a C string: a NUL in it shows as a target that ends
    // before the blank in front of the version.
    static bool requestLineClean(const Exchange& exchange, std::string_view method,
                                 const char* version) {
        const auto clean = [](std::string_view s) {
            return std::none_of(s.begin(), s.end(),
                                [](char c) { return isControl(static_cast<unsigned char>(c)); });
        };
        if (!clean(method) || !clean(exchange.rawTarget)) return false;
        if (exchange.rawTargetStart != nullptr && version != nullptr &&
            exchange.rawTargetStart < version) {
            const auto span = static_cast<std::size_t>(version - exchange.rawTargetStart);
            if (span != exchange.rawTarget.size() + 1) return false;
        }
        return true;
    }

    static void* onRequestLine(void* /*cls*/, const char* uri, MHD_Connection* /*connection*/) {
        auto* exchange = new (std::nothrow) Exchange;
        if (exchange == nullptr) return nullptr;
        try {
            exchange->rawTarget = uri != nullptr ? uri : "";
            exchange->target = originForm(exchange->rawTarget);
        } catch (const std::bad_alloc&) {
            delete exchange;
            return nullptr;
        }
        exchange->rawTargetStart = uri;
        return exchange;
    }

    static void onCompleted(void* cls, MHD_Connection* /*connection*/, void** requestCls,
                            MHD_RequestTerminationCode /*code*/) {
        auto* exchange = static_cast<Exchange*>(*requestCls);
        if (exchange != nullptr) static_cast<Impl*>(cls)->release(*exchange);
        delete exchange;
        *requestCls = nullptr;
    }

    // Every daemon's limits count only its own connections: the limits of the
    // whole server are kept here, and checked again once a connection is
    // counted (onConnection), since another daemon may accept at the same moment.
    static MHD_Result onAccept(void* cls, const sockaddr* addr, socklen_t /*length*/) {
        auto* self = static_cast<Impl*>(cls);
        std::lock_guard lock(self->connectionsMutex);
        if (self->connections.size() >= kConnectionLimit) return MHD_NO;
        const auto counted = self->perAddress.find(addressKey(addr));
        const bool full = self->perAddressLimit > 0 && counted != self->perAddress.end() &&
                          counted->second >= self->perAddressLimit;
        return full ? MHD_NO : MHD_YES;
    }

    static void onConnection(void* cls, MHD_Connection* connection, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new (std::nothrow) Connection;
            if (conn == nullptr) return;
            const auto* info =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = info != nullptr ? info->connect_fd : -1;
            const auto* peer =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
            std::lock_guard lock(self->connectionsMutex);
            try {
                conn->address = addressKey(peer != nullptr ? peer->client_addr : nullptr);
                self->connections.insert(conn);
                const unsigned fromThere = ++self->perAddress[conn->address];
                // Two daemons may both have let a connection in at the same
                // moment; the one over a limit is cut at once.
                if (conn->fd >= 0 &&
                    (self->connections.size() > kConnectionLimit ||
                     (self->perAddressLimit > 0 && fromThere > self->perAddressLimit))) {
                    shutdown(conn->fd, SHUT_RDWR);
                    conn->cut = true;
                }
            } catch (const std::bad_alloc&) {
                self->connections.erase(conn);
                delete conn;
                return;
            }
            *socketContext = conn;
            return;
        }
        auto* conn = static_cast<Connection*>(*socketContext);
        if (conn == nullptr) return;
        {
            std::lock_guard lock(self->connectionsMutex);
            self->connections.erase(conn);
            const auto counted = self->perAddress.find(conn->address);
            if (counted != self->perAddress.end() && --counted->second == 0) {
                self->perAddress.erase(counted);
            }
            if (conn->bodyBytes.load() != 0) self->bodiesSinceTrim = true;
        }
        delete conn;
        *socketContext = nullptr;
    }

    // Cuts connections whose head is late or whose body crawls: the library's
    // idle timer restarts on every byte, so a byte a second would hold a slot
    // for ever.
    void watch() {
        std::unique_lock wake(watchdogMutex);
        while (!watchdogWake.wait_for(wake, kWatchdogPeriod, [this] { return watchdogStop; })) {
            const auto now = Clock::now();
            bool trim = false;
            {
                std::lock_guard lock(connectionsMutex);
                for (Connection* conn : connections) {
                    if (conn->cut || conn->fd < 0 || !overdue(*conn, now)) continue;
                    // The library sees the end of the stream and closes it.
                    shutdown(conn->fd, SHUT_RDWR);
                    conn->cut = true;
                }
                // Bodies of up to a MiB leave freed pages inside the heap that
                // glibc keeps; give them back once the rush is over.
                if (connections.empty() && bodiesSinceTrim) {
                    bodiesSinceTrim = false;
                    trim = true;
                }
            }
            if (trim) malloc_trim(0);
        }
    }

    static bool overdue(const Connection& conn, Clock::time_point now) {
        switch (conn.phase.load()) {
            case Connection::Head:
                return now - conn.opened > kHeadDeadline;
            case Connection::Body: {
                const Clock::time_point since{Clock::duration{conn.bodyStart.load()}};
                const auto late = now - since - kHeadDeadline;
                if (late <= Clock::duration::zero()) return false;
                const double owed =
                    std::chrono::duration<double>(late).count() * static_cast<double>(kMinBodyRate);
                return static_cast<double>(conn.bodyBytes.load()) < owed;
            }
            default:
                return false;
        }
    }

    static void onLog(void* cls, const char* format, va_list args) {
        auto* self = static_cast<Impl*>(cls);
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        std::string_view message{text};
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
            message.remove_suffix(1);
        }
        std::lock_guard lock(self->logMutex);
        if (!self->capturingLog || message.empty()) return;
        if (!self->startLog.empty()) self->startLog += "; ";
        self->startLog += message;
    }
};

CallbackServer::CallbackServer(int port, LineSink sink)
    : impl_(std::make_unique<Impl>(port, std::move(sink))) {}

CallbackServer::~CallbackServer() {
    stop();
}

void CallbackServer::setLimits(std::size_t bodyBudget, unsigned connectionsPerAddress) {
    impl_->bodyBudget = bodyBudget;
    impl_->perAddressLimit = connectionsPerAddress;
}

void CallbackServer::setRecorder(std::shared_ptr<ExchangeRecorder> recorder) {
    impl_->recorder = std::move(recorder);
}

void CallbackServer::setEventSink(EventSink sink) {
    impl_->eventSink = std::move(sink);
}

void CallbackServer::setPanelLabels(PanelLabels labels) {
    impl_->labels = std::move(labels);
}

bool CallbackServer::start(std::string& error) {
    if (!impl_->daemons.empty()) return true;
    if (impl_->port < 1 || impl_->port > 65535) {
        error = "invalid port " + std::to_string(impl_->port);
        return false;
    }
    const auto cannotListen = [&](std::string_view why) {
        return "cannot listen on port " + std::to_string(impl_->port) + ": " + std::string(why);
    };
    const auto portTaken = [&](int errorNumber) {
        return cannotListen(std::strerror(errorNumber != 0 ? errorNumber : EADDRINUSE));
    };
    const int listening = openListeningSocket(impl_->port);
    if (listening < 0) {
        error = portTaken(errno);
        return false;
    }
    // Turbo: reads, writes and accepts are tried before asking epoll, which
    // saves a round through the event loop for every short callback. The
    // stop is signalled through the library's own event descriptor (ITC):
    // without one it shuts the listening socket down, which every thread shares.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                           MHD_USE_SUPPRESS_DATE_NO_CLOCK | MHD_USE_TURBO | MHD_USE_ITC;
    {
        std::lock_guard lock(impl_->logMutex);
        impl_->capturingLog = true;
        impl_->startLog.clear();
    }
    int startErrno = 0;
    for (unsigned i = listeningThreads(); i > 0; --i) {
        errno = 0;
        // Each daemon closes the descriptor it was given: each gets its own.
        const int fd = fcntl(listening, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            startErrno = errno;
            break;
        }
        MHD_Daemon* daemon = MHD_start_daemon(
            flags, static_cast<std::uint16_t>(impl_->port), &Impl::onAccept, impl_.get(),
            &Impl::onRequest, impl_.get(), MHD_OPTION_EXTERNAL_LOGGER, &Impl::onLog, impl_.get(),
            MHD_OPTION_URI_LOG_CALLBACK, &Impl::onRequestLine, impl_.get(),
            MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, impl_.get(),
            MHD_OPTION_NOTIFY_CONNECTION, &Impl::onConnection, impl_.get(),
            MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT,
            kConnectionLimit, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_END);
        if (daemon == nullptr) {
            startErrno = errno;
            close(fd);  // a socket it was given is left open when it fails
            break;
        }
        impl_->daemons.push_back(daemon);
        wakeOneThreadPerConnection(daemon, fd);
    }
    std::string log;
    {
        std::lock_guard lock(impl_->logMutex);
        impl_->capturingLog = false;
        log.swap(impl_->startLog);
    }
    if (impl_->daemons.size() < listeningThreads()) {
        for (MHD_Daemon* daemon : impl_->daemons) MHD_stop_daemon(daemon);
        impl_->daemons.clear();
        close(listening);
        error = !log.empty() ? cannotListen(log) : portTaken(startErrno);
        return false;
    }
    close(listening);  // the daemons hold their own descriptors of it
    impl_->watchdogStop = false;
    impl_->watchdog = std::thread([impl = impl_.get()] { impl->watch(); });
    return true;
}

void CallbackServer::stop() {
    if (impl_->daemons.empty()) return;
    {
        std::lock_guard lock(impl_->watchdogMutex);
        impl_->watchdogStop = true;
    }
    impl_->watchdogWake.notify_all();
    if (impl_->watchdog.joinable()) impl_->watchdog.join();
    for (MHD_Daemon* daemon : impl_->daemons) MHD_stop_daemon(daemon);
    impl_->daemons.clear();
}

bool CallbackServer::listening() const {
    return !impl_->daemons.empty();
}

int CallbackServer::port() const {
    return impl_->port;
}

}  // namespace facedesk
