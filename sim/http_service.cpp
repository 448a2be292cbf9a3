// The terminals' HTTP interface on libmicrohttpd: one daemon, a thread per
// connection (a stalled or trickled reply holds only its own connection),
// fed by the acceptor. Each connection belongs to the terminal whose address
// it was accepted on.
#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "sim/sim_internal.h"

namespace facedesk::sim {

namespace {

// Sockets come in through addConnection, and onConnection ties each one to a terminal before its
// first request. For a request, onRequestLine makes an Exchange, and onAccess passes it to
// onRequest once for the headers, once for each piece of body and once at the end. That last call
// builds a RecordedRequest, lets the terminal serve it and has execute turn the HttpAnswer into a
// library response, streamed by BodyStream where a plain copy will not do. onCompleted then frees
// the Exchange. Waits inside a reply watch the shared StopSignal, so it should be raised before
// stop, which waits for the connection threads.
constexpr unsigned kIdleTimeoutSeconds = 60;
// Counted over all terminals together, since they share the one daemon.
constexpr unsigned kConnectionLimit = 4000;
// 1 MiB for each connection's thread, so 4000 connections reserve about 3.9 GiB of address space,
// though not that much memory. The type matters: the daemon's variadic option reads a size_t.
constexpr std::size_t kThreadStack = 1u << 20;
// The piece size suggested to the library for BodyStream::read; it may ask for less at a time.
constexpr std::size_t kBlock = 16 * 1024;

// Lives from the started to the closed notification as the library's socket context, so requests
// that reuse a connection share its number. A null terminal means none was found for the local
// address, and onRequest then drops the connection.
struct Connection {
    Terminal::Impl* terminal = nullptr;
    int number = 0;
};

// One request in progress; made when its request line arrives.
struct Exchange {
    std::string target;  // raw, with the query
    std::string body;
    // Tells the first call, which brings the headers alone, from the last one, which has no upload
    // data either.
    bool started = false;
    // Once set, the body stays empty and later pieces are thrown away until the request ends.
    bool tooLarge = false;
};

// Streams an answer's body, slowly or cut short when it says so.
struct BodyStream {
    // Owned here, because the library reads the body after execute has returned.
    HttpAnswer answer;
    // Borrowed from the service; it must outlive every reply still being sent.
    const StopSignal* stop = nullptr;
    // The trickle clock starts when the stream is made, after any stall in execute, so a stall
    // earns no bytes.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    // The library passes in pos the number of body bytes handed over so far and takes back either
    // a count or an end code. An end with error makes it close the connection instead of finishing
    // the reply properly.
    static ssize_t read(void* cls, std::uint64_t pos, char* buf, std::size_t max) {
        auto* self = static_cast<BodyStream*>(cls);
        const HttpAnswer& a = self->answer;
        const std::uint64_t total = a.size();
        if (pos >= total) return MHD_CONTENT_READER_END_OF_STREAM;
        // A truncated reply stops halfway and lets the connection go down.
        const std::uint64_t end = a.truncated ? total / 2 : total;
        // With 1000 bytes and truncated set, end is 500: the client is promised 1000, gets 500 and
        // sees the connection close. An empty body has already ended normally above.
        if (pos >= end) return MHD_CONTENT_READER_END_WITH_ERROR;
        std::uint64_t count = std::min<std::uint64_t>(max, end - pos);
        if (a.trickleBytesPerSecond > 0) {
            // The bytes the rate allows by now; wait for the next one if none.
            for (;;) {
                // At 10 bytes a second with pos 5, after 0.52 s allowed is 5, which is not past
                // pos, so the loop sleeps. At 0.62 s allowed is 6 and one byte goes out. Counting
                // from the start keeps the average rate right even when single sleeps run long.
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - self->start)
                        .count();
                const auto allowed =
                    static_cast<std::uint64_t>(elapsed * double(a.trickleBytesPerSecond));
                if (allowed > pos) {
                    count = std::min<std::uint64_t>(count, allowed - pos);
                    break;
                }
                // allowed is at most pos here, so the unsigned subtraction gives at least 1 and
                // cannot wrap.
                const double wait = double(pos + 1 - allowed) / double(a.trickleBytesPerSecond);
                // Adding 1 makes up for the fraction the cast cuts off, so the sleep does not end
                // just short of the next byte. The cap of 100 ms keeps very slow rates looking at
                // the clock again.
                const auto ms = std::clamp<long>(static_cast<long>(wait * 1000) + 1, 1, 100);
                if (!self->stop->sleepFor(std::chrono::milliseconds(ms))) {
                    return MHD_CONTENT_READER_END_WITH_ERROR;
                }
            }
        }
        // Replies without a rate never sleep above, so this check is what ends a long one at its
        // next piece when the simulator stops.
        if (self->stop->raised()) return MHD_CONTENT_READER_END_WITH_ERROR;
        for (std::uint64_t i = 0; i < count; ++i) buf[i] = a.at(pos + i);
        // Counts bytes handed to the library, which is not proof that the client received them.
        if (a.sentBytes != nullptr) *a.sentBytes += count;
        return static_cast<ssize_t>(count);
    }
    // The library calls this when it lets go of the response, whether the reply was completed or
    // broken off.
    static void release(void* cls) { delete static_cast<BodyStream*>(cls); }
};

// Called for one header at a time; MHD_YES asks for the next. Repeated names stay separate pairs,
// and a header without a value gets an empty one.
MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<NameValues*>(cls)->emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// Gives back what onConnection stored, which is null when its allocation failed.
Connection* connectionOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
}

int socketOf(MHD_Connection* c) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
    return info != nullptr ? info->connect_fd : -1;
}

// Dropped with a TCP reset and nothing before it, as a terminal that drops a
// connection does. The library would shut the socket down (a FIN) before
// closing it; disconnecting it first (connect to AF_UNSPEC) sends the reset
// at once and leaves nothing to shut down.
MHD_Result resetConnection(MHD_Connection* c) {
    const int fd = socketOf(c);
    if (fd >= 0) {
        // Linger on with zero seconds makes closing discard unsent data and reset the connection.
        const linger lg{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        sockaddr none{};
        none.sa_family = AF_UNSPEC;
        connect(fd, &none, sizeof none);
    }
    // MHD_NO makes the library end the connection. The descriptor stays the library's to close, so
    // it must not be closed here.
    return MHD_NO;
}

MHD_Result queueJson(MHD_Connection* c, unsigned status, const std::string& body, bool close) {
    // The body is copied because callers pass a temporary, which is gone before the reply has been
    // sent.
    MHD_Response* r = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                                      MHD_RESPMEM_MUST_COPY);
    if (r == nullptr) return MHD_NO;
    MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json;charset=UTF-8");
    // Closing matters when a request is refused at its headers: body bytes still on their way must
    // not be read as the next request.
    if (close) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result q = MHD_queue_response(c, status, r);
    // Queueing takes a reference of its own, so this gives up ours, and the response lives on
    // until it has been sent. It is needed when queueing fails, too.
    MHD_destroy_response(r);
    return q;
}

}  // namespace

// The daemon holds this object's address as the argument of its callbacks, so it must stay in
// place while the daemon runs.
struct HttpService::Impl {
    const StopSignal& stop;
    std::function<Terminal::Impl*(in_addr)> lookup;
    // Null while stopped; start, addConnection and stop all go by it.
    MHD_Daemon* daemon = nullptr;

    Impl(const StopSignal& s, std::function<Terminal::Impl*(in_addr)> l)
        : stop(s), lookup(std::move(l)) {}

    // Takes the answer by value so that a streamed one can be moved into its BodyStream. A reset
    // comes first and skips the stall along with everything else.
    MHD_Result execute(MHD_Connection* c, HttpAnswer answer) {
        if (answer.reset) return resetConnection(c);
        // The sleep blocks this connection's own thread. A stop during it drops the connection
        // without a reply.
        if (answer.stallMs > 0 && !stop.sleepFor(std::chrono::milliseconds(answer.stallMs))) {
            return MHD_NO;
        }
        // Copied out now, because answer may be moved into the BodyStream below and its strings
        // are needed after that.
        const int status = answer.status;
        const std::string contentType = answer.contentType;
        const std::vector<std::string> headers = answer.extraHeaders;
        const bool closeAfter = answer.closeAfter;
        const bool untilClose = answer.untilClose;
        MHD_Response* r;
        // When none of these holds, prefix is the whole body and can be copied into the response
        // in one go.
        const bool streamed = answer.trickleBytesPerSecond > 0 || answer.truncated ||
                              answer.chunked || untilClose || answer.countA + answer.countB > 0;
        if (streamed) {
            // Without a length the library sends chunks, unless told to
            // answer as an HTTP/1.0 server would: then closing ends the body.
            const std::uint64_t size =
                answer.chunked || untilClose ? MHD_SIZE_UNKNOWN : answer.size();
            // The size was read before this move. A truncated answer that is neither chunked nor
            // ended by closing thus still announces its full length, which lets the client notice
            // the missing half.
            auto* body = new (std::nothrow) BodyStream{std::move(answer), &stop};
            if (body == nullptr) return MHD_NO;
            r = MHD_create_response_from_callback(size, kBlock, &BodyStream::read, body,
                                                  &BodyStream::release);
            if (r == nullptr) {
                // Without a response nobody will call release, so the stream is freed here; after
                // success it belongs to the library.
                delete body;
                return MHD_NO;
            }
        } else {
            r = MHD_create_response_from_buffer(answer.prefix.size(), answer.prefix.data(),
                                                MHD_RESPMEM_MUST_COPY);
            if (r == nullptr) return MHD_NO;
            // Counted in full at once, whereas a streamed body is counted piece by piece.
            if (answer.sentBytes != nullptr) *answer.sentBytes += answer.prefix.size();
        }
        if (untilClose) MHD_set_response_options(r, MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
        if (!contentType.empty()) {
            MHD_add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, contentType.c_str());
        }
        // Each entry has the form "Name: value": "X-A:  1" gives the name X-A and the value 1. An
        // entry without a colon is skipped, and a value of spaces alone becomes empty.
        for (const std::string& h : headers) {
            const auto colon = h.find(':');
            if (colon == std::string::npos) continue;
            std::string value = h.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            MHD_add_response_header(r, h.substr(0, colon).c_str(), value.c_str());
        }
        if (closeAfter) MHD_add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
        const MHD_Result q = MHD_queue_response(c, static_cast<unsigned>(status), r);
        MHD_destroy_response(r);
        return q;
    }

    // MHD_YES without a queued response asks the library to go on reading; MHD_NO drops the
    // connection. The same Exchange must come with every call of a request.
    MHD_Result onRequest(MHD_Connection* c, const char* url, const char* method,
                         const char* version, const char* upload, std::size_t* uploadSize,
                         Exchange& exchange) {
        Connection* conn = connectionOf(c);
        if (conn == nullptr || conn->terminal == nullptr) return MHD_NO;
        if (!exchange.started) {
            exchange.started = true;
            // Refused before any of the body is read.
            const char* length =
                MHD_lookup_connection_value(c, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
            // A length of exactly kBodyLimit passes. A chunked body has no length to look at and
            // is caught below while it arrives. A number too big for the type saturates and is
            // refused.
            if (length != nullptr && std::strtoull(length, nullptr, 10) > kBodyLimit) {
                return queueJson(c, MHD_HTTP_CONTENT_TOO_LARGE, failureReply("请求过大"), true);
            }
            return MHD_YES;
        }
        if (*uploadSize != 0) {
            // Past the limit the rest is read and dropped, then refused.
            if (!exchange.tooLarge && exchange.body.size() + *uploadSize > kBodyLimit) {
                // The library takes a response at the headers or after the whole body, not in
                // between, so the refusal is noted here and sent by the last call.
                exchange.tooLarge = true;
                // Swapping gives the memory back at once; clear would keep it allocated.
                std::string().swap(exchange.body);
            }
            // Kept or dropped, the piece is then reported as used up by zeroing the size;
            // otherwise the library would offer the same bytes again.
            if (!exchange.tooLarge) exchange.body.append(upload, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange.tooLarge) {
            return queueJson(c, MHD_HTTP_CONTENT_TOO_LARGE, failureReply("请求过大"), true);
        }

        RecordedRequest req;
        req.connection = conn->number;
        req.method = method != nullptr ? method : "";
        req.version = version != nullptr ? version : "";
        // The raw target is preferred because url has already lost its query and its escapes.
        req.target = exchange.target.empty() && url != nullptr ? url : exchange.target;
        const auto q = req.target.find('?');
        // Cut at the question mark before decoding, so an escaped one stays in the path:
        // "/a%3Fb?x=1" gives the path "/a?b" and the query "x=1".
        req.path = percentDecode(req.target.substr(0, q));
        if (q != std::string::npos) {
            // Keeps "/a?" apart from "/a", as both have an empty query.
            req.hasQuery = true;
            req.query = req.target.substr(q + 1);
            req.queryPairs = splitPairs(req.query, false);
        }
        MHD_get_connection_values(c, MHD_HEADER_KIND, &collectHeader, &req.headers);
        req.body = std::move(exchange.body);
        const std::string type = req.header("Content-Type");
        // The media type is 33 characters long. Comparing just those lets a parameter such as ";
        // charset=UTF-8" follow.
        if (type.size() >= 33 &&
            equalsNoCase(type.substr(0, 33), "application/x-www-form-urlencoded")) {
            req.fields = splitPairs(req.body, true);
        }
        // An exception must not travel through the library's C frames, so running out of memory
        // costs this connection alone.
        try {
            return execute(c, conn->terminal->serve(std::move(req)));
        } catch (const std::bad_alloc&) {
            return MHD_NO;
        }
    }

    static MHD_Result onAccess(void* cls, MHD_Connection* c, const char* url, const char* method,
                               const char* version, const char* upload, std::size_t* uploadSize,
                               void** requestCls) {
        auto* exchange = static_cast<Exchange*>(*requestCls);
        // Normally onRequestLine has made the Exchange. If it could not, one is made from url, and
        // the request goes on without its query.
        if (exchange == nullptr) {
            exchange = new (std::nothrow) Exchange{url != nullptr ? url : ""};
            if (exchange == nullptr) return MHD_NO;
            *requestCls = exchange;
        }
        return static_cast<Impl*>(cls)->onRequest(c, url, method, version, upload, uploadSize,
                                                  *exchange);
    }

    // What this returns arrives in onAccess as *requestCls. It runs before the headers are read
    // and is where the target can still be had with its query.
    static void* onRequestLine(void*, const char* uri, MHD_Connection*) {
        return new (std::nothrow) Exchange{uri != nullptr ? uri : ""};
    }

    // Runs for finished and broken-off requests alike; a null pointer is fine for delete.
    static void onCompleted(void*, MHD_Connection*, void** requestCls, MHD_RequestTerminationCode) {
        delete static_cast<Exchange*>(*requestCls);
        *requestCls = nullptr;
    }

    static void onConnection(void* cls, MHD_Connection* c, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            sockaddr_storage local{};
            socklen_t length = sizeof local;
            const int fd = socketOf(c);
            auto* conn = new (std::nothrow) Connection;
            // The context stays null, and onRequest refuses whatever comes on this connection.
            if (conn == nullptr) return;
            // The local end is the address the client dialled, which is what tells the terminals
            // apart. The lookup takes IPv4 addresses, so other families find no terminal.
            if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                local.ss_family == AF_INET) {
                conn->terminal = self->lookup(reinterpret_cast<sockaddr_in&>(local).sin_addr);
            }
            // Paired with connectionClosed below; both are skipped when there is no terminal, so
            // the terminal's count stays balanced.
            if (conn->terminal != nullptr) conn->number = conn->terminal->connectionOpened();
            *socketContext = conn;
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* conn = static_cast<Connection*>(*socketContext);
            if (conn != nullptr && conn->terminal != nullptr) conn->terminal->connectionClosed();
            delete conn;
            *socketContext = nullptr;
        }
    }

    static void onLog(void*, const char*, va_list) {
        // Broken clients are the simulator's daily bread: nothing to report.
    }
};

HttpService::HttpService(const StopSignal& stop, std::function<Terminal::Impl*(in_addr)> lookup)
    : d(std::make_unique<Impl>(stop, std::move(lookup))) {}

// The connection threads use Impl, so they must have ended before it is destroyed.
HttpService::~HttpService() {
    stop();
}

bool HttpService::start(std::string& error) {
    if (d->daemon != nullptr) return true;
    // The daemon opens no port of its own, and the ITC channel wakes it when a socket is added.
    // poll is used because select cannot take descriptors from 1024 up.
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD |
                           MHD_USE_POLL | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC |
                           MHD_USE_ERROR_LOG;
    // The logger comes first so that it is in place while the remaining options are read. The list
    // is variadic: each value must have exactly the type the library expects, each callback is
    // followed by its argument, and MHD_OPTION_END must close it.
    d->daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &Impl::onAccess, d.get(), MHD_OPTION_EXTERNAL_LOGGER,
        &Impl::onLog, d.get(), MHD_OPTION_URI_LOG_CALLBACK, &Impl::onRequestLine, d.get(),
        MHD_OPTION_NOTIFY_COMPLETED, &Impl::onCompleted, d.get(), MHD_OPTION_NOTIFY_CONNECTION,
        &Impl::onConnection, d.get(), MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_THREAD_STACK_SIZE, kThreadStack,
        MHD_OPTION_END);
    if (d->daemon == nullptr) {
        error = "cannot start the HTTP service";
        return false;
    }
    return true;
}

// Takes over fd in every case, so the caller must neither use nor close it afterwards.
void HttpService::addConnection(int fd, const sockaddr_storage& peer, socklen_t length) {
    if (d->daemon == nullptr) {
        ::close(fd);
        return;
    }
    // The library closes the socket itself when it cannot take it.
    MHD_add_connection(d->daemon, fd, reinterpret_cast<const sockaddr*>(&peer), length);
}

// Returns once the connection threads have ended. The daemon pointer has no lock, so nobody may
// still be calling addConnection by then. A second call does nothing.
void HttpService::stop() {
    if (d->daemon == nullptr) return;
    MHD_stop_daemon(d->daemon);
    d->daemon = nullptr;
}

}  // namespace facedesk::sim
