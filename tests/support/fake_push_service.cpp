/*
 * Runs a small line-based TCP server on one thread, which polls a wake descriptor, the listener
 * and the open connections. Test calls that touch connections are queued as tasks, and the wake
 * descriptor gets the thread out of poll to run them. Received lines and connection counts are
 * shared under a mutex, and a condition variable tells waiting tests of changes. The descriptors
 * are opened before the thread starts and closed after it has been joined.
 */
#include "tests/support/fake_push_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>

namespace facedesk::test {

std::unique_ptr<FakePushService> FakePushService::startOnFreePort(const std::string& host) {
    auto service = std::make_unique<FakePushService>(host, 0);
    return service->start() ? std::move(service) : nullptr;
}

bool FakePushService::start() {
    stop();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (inet_pton(AF_INET, host_.c_str(), &addr.sin_addr) != 1) return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return false;
    const int on = 1;
    // Lets a restart bind the same port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    socklen_t length = sizeof addr;
    // Stores the port the kernel chose, so port() reports it and a later start() binds it again.
    if (port_ == 0 && ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port_ = ntohs(addr.sin_port);
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    {
        std::lock_guard lock(mutex_);
        quit_ = false;
    }
    thread_ = std::thread([this] { run(); });
    return true;
}

void FakePushService::stop() {
    // A joinable thread is the mark of a running service, so a second stop() does nothing.
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    // The thread closes the client connections as it ends; only then may the descriptors it polls
    // be closed.
    thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

// Must not be called from the service thread itself, which would then wait for a task only it can
// run. Does nothing when the service is not running.
void FakePushService::onServiceThread(std::function<void()> task) {
    if (!thread_.joinable()) return;
    // Shared ownership lets the queued function, which must be copyable, hold the promise, which
    // is not.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back([task = std::move(task), done] {
            task();
            done->set_value();
        });
    }
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
    finished.wait();
}

void FakePushService::sendToAll(const std::string& bytes) {
    onServiceThread([this, bytes] {
        for (const auto& c : connections_) {
            std::size_t sent = 0;
            // send may take only part of the bytes, so the loop goes on from where it stopped. An
            // error ends the loop for this connection only; MSG_NOSIGNAL prevents a SIGPIPE when
            // the client has gone.
            while (sent < bytes.size()) {
                const ssize_t n =
                    ::send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
    });
}

void FakePushService::closeAll() {
    onServiceThread([this] { closeConnections(); });
}

// Touches connections_ without a lock and so must run on the service thread. The total of accepted
// connections is kept.
void FakePushService::closeConnections() {
    for (const auto& c : connections_) ::close(c.fd);
    connections_.clear();
    std::lock_guard lock(mutex_);
    open_ = 0;
    changed_.notify_all();
}

void FakePushService::run() {
    for (;;) {
        // Rebuilt each round: slots 0 and 1 are fixed, and connection k sits in slot k + 2.
        std::vector<pollfd> fds{{wakeFd_, POLLIN, 0}, {listenFd_, POLLIN, 0}};
        for (const auto& c : connections_) fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;

        if (fds[0].revents != 0) {
            // Reading resets the eventfd counter, so several wake-ups may merge into one; hence
            // the whole task list is taken below.
            std::uint64_t count;
            (void)!::read(wakeFd_, &count, sizeof count);
            std::vector<std::function<void()>> tasks;
            bool quit;
            {
                std::lock_guard lock(mutex_);
                tasks.swap(tasks_);
                quit = quit_;
            }
            // Tasks run with the mutex released, because closeConnections() locks it. They run
            // before the quit check, so a caller waiting for its task is let go.
            for (auto& t : tasks) t();
            if (quit) break;
            continue;  // the connection list may have changed
        }
        if (fds[1].revents != 0) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // Added at the end, so the slots polled in this round still match their
                // connections; the new one is first read in the next round.
                connections_.push_back({fd, {}});
                std::lock_guard lock(mutex_);
                ++open_;
                ++accepted_;
                changed_.notify_all();
            }
        }
        std::vector<int> gone;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            auto& c = connections_[i - 2];
            char chunk[4096];
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n <= 0) {
                // Removal waits until after the loop, as erasing here would shift the connections
                // behind this one out of step with their slots.
                gone.push_back(c.fd);
                continue;
            }
            c.pending.append(chunk, static_cast<std::size_t>(n));
            std::size_t lf;
            // One chunk may hold several lines or part of one: after "AB\nC", the line "AB\n" is
            // recorded and "C" waits for more bytes.
            while ((lf = c.pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(c.pending.substr(0, lf + 1));
                c.pending.erase(0, lf + 1);
                changed_.notify_all();
            }
        }
        for (int fd : gone) {
            ::close(fd);
            std::erase_if(connections_, [fd](const Connection& c) { return c.fd == fd; });
            std::lock_guard lock(mutex_);
            --open_;
            changed_.notify_all();
        }
    }
    closeConnections();
}

std::vector<std::string> FakePushService::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t FakePushService::openConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t FakePushService::acceptedTotal() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

// Counts all lines since construction, as neither start() nor stop() clears them.
bool FakePushService::waitForLines(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return lines_.size() >= count; });
}

bool FakePushService::waitForConnections(std::size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return open_ == count; });
}

}  // namespace facedesk::test
