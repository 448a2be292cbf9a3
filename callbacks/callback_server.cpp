#include "callbacks/callback_server.h"

#include <microhttpd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string_view>

#include "callbacks/callback_record.h"
#include "callbacks/panel_lines.h"

namespace facedesk {

namespace {

constexpr std::string_view kAttendanceBody = R"({"result":1,"success":true})";
// The library's default keeps idle connections forever.
constexpr unsigned kIdleTimeoutSeconds = 10;
constexpr unsigned kConnectionLimit = 1000;

// One request in progress; created when its request line arrives.
struct Exchange {
    std::string target;  // raw, still percent-encoded, with the query
    std::string body;
    bool headersSeen = false;
    bool tooLarge = false;
};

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

MHD_Result reply(MHD_Connection* connection, unsigned status, Headers headers,
                 std::string_view body = {}, const char* contentType = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.empty() ? "" : body.data()), MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    if (headers == Headers::Full) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_SERVER, "IIS/6.0");
        MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
        MHD_add_response_header(response, MHD_HTTP_HEADER_PRAGMA, "no-cache");
        MHD_add_response_header(response, MHD_HTTP_HEADER_DATE, httpDate().c_str());
    }
    if (contentType != nullptr) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    }
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, POST, HEAD");
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

const char* requestHeader(MHD_Connection* connection, const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

bool ipv6Available() {
    const int fd = socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

}  // namespace

struct CallbackServer::Impl {
    int port;
    LineSink sink;
    MHD_Daemon* daemon = nullptr;

    // Library messages are kept only while starting, to explain a failure.
    std::mutex logMutex;
    bool capturingLog = false;
    std::string startLog;

    MHD_Result answer(MHD_Connection* connection, const Exchange& exchange) {
        const CallbackRoute route = routeOfTarget(exchange.target);
        if (route == CallbackRoute::Unknown)
            return reply(connection, MHD_HTTP_NOT_FOUND, Headers::Full);
        const char* contentType = requestHeader(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
        const auto record = readCallbackRecord(
            route, requestParams(exchange.target, contentType ? contentType : "", exchange.body));
        // An unreadable time or count drops the callback without a trace.
        if (!record) return reply(connection, MHD_HTTP_OK, Headers::Plain);
        deliver(panelLine(route, *record));
        if (route == CallbackRoute::Attendance) {
            return reply(connection, MHD_HTTP_OK, Headers::Full, kAttendanceBody,
                         "text/html; charset=ISO-8859-1");
        }
        return reply(connection, MHD_HTTP_OK, Headers::Full);
    }

    void deliver(std::string line) {
        if (!sink) return;
        // A failing sink must not take the server thread down with it.
        try {
            sink(std::move(line));
        } catch (...) {
        }
    }

    static MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url,
                                const char* method, const char* /*version*/, const char* uploadData,
                                size_t* uploadSize, void** requestCls) {
        auto* self = static_cast<Impl*>(cls);
        auto* exchange = static_cast<Exchange*>(*requestCls);
        if (exchange == nullptr) {
            exchange = new (std::nothrow) Exchange{url != nullptr ? url : ""};
            if (exchange == nullptr) return MHD_NO;
            *requestCls = exchange;
        }
        if (!exchange->headersSeen) {
            exchange->headersSeen = true;
            return checkHeaders(connection, method);
        }
        if (*uploadSize != 0) {
            // Past the limit the rest is read and dropped, so the 413 reaches
            // a client that sends chunks without a length.
            if (!exchange->tooLarge && exchange->body.size() + *uploadSize > kBodyLimit) {
                exchange->tooLarge = true;
                std::string().swap(exchange->body);
            }
            if (!exchange->tooLarge) exchange->body.append(uploadData, *uploadSize);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (exchange->tooLarge) return reply(connection, MHD_HTTP_CONTENT_TOO_LARGE, Headers::Full);
        try {
            return self->answer(connection, *exchange);
        } catch (const std::bad_alloc&) {
            return MHD_NO;
        }
    }

    // First call of a request: refuse what will not be served before any
    // body is read.
    static MHD_Result checkHeaders(MHD_Connection* connection, std::string_view method) {
        if (method != MHD_HTTP_METHOD_GET && method != MHD_HTTP_METHOD_POST &&
            method != MHD_HTTP_METHOD_HEAD) {
            return reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, Headers::Full);
        }
        const char* length = requestHeader(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length != nullptr) {
            const std::string_view text{length};
            std::uint64_t size = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), size);
            if (ec != std::errc{} || end != text.data() + text.size()) {
                return reply(connection, MHD_HTTP_BAD_REQUEST, Headers::Full);
            }
            if (size > kBodyLimit) {
                return reply(connection, MHD_HTTP_CONTENT_TOO_LARGE, Headers::Full);
            }
        } else if (method == MHD_HTTP_METHOD_POST &&
                   requestHeader(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING) == nullptr) {
            return reply(connection, MHD_HTTP_LENGTH_REQUIRED, Headers::Full);
        }
        return MHD_YES;
    }

    static void* onRequestLine(void* /*cls*/, const char* uri, MHD_Connection* /*connection*/) {
        return new (std::nothrow) Exchange{uri != nullptr ? uri : ""};
    }

    static void onCompleted(void* /*cls*/, MHD_Connection* /*connection*/, void** requestCls,
                            MHD_RequestTerminationCode /*code*/) {
        delete static_cast<Exchange*>(*requestCls);
        *requestCls = nullptr;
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

CallbackServer::CallbackServer(int port, LineSink sink) : impl_(std::make_unique<Impl>()) {
    impl_->port = port;
    impl_->sink = std::move(sink);
}

CallbackServer::~CallbackServer() {
    stop();
}

bool CallbackServer::start(std::string& error) {
    if (impl_->daemon != nullptr) return true;
    if (impl_->port < 1 || impl_->port > 65535) {
        error = "invalid port " + std::to_string(impl_->port);
        return false;
    }
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG |
                     MHD_USE_SUPPRESS_DATE_NO_CLOCK;
    // One socket serves both families; without IPv6 on the system, IPv4 alone.
    if (ipv6Available()) flags |= MHD_USE_DUAL_STACK;
    {
        std::lock_guard lock(impl_->logMutex);
        impl_->capturingLog = true;
        impl_->startLog.clear();
    }
    errno = 0;
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, static_cast<std::uint16_t>(impl_->port), nullptr, nullptr, &Impl::onRequest,
        impl_.get(), MHD_OPTION_EXTERNAL_LOGGER, &Impl::onLog, impl_.get(),
        MHD_OPTION_URI_LOG_CALLBACK, &Impl::onRequestLine, impl_.get(), MHD_OPTION_NOTIFY_COMPLETED,
        &Impl::onCompleted, impl_.get(), MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit, MHD_OPTION_END);
    const int startErrno = errno;
    std::string log;
    {
        std::lock_guard lock(impl_->logMutex);
        impl_->capturingLog = false;
        log.swap(impl_->startLog);
    }
    if (daemon == nullptr) {
        error = !log.empty() ? log
                             : "cannot listen on port " + std::to_string(impl_->port) + ": " +
                                   std::strerror(startErrno != 0 ? startErrno : EADDRINUSE);
        return false;
    }
    impl_->daemon = daemon;
    return true;
}

void CallbackServer::stop() {
    if (impl_->daemon == nullptr) return;
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
}

bool CallbackServer::listening() const {
    return impl_->daemon != nullptr;
}

int CallbackServer::port() const {
    return impl_->port;
}

}  // namespace facedesk
