#pragma once
// Internal to the simulator: what its services share. Not for use outside sim/.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/simulator.h"
#include "sim/terminal_model.h"

namespace facedesk::sim {

// Raised once on stop; every wait of the simulator ends early when it is.
class StopSignal {
public:
    void reset();
    void raise();
    bool raised() const;
    // Sleeps `duration`; false when the signal was raised meanwhile.
    bool sleepFor(std::chrono::milliseconds duration) const;
    template <typename Clock, typename Duration>
    bool sleepUntil(std::chrono::time_point<Clock, Duration> when) const {
        std::unique_lock lock(mutex_);
        return !changed_.wait_until(lock, when, [this] { return raised_; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
};

struct CallbackStats {
    std::atomic<std::uint64_t> queued{0};
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> answered{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<int> pending{0};  // queued or in flight
    CallbackCounts counts() const;
};

// How one HTTP request is answered: a body (prefix, then `fillA` repeated
// `countA` times, `fillB` repeated `countB` times, then suffix, so huge
// bodies are made while sending), and the ways of misbehaving.
struct HttpAnswer {
    int status = 200;
    std::string contentType = "application/json;charset=UTF-8";
    std::string prefix;
    char fillA = 'A';
    std::uint64_t countA = 0;
    char fillB = ']';
    std::uint64_t countB = 0;
    std::string suffix;
    std::vector<std::string> extraHeaders;
    int stallMs = 0;
    bool reset = false;
    bool closeAfter = false;
    std::int64_t trickleBytesPerSecond = 0;
    bool truncated = false;
    bool chunked = false;     // no length announced; chunks
    bool untilClose = false;  // no length, no chunks: ended by closing
    // Body bytes handed to the connection are added here.
    std::atomic<std::uint64_t>* sentBytes = nullptr;

    std::uint64_t size() const { return prefix.size() + countA + countB + suffix.size(); }
    char at(std::uint64_t offset) const;
};

class CallbackSender;

struct Terminal::Impl {
    Impl(const TerminalConfig& config, const SimulatorConfig& simConfig, ModelSettings model);

    TerminalConfig config;
    const SimulatorConfig& simConfig;
    StopSignal* stop = nullptr;
    CallbackSender* sender = nullptr;
    in_addr ip{};

    mutable std::mutex modelMutex;
    TerminalModel model;

    mutable std::mutex mutex;  // everything below
    mutable std::condition_variable changed;
    std::deque<RecordedRequest> log;
    std::size_t logBytes = 0;
    std::deque<std::string> ftpLog;
    std::map<std::string, PhotoBytes> cannedPhotos;  // by FTP path
    std::map<std::string, CannedReply> table;
    std::map<std::string, std::deque<CannedReply>> queued;
    std::optional<CannedReply> fallback;
    std::vector<Fault> faults;
    int accepted = 0;
    int open = 0;
    int ftpSessions = 0;
    std::shared_ptr<CallbackStats> callbacks = std::make_shared<CallbackStats>();
    std::atomic<std::uint64_t> httpBodyBytes{0};
    std::atomic<std::uint64_t> ftpDataBytes{0};

    // Logs the request and decides its answer (canned reply, fault, or the
    // terminal's own); the callbacks it causes go to the sender.
    HttpAnswer serve(RecordedRequest request);
    void emit(std::vector<OutgoingCallback> outgoing);
    void line(const std::string& text) const;
    void logFtp(const std::string& command);
    // FTP: a photo's bytes (generated ones made outside the model's lock),
    // and how it is to be served.
    std::optional<std::string> ftpRead(const std::string& path) const;
    bool ftpIsDirectory(const std::string& path) const;
    PhotoFaults ftpFaults(const std::string& path) const;
    // Connection bookkeeping for the HTTP service; returns the new number.
    int connectionOpened();
    void connectionClosed();
    int openCount() const;
};

// libcurl sender of every terminal's callbacks: one thread, a bounded queue
// per terminal, a deadline per callback, never waiting for a slow receiver.
class CallbackSender {
public:
    static constexpr int kPendingPerTerminal = 64;

    CallbackSender(std::function<void(const std::string&)> line, int deadlineMs);
    ~CallbackSender();
    bool start(std::string& error);
    // Sends what is queued and in flight for up to `drain`, then drops the rest.
    void stop(std::chrono::milliseconds drain);
    void submit(const std::shared_ptr<CallbackStats>& stats, const std::string& from,
                OutgoingCallback callback);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The HTTP side: one libmicrohttpd daemon without listening sockets of its
// own, fed the connections that the acceptor takes on every terminal's port.
class HttpService {
public:
    static constexpr std::size_t kBodyLimit = kRequestBodyLimit;

    HttpService(const StopSignal& stop, std::function<Terminal::Impl*(in_addr)> lookup);
    ~HttpService();
    bool start(std::string& error);
    // Takes over an accepted socket (closed on failure).
    void addConnection(int fd, const sockaddr_storage& peer, socklen_t length);
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The FTP side: one thread per control connection, a few per terminal.
class FtpService {
public:
    static constexpr int kSessionsPerTerminal = 16;

    explicit FtpService(const StopSignal& stop);
    ~FtpService();
    void addConnection(int fd, Terminal::Impl& terminal, const std::string& peerHost);
    void stop();

private:
    struct Session;
    void run(Session& session, Terminal::Impl& terminal);

    const StopSignal& stop_;
    std::mutex mutex_;
    std::list<Session> sessions_;
};

// Listening sockets of every terminal, served by one epoll thread.
class Acceptor {
public:
    using Handler = std::function<void(int fd, const sockaddr_storage& peer, socklen_t length)>;
    ~Acceptor();
    bool listen(const in_addr& address, int port, Handler handler, std::string& error);
    bool start(std::string& error);
    // Closes every listening socket; the ports are free when it returns.
    void stop();

private:
    void loop();
    struct Listener {
        int fd = -1;
        Handler handler;
    };
    std::vector<std::unique_ptr<Listener>> listeners_;
    int epoll_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

std::string hostOf(const sockaddr_storage& address);
// "HH:MM:SS" of the host's clock, for exchange lines.
std::string clockText();

}  // namespace facedesk::sim
