/*
 * Runs two scripted loopback servers for client tests: an HTTP peer that answers every request
 * with a generated body, and an FTP responder that streams generated bytes over an active-mode
 * data connection. Each owns an Acceptor, whose single thread accepts a connection and hands it to
 * the peer's serve() until that returns. Both serve() loops take requests off the socket with
 * readUntil() and send bodies through stream(), which sets the pace and counts the bytes. Stopping
 * has to wake that thread wherever it blocks, so sockets are tracked and timed waits go through
 * Acceptor::pause().
 */
#include "tests/support/hostile_peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace facedesk::test {

namespace {

// Accepts dotted IPv4 text only; a host name makes inet_pton fail, and no lookup is tried.
bool toAddress(const std::string& address, int port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

// One send() may take only part of the data, so this loops until all of it is handed over.
// MSG_NOSIGNAL turns a connection the client has closed into a false return instead of a SIGPIPE
// that would end the test process.
bool sendAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool sendAll(int fd, const std::string& text) {
    return sendAll(fd, text.data(), text.size());
}

// Accepts connections on one address and serves them one at a time on its
// own thread, until stopped; stop() shuts down whatever is open.
class Acceptor {
public:
    // A std::thread destroyed while still joinable terminates the process, so the thread is joined
    // here at the latest.
    ~Acceptor() { stop(); }

    // When this returns true the socket is already listening, so a client may connect at once. The
    // fields the thread reads are set before it is created, which is why they need no lock here.
    bool start(const std::string& address, int port, std::function<void(int)> serve) {
        stop();
        sockaddr_in addr{};
        if (!toAddress(address, port, addr)) return false;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // Lets a test bind the same port again while connections of an earlier run are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The pipe comes last, so whichever step fails, the socket is the only thing to close.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 16) != 0 || ::pipe(wake_) != 0) {
            ::close(fd);
            return false;
        }
        listenFd_ = fd;
        stopping_ = false;
        serve_ = std::move(serve);
        thread_ = std::thread([this] { loop(); });
        return true;
    }

    void stop() {
        // Makes a second stop(), or one without a successful start(), do nothing.
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // Shut down rather than closed: a blocked recv() or send() returns, while the
            // descriptor still belongs to the serving thread, which closes it itself.
            for (const int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        changed_.notify_all();
        const char byte = 1;
        // Wakes the poll() in loop(), which neither the shutdown nor the condition variable
        // reaches.
        [[maybe_unused]] const auto n = ::write(wake_[1], &byte, 1);
        // The listener and the pipe are closed only after the join, because loop() uses them until
        // it returns.
        thread_.join();
        ::close(listenFd_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        listenFd_ = wake_[0] = wake_[1] = -1;
    }

    // Waits `ms`; false when the peer is being stopped.
    bool pause(int ms) {
        std::unique_lock lock(mutex_);
        // wait_for() returns the predicate's value, so a full wait gives true and a stop, even one
        // made before the call, gives false at once.
        return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopping_; });
    }

    // Sockets that stop() must be able to interrupt.
    void track(int fd) {
        std::lock_guard lock(mutex_);
        // A socket registered after stop() has walked the set would be missed and could block the
        // join, so it is shut down here.
        if (stopping_) ::shutdown(fd, SHUT_RDWR);
        open_.insert(fd);
    }
    // Call this before closing the socket; otherwise stop() could shut down an unrelated
    // descriptor that was given the same number.
    void untrack(int fd) {
        std::lock_guard lock(mutex_);
        open_.erase(fd);
    }

private:
    void loop() {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the listener, so a stop wins over a connection that is waiting at the
            // same moment.
            if (fds[1].revents) return;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            track(fd);
            // Runs on this thread, so a second client waits in the listen backlog until the first
            // one's session ends.
            serve_(fd);
            untrack(fd);
            ::close(fd);
        }
    }

    // Guards stopping_ and open_ once the thread is running.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::set<int> open_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::function<void(int)> serve_;
    std::thread thread_;
};

// Reads up to and including the next "\r\n" (or "\r\n\r\n" for a head) into
// `line`, keeping what follows in `buffer`; false at EOF.
bool readUntil(int fd, std::string& buffer, const std::string& end, std::string& line) {
    char chunk[4096];
    for (;;) {
        // The buffer is searched before reading, since one recv() can bring several lines. With
        // "USER a\r\nPASS b\r\n" buffered, the first call yields "USER a" and the second "PASS b"
        // without touching the socket. The terminator is consumed but not put in `line`.
        if (const auto at = buffer.find(end); at != std::string::npos) {
            line = buffer.substr(0, at);
            buffer.erase(0, at + end.size());
            return true;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// The body byte at `offset` of a body of `size` bytes: a JSON reply whose
// "data" text is as long as needed, so a body that does arrive whole parses.
char bodyByte(std::uint64_t offset, std::uint64_t size) {
    static const std::string head = R"({"success":true,"data":")";
    static const std::string tail = R"("})";
    // The head is 24 bytes and the tail 2, so a size under 26 cannot hold the JSON and is all
    // spaces. A size of 30 gives the head at 0 to 23, four 'x' at 24 to 27 and the tail at 28 and
    // 29.
    if (size < head.size() + tail.size()) return ' ';
    if (offset < head.size()) return head[offset];
    if (offset >= size - tail.size()) return tail[offset - (size - tail.size())];
    return 'x';
}

// Sends `total` generated bytes at `bytesPerSecond` (0: full speed) through
// `put`, counting what went out; false once `put` fails or the peer stops.
bool stream(Acceptor& acceptor, std::uint64_t total, int bytesPerSecond,
            std::atomic<std::uint64_t>& sent,
            const std::function<bool(const char*, std::size_t)>& put) {
    // Eight ticks make a second, hence the division by 8 below: 8000 bytes per second go out as
    // 1000 bytes every 125 ms. Rates under 8 would round to zero, so a piece is at least one byte.
    constexpr int kTickMs = 125;
    const std::size_t piece =
        bytesPerSecond > 0 ? std::max<std::size_t>(1, static_cast<std::size_t>(bytesPerSecond) / 8)
                           : 64 * 1024;
    std::string block;
    for (std::uint64_t offset = 0; offset < total;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece, total - offset));
        block.resize(n);
        // Each byte is computed from its offset, so a body of any length needs only one block in
        // memory.
        for (std::size_t i = 0; i < n; ++i) block[i] = bodyByte(offset + i, total);
        if (!put(block.data(), n)) return false;
        offset += n;
        // Counts pieces that `put` accepted in full; that means handed to the local socket, not
        // read by the client. A piece that fails midway is not counted.
        sent += n;
        // There is no wait after the last piece. At full speed there is none at all, and a stop
        // shows up as a failing send on the tracked socket.
        if (bytesPerSecond > 0 && offset < total && !acceptor.pause(kTickMs)) return false;
    }
    return true;
}

std::size_t contentLength(const std::string& head) {
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // does not count. The 17 below is the length of this search text; strtoul skips the blanks
    // after it.
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return std::strtoul(lower.c_str() + at + 17, nullptr, 10);
}

}  // namespace

// --- HTTP --------------------------------------------------------------------

struct StreamingHttpPeer::Impl {
    Acceptor acceptor;
    StreamingReply reply;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<int> requests{0};

    // Serves requests on one connection until the client closes it, a send fails or the framing
    // calls for a close. Returning is what closes the connection, as the acceptor does so
    // afterwards.
    void serve(int fd) {
        std::string buffer, head;
        while (readUntil(fd, buffer, "\r\n\r\n", head)) {
            // Skip the request body.
            for (std::size_t left = contentLength(head + "\r\n"); left > 0;) {
                if (buffer.empty()) {
                    char chunk[4096];
                    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                    if (n <= 0) return;
                    buffer.append(chunk, static_cast<std::size_t>(n));
                }
                // Takes no more than the body, so bytes of a following request stay buffered for
                // the next round.
                const std::size_t take = std::min(left, buffer.size());
                buffer.erase(0, take);
                left -= take;
            }
            ++requests;
            using Framing = StreamingReply::Framing;
            std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/json;charset=UTF-8\r\n";
            switch (reply.framing) {
                case Framing::ContentLength:
                    out += "Content-Length: " + std::to_string(reply.bodyBytes) + "\r\n\r\n";
                    break;
                case Framing::Chunked:
                    out += "Transfer-Encoding: chunked\r\n\r\n";
                    break;
                // No length is announced, so the close after the body is its only end mark.
                case Framing::UntilClose:
                    out += "Connection: close\r\n\r\n";
                    break;
            }
            if (!sendAll(fd, out)) return;
            const bool chunked = reply.framing == Framing::Chunked;
            const bool whole =
                stream(acceptor, reply.bodyBytes, reply.bytesPerSecond, sent,
                       [&](const char* data, std::size_t n) {
                           if (!chunked) return sendAll(fd, data, n);
                           char size[32];
                           // Chunk sizes are hexadecimal: a full-speed piece of 65536 bytes is
                           // announced as "10000".
                           std::snprintf(size, sizeof size, "%zx\r\n", n);
                           return sendAll(fd, size) && sendAll(fd, data, n) && sendAll(fd, "\r\n");
                       });
            // A body cut short ends the connection without the final zero chunk, so the client can
            // tell it is incomplete.
            if (!whole) return;
            if (chunked && !sendAll(fd, "0\r\n\r\n")) return;
            if (reply.framing == Framing::UntilClose) return;
        }
    }
};

StreamingHttpPeer::StreamingHttpPeer() : d(std::make_unique<Impl>()) {}
StreamingHttpPeer::~StreamingHttpPeer() {
    // The thread uses the other members of Impl, so it must be joined before any of them is
    // destroyed.
    stop();
}

bool StreamingHttpPeer::start(const std::string& address, int port, StreamingReply reply) {
    d->reply = reply;
    // Counters start afresh with each run and stay readable after stop().
    d->sent = 0;
    d->requests = 0;
    return d->acceptor.start(address, port, [this](int fd) { d->serve(fd); });
}

void StreamingHttpPeer::stop() {
    d->acceptor.stop();
}

std::uint64_t StreamingHttpPeer::bodyBytesSent() const {
    return d->sent;
}

int StreamingHttpPeer::requests() const {
    return d->requests;
}

// --- FTP ---------------------------------------------------------------------

struct FtpResponder::Impl {
    Acceptor acceptor;
    FtpResponderOptions options;
    std::atomic<std::uint64_t> sent{0};
    // Guards commands, which the serving thread appends to while a test may be reading them.
    mutable std::mutex mutex;
    std::vector<std::string> commands;

    // "EPRT |1|127.0.0.1|40123|" or "PORT 127,0,0,1,156,187".
    static bool dataAddress(const std::string& verb, const std::string& arg, sockaddr_in& out) {
        std::string host;
        int port = -1;
        if (verb == "EPRT") {
            if (arg.size() < 2) return false;
            const char delim = arg[0];
            std::vector<std::string> parts;
            std::size_t start = 1;
            for (std::size_t at; (at = arg.find(delim, start)) != std::string::npos; start = at + 1)
                parts.push_back(arg.substr(start, at - start));
            if (parts.size() < 3 || parts[0] != "1") return false;
            host = parts[1];
            port = std::atoi(parts[2].c_str());
        } else {
            int h[4], p[2];
            if (std::sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &h[0], &h[1], &h[2], &h[3], &p[0],
                            &p[1]) != 6)
                return false;
            host = std::to_string(h[0]) + "." + std::to_string(h[1]) + "." + std::to_string(h[2]) +
                   "." + std::to_string(h[3]);
            // The port comes as high and low byte: 156,187 is 156 * 256 + 187 = 40123.
            port = p[0] * 256 + p[1];
        }
        return port > 0 && toAddress(host, port, out);
    }

    void serve(int fd) {
        auto reply = [fd](const std::string& text) { return sendAll(fd, text + "\r\n"); };
        if (!reply("220 responder ready")) return;
        std::string buffer, line;
        sockaddr_in data{};
        // Set by a good EPRT or PORT and used up by one RETR, so each transfer needs a new address
        // command.
        bool haveData = false;
        while (readUntil(fd, buffer, "\r\n", line)) {
            {
                std::lock_guard lock(mutex);
                commands.push_back(line);
            }
            const auto space = line.find(' ');
            // Without a space the whole line is the verb. The comparison is case-sensitive, so
            // "retr" gets the 502 reply.
            const std::string verb = line.substr(0, space);
            const std::string arg = space == std::string::npos ? "" : line.substr(space + 1);
            bool ok = true;
            if (verb == "USER") {
                ok = reply("331 send the password");
            } else if (verb == "PASS") {
                ok = reply("230 logged in");
            } else if (verb == "PWD") {
                ok = reply("257 \"/\" is the current directory");
            } else if (verb == "CWD") {
                ok = reply("250 directory changed");
            } else if (verb == "TYPE") {
                ok = reply("200 type set");
            } else if (verb == "EPRT" || verb == "PORT") {
                haveData = dataAddress(verb, arg, data);
                ok = reply(haveData ? "200 active data connection noted" : "501 bad address");
            } else if (verb == "SIZE") {
                ok = reply(options.sizeReply >= 0 ? "213 " + std::to_string(options.sizeReply)
                                                  : "502 SIZE not implemented");
            } else if (verb == "RETR") {
                ok = retrieve(fd, data, haveData, reply);
                haveData = false;
            } else if (verb == "QUIT") {
                reply("221 bye");
                return;
            } else {
                ok = reply("502 not implemented");
            }
            if (!ok) return;
        }
    }

    // Connects out to the client's noted address and streams generated bytes; the requested file
    // name plays no part. Returns whether the control connection still works, so a refused or
    // aborted transfer leaves the session open for further commands.
    template <typename Reply>
    bool retrieve(int control, const sockaddr_in& address, bool haveData, const Reply& reply) {
        (void)control;
        if (!haveData) return reply("425 no data connection");
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address)) {
            if (fd >= 0) ::close(fd);
            return reply("425 cannot open the data connection");
        }
        // From here stop() can break a send() blocked on a client that does not read.
        acceptor.track(fd);
        const bool sent150 = reply("150 opening binary mode data connection");
        // The stall falls after the 150 reply, with the data connection open but quiet. False
        // means a stop cut it short.
        const bool silent = options.stallMs == 0 || acceptor.pause(options.stallMs);
        const bool whole =
            sent150 && silent &&
            stream(acceptor, options.streamBytes, options.bytesPerSecond, sent,
                   [fd](const char* bytes, std::size_t n) { return sendAll(fd, bytes, n); });
        // The data connection is closed before the final reply, since its close marks the end of
        // the file for the client.
        acceptor.untrack(fd);
        ::close(fd);
        if (!sent150) return false;
        return reply(whole ? "226 transfer complete" : "426 transfer aborted");
    }
};

FtpResponder::FtpResponder() : d(std::make_unique<Impl>()) {}
FtpResponder::~FtpResponder() {
    stop();
}

bool FtpResponder::start(const std::string& address, int port, FtpResponderOptions options) {
    d->options = options;
    d->sent = 0;
    {
        std::lock_guard lock(d->mutex);
        d->commands.clear();
    }
    return d->acceptor.start(address, port, [this](int fd) { d->serve(fd); });
}

void FtpResponder::stop() {
    d->acceptor.stop();
}

std::uint64_t FtpResponder::bytesSent() const {
    return d->sent;
}

std::vector<std::string> FtpResponder::commands() const {
    // The copy is made under the lock, so the caller's list stays unchanged while the session goes
    // on recording.
    std::lock_guard lock(d->mutex);
    return d->commands;
}

}  // namespace facedesk::test
