// Callback receiver under load, on loopback only:
//  - requests per second with one request per connection (Connection: close)
//    at concurrency 1, 16 and 64, beside nginx serving the same 27-byte body
//    with a worker per core on another port, and the ratio of the two; once
//    on a quiet machine and once while a spinning thread per core keeps the
//    cores busy. Clients come from 16 loopback addresses, as terminals would,
//    so the per-address limit is in force but not what is measured;
//  - a burst of 10,000 callbacks, every one of which must reach the sink;
//  - 200 idle connections held open while a real callback is answered.
// Exits non-zero when a callback goes missing or the answer takes 1 s or more.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/nginx_peer.h"
#include "callbacks/callback_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kHost = "127.0.0.1";
constexpr int kFirstPort = 19960;
constexpr int kLastPort = 19969;
constexpr std::string_view kBody = R"({"result":1,"success":true})";
constexpr std::string_view kRequest =
    "GET /attendance?deviceKey=bench&personGuid=p1&time=1700000000000&type=face_0 HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\n"
    "Connection: close\r\n\r\n";
constexpr auto kTurnTime = 500ms;
constexpr int kTurns = 6;
constexpr int kConcurrencies[] = {1, 16, 64};
constexpr std::uint64_t kBurst = 10000;
constexpr int kIdleConnections = 200;

// Stands in for the window's sink: takes each line under a lock and returns.
class CountingSink {
public:
    void operator()(std::string line) {
        std::lock_guard lock(mutex_);
        ++lines_;
        last_ = std::move(line);
    }
    std::uint64_t lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::uint64_t lines_ = 0;
    std::string last_;
};

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kHost, &addr.sin_addr);
    return addr;
}

bool portFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in addr = loopback(port);
    const bool ok = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

bool replyIsGood(const std::string& reply) {
    return reply.starts_with("HTTP/1.1 200") && reply.ends_with(kBody);
}

struct LoadResult {
    std::uint64_t ok = 0;
    std::uint64_t failed = 0;
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? static_cast<double>(ok) / seconds : 0; }
    LoadResult& operator+=(const LoadResult& other) {
        ok += other.ok;
        failed += other.failed;
        seconds += other.seconds;
        return *this;
    }
};

// One thread keeps `concurrency` connections busy, each carrying one request
// and reading the reply until the server closes. Stops starting new requests
// after `runTime` or `maxRequests`, then waits for those in flight.
class LoadClient {
public:
    LoadClient(int port, int concurrency) : addr_(loopback(port)), slots_(concurrency) {
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].source = loopback(0);
            inet_pton(AF_INET, ("127.0.0." + std::to_string(10 + i % 16)).c_str(),
                      &slots_[i].source.sin_addr);
        }
    }

    LoadResult run(Clock::duration runTime, std::uint64_t maxRequests) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) return {};
        maxRequests_ = maxRequests;
        const auto start = Clock::now();
        deadline_ = start + runTime;
        // In-flight requests get a bounded time to finish; a stuck one fails.
        const auto hardStop = deadline_ + 5s;
        for (std::size_t i = 0; i < slots_.size(); ++i) startRequest(i);

        std::vector<epoll_event> events(slots_.size());
        while (inFlight_ > 0 && Clock::now() < hardStop) {
            const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
            for (int k = 0; k < n; ++k) onEvent(events[k].data.u32, events[k].events);
        }
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].fd >= 0) finish(i, false, false);
        }
        result_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        close(epoll_);
        return result_;
    }

private:
    struct Slot {
        sockaddr_in source{};
        int fd = -1;
        std::size_t sent = 0;
        bool receiving = false;
        std::string reply;
    };

    void startRequest(std::size_t i) {
        if (started_ >= maxRequests_ || Clock::now() >= deadline_) return;
        Slot& s = slots_[i];
        s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s.fd < 0) {
            ++result_.failed;
            return;
        }
        ++started_;
        ++inFlight_;
        s.sent = 0;
        s.receiving = false;
        s.reply.clear();
        if (bind(s.fd, reinterpret_cast<const sockaddr*>(&s.source), sizeof s.source) != 0) {
            finish(i, false, true);
            return;
        }
        if (connect(s.fd, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0 &&
            errno != EINPROGRESS) {
            finish(i, false, true);
            return;
        }
        epoll_event ev{};
        ev.events = EPOLLOUT;
        ev.data.u32 = static_cast<std::uint32_t>(i);
        epoll_ctl(epoll_, EPOLL_CTL_ADD, s.fd, &ev);
    }

    void onEvent(std::size_t i, std::uint32_t events) {
        Slot& s = slots_[i];
        if (s.fd < 0) return;
        if (!s.receiving) {
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) return finish(i, false, true);
            while (s.sent < kRequest.size()) {
                const ssize_t n =
                    send(s.fd, kRequest.data() + s.sent, kRequest.size() - s.sent, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EAGAIN) return;
                    return finish(i, false, true);
                }
                s.sent += static_cast<std::size_t>(n);
            }
            s.receiving = true;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u32 = static_cast<std::uint32_t>(i);
            epoll_ctl(epoll_, EPOLL_CTL_MOD, s.fd, &ev);
            return;
        }
        if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) return;
        char buf[4096];
        for (;;) {
            const ssize_t n = recv(s.fd, buf, sizeof buf, 0);
            if (n > 0) {
                s.reply.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EAGAIN) return;
            return finish(i, n == 0 && replyIsGood(s.reply), true);
        }
    }

    void finish(std::size_t i, bool good, bool next) {
        Slot& s = slots_[i];
        close(s.fd);
        s.fd = -1;
        --inFlight_;
        ++(good ? result_.ok : result_.failed);
        if (next) startRequest(i);
    }

    sockaddr_in addr_;
    std::vector<Slot> slots_;
    int epoll_ = -1;
    Clock::time_point deadline_;
    std::uint64_t maxRequests_ = 0;
    std::uint64_t started_ = 0;
    std::size_t inFlight_ = 0;
    LoadResult result_;
};

// From `source` (a loopback address), so idle clients and the timed one are
// different peers.
int connectBlocking(int port, const char* source) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from = loopback(0);
    inet_pton(AF_INET, source, &from.sin_addr);
    const sockaddr_in addr = loopback(port);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One callback on a fresh connection; the time until the server closed it,
// or a negative value when the reply was wrong or took over 5 s.
double timedCallback(int port) {
    const auto start = Clock::now();
    const int fd = connectBlocking(port, "127.0.0.2");
    if (fd < 0) return -1;
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(kRequest.size())) {
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
        if (n < 0) reply.clear();
    }
    close(fd);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return replyIsGood(reply) ? ms : -1;
}

}  // namespace

int main() {
    using facedesk::CallbackServer;
    CountingSink sink;
    std::unique_ptr<CallbackServer> server;
    int serverPort = 0;
    for (int p = kFirstPort; p <= kLastPort && !server; ++p) {
        auto candidate = std::make_unique<CallbackServer>(
            p, [&sink](std::string line) { sink(std::move(line)); });
        std::string error;
        if (candidate->start(error)) {
            server = std::move(candidate);
            serverPort = p;
        }
    }
    if (!server) {
        std::fprintf(stderr, "no free port in %d-%d for the callback server\n", kFirstPort,
                     kLastPort);
        return 1;
    }
    int nginxPort = 0;
    for (int p = serverPort + 1; p <= kLastPort && nginxPort == 0; ++p) {
        if (portFree(p)) nginxPort = p;
    }
    facedesk::bench::NginxPeer nginx;
    const bool haveNginx =
        nginxPort != 0 &&
        nginx.start(kHost, nginxPort, {"/", "text/html; charset=ISO-8859-1", std::string(kBody)},
                    "auto");
    if (!haveNginx) std::printf("nginx not available: throughput shown without comparison\n");

    int status = 0;
    std::printf(
        "Connection: close, one request per connection; per server and concurrency %d "
        "turns of %lld ms, alternating\n",
        kTurns, static_cast<long long>(kTurnTime.count()));
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (const bool busy : {false, true}) {
        // Spinners at the same priority as both servers: each server gets
        // what a loaded desktop leaves it.
        std::atomic<bool> spinning{busy};
        std::vector<std::thread> spinners;
        for (unsigned i = 0; busy && i < cores; ++i) {
            spinners.emplace_back([&spinning] {
                volatile std::uint64_t n = 0;
                while (spinning.load(std::memory_order_relaxed)) n = n + 1;
            });
        }
        std::printf("%s\n",
                    busy ? "cores kept busy by one spinning thread each:" : "quiet machine:");
        std::printf("%-12s %16s %16s %8s\n", "concurrency", "callbacks req/s", "nginx req/s",
                    "ratio");
        for (const int c : kConcurrencies) {
            // Short turns taken in alternation, so that a change in the
            // machine's other load during the run weighs on both servers alike.
            LoadResult ours;
            LoadResult theirs;
            for (int turn = 0; turn < kTurns; ++turn) {
                ours += LoadClient(serverPort, c).run(kTurnTime, UINT64_MAX);
                if (haveNginx) theirs += LoadClient(nginxPort, c).run(kTurnTime, UINT64_MAX);
            }
            const double ratio = theirs.perSecond() > 0 ? ours.perSecond() / theirs.perSecond() : 0;
            std::printf("%-12d %16.0f %16.0f %8.2f", c, ours.perSecond(), theirs.perSecond(),
                        ratio);
            if (haveNginx && c >= 16 && ratio < 0.95) std::printf("  BELOW TARGET 0.95");
            if (ours.failed + theirs.failed > 0) {
                std::printf("   (failed: callbacks %llu, nginx %llu)",
                            static_cast<unsigned long long>(ours.failed),
                            static_cast<unsigned long long>(theirs.failed));
            }
            std::printf("\n");
        }
        spinning = false;
        for (auto& t : spinners) t.join();
    }

    const std::uint64_t linesBefore = sink.lines();
    const LoadResult burst = LoadClient(serverPort, 16).run(60s, kBurst);
    const std::uint64_t lines = sink.lines() - linesBefore;
    std::printf("burst: %llu callbacks sent, %llu answered, %llu lines reached the sink (%.2f s)\n",
                static_cast<unsigned long long>(kBurst), static_cast<unsigned long long>(burst.ok),
                static_cast<unsigned long long>(lines), burst.seconds);
    if (burst.ok != kBurst || lines != kBurst) {
        std::printf("burst: MISMATCH\n");
        status = 1;
    }

    // From one address, beyond its connection limit: the callback comes from
    // another. Half of the idle clients never send a byte, half stop inside the request
    // line, as a slow or stuck client would.
    std::vector<int> idle;
    for (int i = 0; i < kIdleConnections; ++i) {
        const int fd = connectBlocking(serverPort, "127.0.0.1");
        if (fd < 0) break;
        if (i % 2 == 1) send(fd, "GET /attendance?ti", 18, MSG_NOSIGNAL);
        idle.push_back(fd);
    }
    const std::uint64_t idleBefore = sink.lines();
    const double ms = timedCallback(serverPort);
    const bool lineArrived = sink.lines() == idleBefore + 1;
    std::printf("%zu idle connections open: callback answered in %.2f ms%s\n", idle.size(), ms,
                lineArrived ? "" : " (no line reached the sink)");
    if (idle.size() != static_cast<std::size_t>(kIdleConnections) || ms < 0 || ms >= 1000 ||
        !lineArrived) {
        std::printf("idle connections: FAILED\n");
        status = 1;
    }
    for (const int fd : idle) close(fd);
    server->stop();
    return status;
}
