// The listening sockets of every terminal, on one epoll thread.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "sim/sim_internal.h"

namespace facedesk::sim {

Acceptor::~Acceptor() {
    stop();
}

// Call this before start(), which registers the listeners with epoll once. On failure only the new
// socket is closed; listeners added earlier stay.
bool Acceptor::listen(const in_addr& address, int port, Handler handler, std::string& error) {
    // Non-blocking, because loop() accepts until the call fails; on a blocking socket the last
    // accept would hang and starve the other listeners.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 128) != 0) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        error = std::string("cannot listen on ") + text + ":" + std::to_string(port) + ": " +
                std::strerror(errno);
        ::close(fd);
        return false;
    }
    auto listener = std::make_unique<Listener>();
    listener->fd = fd;
    listener->handler = std::move(handler);
    listeners_.push_back(std::move(listener));
    return true;
}

bool Acceptor::start(std::string& error) {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_ < 0 || wake_ < 0) {
        error = std::string("epoll: ") + std::strerror(errno);
        // Closes whichever of the two descriptors was opened, and the listening sockets too, so a
        // retry has to call listen() again.
        stop();
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The null pointer marks the wake descriptor; real listeners carry their own address, which
    // stays valid because the list holds them by pointer.
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    for (const auto& l : listeners_) {
        ev.data.ptr = l.get();
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, l->fd, &ev);
    }
    thread_ = std::thread([this] { loop(); });
    return true;
}

void Acceptor::loop() {
    epoll_event events[64];
    for (;;) {
        const int n = ::epoll_wait(epoll_, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            auto* l = static_cast<Listener*>(events[i].data.ptr);
            if (l == nullptr) return;  // woken to stop
            // Takes every waiting connection before going back to epoll. The registration is
            // level-triggered, so connections left after an error are reported again.
            for (;;) {
                sockaddr_storage peer{};
                socklen_t length = sizeof peer;
                const int fd =
                    ::accept4(l->fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
                if (fd < 0) {
                    // Out of descriptors: pause rather than spin on the ready socket.
                    if (errno == EMFILE || errno == ENFILE) {
                        // This pauses accepting for all listeners, since they share the one
                        // thread.
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                    break;
                }
                // The handler receives the descriptor and has to close it, as nothing here does.
                // It runs on the epoll thread, so a slow handler delays every other listener.
                l->handler(fd, peer, length);
            }
        }
    }
}

void Acceptor::stop() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
        // The thread must have ended before the descriptors it uses are closed below.
        thread_.join();
    }
    for (const auto& l : listeners_) ::close(l->fd);
    listeners_.clear();
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
    // With these reset and the list empty, a second stop(), such as the destructor's, finds
    // nothing to do.
    epoll_ = wake_ = -1;
}

}  // namespace facedesk::sim
