#pragma once
// A push service on a loopback address: accepts connections, records the lines
// its clients send, sends lines and closes connections when a test asks.
// One thread polls the listener and every connection; test calls are handed
// to it, so no descriptor is closed under a poll.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace facedesk::test {

class FakePushService {
public:
    // Port 0: the kernel picks one at the first start; later starts keep it.
    FakePushService(std::string host, int port) : host_(std::move(host)), port_(port) {}
    ~FakePushService() { stop(); }
    // A running service on a port the kernel picks, so test processes run in
    // parallel do not collide; null when it cannot listen.
    static std::unique_ptr<FakePushService> startOnFreePort(const std::string& host);

    FakePushService(const FakePushService&) = delete;
    FakePushService& operator=(const FakePushService&) = delete;

    // Binds and listens; false when the address cannot be bound.
    bool start();
    // Closes the listener and every connection (the service goes away).
    void stop();
    int port() const { return port_; }
    bool running() const { return thread_.joinable(); }

    // Bytes as they stand (add "\r\n" or "\n" yourself) to every open connection.
    void sendToAll(const std::string& bytes);
    // Closes every open connection; the listener stays.
    void closeAll();

    // Every line received so far, each with its line end as sent.
    std::vector<std::string> lines() const;
    std::size_t openConnections() const;
    std::size_t acceptedTotal() const;

    // Until at least `count` lines have arrived.
    bool waitForLines(std::size_t count, int timeoutMs = 5000) const;
    // Until exactly `count` connections are open.
    bool waitForConnections(std::size_t count, int timeoutMs = 5000) const;

private:
    void run();
    // Runs `task` on the service thread and waits until it has run.
    void onServiceThread(std::function<void()> task);
    void closeConnections();

    const std::string host_;
    int port_;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;

    struct Connection {
        int fd;
        std::string pending;
    };
    std::vector<Connection> connections_;  // service thread only

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::function<void()>> tasks_;
    std::vector<std::string> lines_;
    std::size_t open_ = 0;
    std::size_t accepted_ = 0;
    bool quit_ = false;
};

}  // namespace facedesk::test
