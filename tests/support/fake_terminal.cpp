/*
 * Serves canned HTTP replies over real sockets and records each parsed request. An acceptor thread
 * gives each connection a worker thread, which reads requests in turn, logs them, picks a reply by
 * path and sends, delays or drops it. Replies, log and open descriptors are shared under one mutex
 * between these threads and the test's calls. Stopping wakes the acceptor through a pipe and the
 * workers by shutting down their sockets, then joins them; replies and log outlive a restart.
 */
#include "tests/support/fake_terminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <set>
#include <thread>

namespace facedesk::test {

// --- replies -----------------------------------------------------------------

CannedReply CannedReply::json(std::string body) {
    // Status and content type stay at the defaults of CannedReply.
    CannedReply r;
    r.body = std::move(body);
    return r;
}

CannedReply CannedReply::html(int status, std::string reason, std::string body) {
    CannedReply r;
    r.status = status;
    r.reason = std::move(reason);
    r.contentType = "text/html; charset=ISO-8859-1";
    r.body = std::move(body);
    return r;
}

CannedReply CannedReply::html500() {
    return html(500, "Internal Server Error",
                "<html><head><title>500 Internal Server Error</title></head>"
                "<body><h1>Internal Server Error</h1></body></html>");
}

CannedReply CannedReply::emptyBody() {
    // Still a complete reply: the headers are sent with Content-Length 0.
    return json("");
}

CannedReply CannedReply::stall(int ms, std::string jsonBody) {
    // Only the delay is stored here; serve() waits that long before it sends the first byte.
    CannedReply r = json(std::move(jsonBody));
    r.stallMs = ms;
    return r;
}

CannedReply CannedReply::connectionReset() {
    CannedReply r;
    // serve() logs the request, then drops the connection without sending a reply.
    r.reset = true;
    return r;
}

// --- decoding ----------------------------------------------------------------

namespace {

// Returns -1 for anything but a hex digit, which decode() uses to spot a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns "a%20b+c" into "a b c" when plusIsBlank is set, else into "a b+c". An incomplete or
// invalid escape such as "%4" or "%zz" is kept as it stands.
std::string decode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsBlank) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // For "%41" this gives 4 * 16 + 1 = 65, the letter A.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, which keeps std::equal from reading past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The first of several equal names wins. A missing name and an empty value both give an empty
// string; hasField() tells them apart for form fields.
std::string lookup(const NameValues& items, std::string_view name) {
    for (const auto& [n, v] : items) {
        if (n == name) return v;
    }
    return {};
}

}  // namespace

std::string formDecode(std::string_view text) {
    return decode(text, true);
}

std::string percentDecode(std::string_view text) {
    return decode(text, false);
}

// Keeps order and duplicates: "a=1&b&c=" gives (a, 1), (b, empty) and (c, empty). Splitting comes
// before decoding, so an encoded "%26" or "%3D" stays part of its name or value.
NameValues splitPairs(std::string_view text, bool plusIsBlank) {
    NameValues out;
    if (text.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const auto amp = text.find('&', start);
        const std::string_view pair = text.substr(start, amp - start);
        // Only the first "=" divides, so "k=x=y" has the value "x=y".
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(decode(pair, plusIsBlank), "");
        } else {
            out.emplace_back(decode(pair.substr(0, eq), plusIsBlank),
                             decode(pair.substr(eq + 1), plusIsBlank));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

// Header names are compared without regard to case, as HTTP asks; field and query names must match
// exactly.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (equalsNoCase(n, name)) return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsNoCase(h.first, name); });
}

std::string RecordedRequest::field(std::string_view name) const {
    return lookup(fields, name);
}

bool RecordedRequest::hasField(std::string_view name) const {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& f) { return f.first == name; });
}

// Names come in the order sent, with repeats, so a test can check the exact form layout.
std::vector<std::string> RecordedRequest::fieldNames() const {
    std::vector<std::string> names;
    for (const auto& f : fields) names.push_back(f.first);
    return names;
}

std::string RecordedRequest::queryValue(std::string_view name) const {
    return lookup(queryPairs, name);
}

std::vector<std::string> RecordedRequest::queryNames() const {
    std::vector<std::string> names;
    for (const auto& q : queryPairs) names.push_back(q.first);
    return names;
}

// --- server ------------------------------------------------------------------

struct FakeTerminal::Impl {
    // Held for short steps only, never while a worker reads from or writes to its socket.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;  // stop, connection counts
    int listenFd = -1;
    // stop() writes one byte here to end the acceptor's poll, which has no timeout.
    int wakePipe[2] = {-1, -1};
    bool stopping = false;
    std::thread acceptor;
    // Threads of finished connections stay in the list until stop() joins them.
    std::list<std::thread> workers;
    // Connections still being served; stop() shuts these down, and the open count is the size of
    // this set.
    std::set<int> openFds;

    std::map<std::string, CannedReply> table;
    std::map<std::string, std::deque<CannedReply>> queued;
    CannedReply fallback =
        CannedReply::html(404, "Not Found", "<html><body><h1>404 Not Found</h1></body></html>");
    std::vector<RecordedRequest> log;
    int accepted = 0;

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The wake pipe is checked before the listener, so a pending connection does not delay
            // a stop.
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(mutex);
            // stop() may have begun after poll returned. Its pass over openFds would have missed
            // this descriptor, so it is closed here and gets no worker.
            if (stopping) {
                ::close(fd);
                return;
            }
            const int number = ++accepted;
            // Registered before the worker exists, so finish() has an entry to remove however soon
            // the connection ends.
            openFds.insert(fd);
            workers.emplace_back([this, fd, number] { serve(fd, number); });
            changed.notify_all();
        }
    }

    // Queued replies are used up first, then the path's fixed reply, then the fallback. With A and
    // B queued and T set, four requests get A, B, T, T.
    CannedReply pick(const std::string& path) {
        std::lock_guard lock(mutex);
        if (auto q = queued.find(path); q != queued.end() && !q->second.empty()) {
            CannedReply r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        if (auto t = table.find(path); t != table.end()) return t->second;
        return fallback;
    }

    // Repeats until everything is sent, since send may take only part; an interrupted call is
    // tried again.
    static bool sendAll(int fd, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until `buffer` holds at least `size` bytes; false at EOF or error.
    static bool fill(int fd, std::string& buffer, std::size_t size) {
        char chunk[16384];
        // May read more than asked for; the surplus stays in the buffer for the next step. A size
        // already reached, such as 0, returns without touching the socket.
        while (buffer.size() < size) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    void finish(int fd, bool reset) {
        {
            // The descriptor leaves the set before it is closed. Its number may be reused right
            // after close, and stop() must not shut down a stranger's socket.
            std::lock_guard lock(mutex);
            openFds.erase(fd);
        }
        if (reset) {
            // Lingering on with a time of zero makes close send a TCP reset instead of an orderly
            // end.
            const linger lg{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        ::close(fd);
        changed.notify_all();
    }

    // Handles one connection until the client closes it, a reply or request asks for closing, or
    // the service stops. The buffer lives across requests, so bytes of a following request that
    // arrive early are kept.
    void serve(int fd, int number) {
        std::string buffer;
        for (;;) {
            // Head.
            std::size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                // Asking for one byte more than is held waits for any new data; the search for the
                // blank line then runs again.
                if (!fill(fd, buffer, buffer.size() + 1)) return finish(fd, false);
            }
            RecordedRequest req;
            req.connection = number;
            const std::string head = buffer.substr(0, headEnd);
            buffer.erase(0, headEnd + 4);
            std::size_t lineEnd = head.find("\r\n");
            const std::string requestLine = head.substr(0, lineEnd);
            {
                const auto sp1 = requestLine.find(' ');
                // In "GET /a?x=1 HTTP/1.1" the blanks are at 3 and 10, so the target is the 6
                // characters from position 4. With one blank only, the rest of the line is the
                // target and the version keeps its default.
                const auto sp2 = requestLine.rfind(' ');
                req.method = requestLine.substr(0, sp1);
                req.target = sp1 == sp2 ? requestLine.substr(sp1 + 1)
                                        : requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
                if (sp1 != sp2) req.version = requestLine.substr(sp2 + 1);
            }
            while (lineEnd != std::string::npos) {
                const std::size_t start = lineEnd + 2;
                // On the last header no line end is found; substr then takes the rest of the head,
                // and the loop ends after this line.
                lineEnd = head.find("\r\n", start);
                const std::string line = head.substr(start, lineEnd - start);
                const auto colon = line.find(':');
                if (colon == std::string::npos) continue;
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                req.headers.emplace_back(line.substr(0, colon), value);
            }
            // Body (Content-Length only: the client never chunks a form).
            std::size_t length = 0;
            if (const std::string cl = req.header("Content-Length"); !cl.empty()) {
                length = std::stoul(cl);
            }
            // Without a Content-Length the length is 0 and this returns at once with an empty
            // body.
            if (!fill(fd, buffer, length)) return finish(fd, false);
            req.body = buffer.substr(0, length);
            buffer.erase(0, length);

            const auto q = req.target.find('?');
            req.path = req.target.substr(0, q);
            if (q != std::string::npos) {
                req.hasQuery = true;
                req.query = req.target.substr(q + 1);
                // A "+" stays a plus sign in the query but means a blank in the form body below.
                req.queryPairs = splitPairs(req.query, false);
            }
            if (req.header("Content-Type").starts_with("application/x-www-form-urlencoded")) {
                req.fields = splitPairs(req.body, true);
            }
            // Taken now, like the path, because the request is moved into the log below.
            const bool clientCloses = equalsNoCase(req.header("Connection"), "close");
            const std::string path = req.path;
            {
                std::lock_guard lock(mutex);
                // Logged before any reply goes out, so a client that has its answer can already
                // find the request in the log, resets and stalls included.
                log.push_back(std::move(req));
            }

            const CannedReply reply = pick(path);
            if (reply.reset) return finish(fd, true);
            if (reply.stallMs > 0) {
                std::unique_lock lock(mutex);
                // The wait releases the mutex, so other connections go on meanwhile. It returns
                // true only when the service is stopping; otherwise the delay has passed and the
                // reply is sent.
                if (changed.wait_for(lock, std::chrono::milliseconds(reply.stallMs),
                                     [&] { return stopping; })) {
                    // finish() locks the same mutex, which is not recursive.
                    lock.unlock();
                    return finish(fd, false);
                }
            }
            std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason +
                              "\r\nContent-Type: " + reply.contentType +
                              "\r\nContent-Length: " + std::to_string(reply.body.size()) + "\r\n";
            for (const auto& h : reply.extraHeaders) out += h + "\r\n";
            if (reply.closeAfter) out += "Connection: close\r\n";
            out += "\r\n";
            out += reply.body;
            // If neither side asks to close, the loop goes on to the next request on this
            // connection.
            if (!sendAll(fd, out) || reply.closeAfter || clientCloses) return finish(fd, false);
        }
    }
};

FakeTerminal::FakeTerminal() : d(std::make_unique<Impl>()) {}

FakeTerminal::~FakeTerminal() {
    stop();
}

// Returns false for an address that is not dotted IPv4 or cannot be bound. Nothing in Impl marks
// the service as running until the acceptor thread starts.
bool FakeTerminal::start(const std::string& address, int port) {
    stop();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
        ::pipe(d->wakePipe) != 0) {
        ::close(fd);
        return false;
    }
    d->listenFd = fd;
    d->stopping = false;
    // Connection numbers begin at 1 again after each start, while the request log keeps its older
    // entries.
    d->accepted = 0;
    d->acceptor = std::thread([this] { d->acceptLoop(); });
    return true;
}

void FakeTerminal::stop() {
    if (!d->acceptor.joinable()) return;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        // Shutdown makes a blocked recv or send return, so the worker ends by itself. Closing is
        // left to the worker, which still uses the descriptor.
        for (const int fd : d->openFds) ::shutdown(fd, SHUT_RDWR);
    }
    // Wakes the workers that are waiting out a stalled reply.
    d->changed.notify_all();
    const char wake = 1;
    [[maybe_unused]] const auto n = ::write(d->wakePipe[1], &wake, 1);
    // Joined before the workers, so that none can be added after the list is taken.
    d->acceptor.join();
    std::list<std::thread> workers;
    {
        std::lock_guard lock(d->mutex);
        // The list is moved out so that the joins run without the mutex, which each worker needs
        // in finish().
        workers.swap(d->workers);
    }
    for (auto& t : workers) t.join();
    ::close(d->listenFd);
    ::close(d->wakePipe[0]);
    ::close(d->wakePipe[1]);
    d->listenFd = d->wakePipe[0] = d->wakePipe[1] = -1;
}

bool FakeTerminal::running() const {
    return d->acceptor.joinable();
}

void FakeTerminal::setReply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(d->mutex);
    d->table[path] = std::move(reply);
}

// Each queued reply serves one request; several for the same path are used in the order added.
void FakeTerminal::queueReply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(d->mutex);
    d->queued[path].push_back(std::move(reply));
}

void FakeTerminal::setDefaultReply(CannedReply reply) {
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(reply);
}

// Returns a copy, so workers can go on logging while the test looks at it.
std::vector<RecordedRequest> FakeTerminal::requests() const {
    std::lock_guard lock(d->mutex);
    return d->log;
}

RecordedRequest FakeTerminal::lastRequest() const {
    std::lock_guard lock(d->mutex);
    // An empty log gives a default request instead of reading past the end.
    return d->log.empty() ? RecordedRequest{} : d->log.back();
}

std::size_t FakeTerminal::requestCount() const {
    std::lock_guard lock(d->mutex);
    return d->log.size();
}

void FakeTerminal::clearRequests() {
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

// Counts connections since the last start, closed ones included.
int FakeTerminal::acceptedConnections() const {
    std::lock_guard lock(d->mutex);
    return d->accepted;
}

int FakeTerminal::openConnections() const {
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->openFds.size());
}

// Waits for exactly n, so 0 waits until the clients have gone; false when the time runs out first.
bool FakeTerminal::waitForOpenConnections(int n, int timeoutMs) const {
    std::unique_lock lock(d->mutex);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return static_cast<int>(d->openFds.size()) == n; });
}

}  // namespace facedesk::test
