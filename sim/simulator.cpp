/*
 * Runs a set of simulated terminals around one shared callback sender, HTTP service, FTP service
 * and acceptor. Terminals are added first; starting binds a listener for each of their ports,
 * whose handler passes accepted sockets on to the HTTP or FTP service. A scheduler thread, present
 * only when an interval is set, asks the terminals for records and heartbeats. One stop signal is
 * shared by these parts, and shutdown goes from the sources of work to the callback sender. A
 * small wrapper for tests holds a simulator with a single terminal.
 */
#include "sim/simulator.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "sim/sim_internal.h"

namespace facedesk::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Callbacks still in flight get this long to finish when the simulator stops.
constexpr auto kDrain = std::chrono::seconds(3);
// Open HTTP connections per terminal; more are closed at once (a console uses one).
constexpr int kConnectionsPerTerminal = 64;

}  // namespace

// Members are built in the order declared, so config is ready when the sender reads it, and the
// stop signal exists before the two services that take a reference to it.
struct Simulator::Impl {
    explicit Impl(SimulatorConfig c)
        : config(std::move(c)),
          sender(config.exchangeLine, config.callbackDeadlineMs),
          http(stop, [this](in_addr a) { return find(a); }),
          ftp(stop) {}

    SimulatorConfig config;
    std::vector<std::unique_ptr<Terminal>> terminals;
    std::map<std::uint32_t, Terminal::Impl*> byAddress;
    StopSignal stop;
    CallbackSender sender;
    HttpService http;
    FtpService ftp;
    Acceptor acceptor;
    std::thread scheduler;
    bool running = false;

    Terminal::Impl* find(in_addr a) const {
        const auto it = byAddress.find(a.s_addr);
        return it == byAddress.end() ? nullptr : it->second;
    }

    // Heartbeats and records of every terminal, spread over the interval so
    // that many terminals do not all call at the same instant.
    void schedule() {
        const std::size_t n = terminals.size();
        const auto start = Clock::now();
        // The first calls fall at equal steps within one interval: four terminals at 10 s start
        // after 2.5, 5, 7.5 and 10 s. Without terminals this is not called, so there is no
        // division by zero.
        const auto spread = [&](int seconds, std::size_t i) {
            const auto period = std::chrono::milliseconds(seconds * 1000LL);
            return start + period * static_cast<long long>(i + 1) / static_cast<long long>(n);
        };
        std::vector<Clock::time_point> nextRecord(n), nextBeat(n);
        for (std::size_t i = 0; i < n; ++i) {
            nextRecord[i] = spread(config.recordEverySeconds, i);
            nextBeat[i] = spread(config.heartbeatEverySeconds, i);
        }
        // Counts on from the planned time, not from now, so small delays do not add up. At 10 s, a
        // call planned for 20 s but made at 20.1 s is followed by one at 30 s; made at 35 s, by
        // one at 45 s.
        const auto step = [](Clock::time_point& next, int seconds, Clock::time_point now) {
            next += std::chrono::seconds(seconds);
            // After a long pause (a suspended machine) no burst of catch-up calls.
            if (next < now) next = now + std::chrono::seconds(seconds);
        };
        for (;;) {
            auto wake = Clock::now() + std::chrono::seconds(1);
            for (std::size_t i = 0; i < n; ++i) {
                if (config.recordEverySeconds > 0) wake = std::min(wake, nextRecord[i]);
                if (config.heartbeatEverySeconds > 0) wake = std::min(wake, nextBeat[i]);
            }
            if (!stop.sleepUntil(wake)) return;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < n; ++i) {
                if (config.recordEverySeconds > 0 && now >= nextRecord[i]) {
                    terminals[i]->recognizeNow();
                    step(nextRecord[i], config.recordEverySeconds, now);
                }
                if (config.heartbeatEverySeconds > 0 && now >= nextBeat[i]) {
                    terminals[i]->heartbeatNow();
                    step(nextBeat[i], config.heartbeatEverySeconds, now);
                }
            }
        }
    }

    // The signal comes first, or the join would wait for a scheduler that does not return. The
    // acceptor stops before the services, so they get no new sockets while closing. The sender
    // stops last, because requests still being served can hand it callbacks.
    void shutDown() {
        stop.raise();
        if (scheduler.joinable()) scheduler.join();
        acceptor.stop();
        ftp.stop();
        http.stop();
        // Here running still tells whether the start was completed: callbacks then get 3000 ms to
        // finish, but none after a failed start. It must be cleared after this call.
        sender.stop(running ? std::chrono::duration_cast<std::chrono::milliseconds>(kDrain)
                            : std::chrono::milliseconds(0));
        running = false;
    }
};

Simulator::Simulator(SimulatorConfig config) : d(std::make_unique<Impl>(std::move(config))) {}

Simulator::~Simulator() {
    stop();
}

// The terminal is registered only after its address is checked and its model opened, so a failed
// call leaves the set of terminals as it was.
bool Simulator::addTerminal(const TerminalConfig& config, std::string& error) {
    in_addr ip{};
    if (inet_pton(AF_INET, config.address.c_str(), &ip) != 1) {
        error = "\"" + config.address + "\" is no IPv4 address";
        return false;
    }
    if (d->byAddress.count(ip.s_addr)) {
        error = "address " + config.address + " given twice";
        return false;
    }
    if (d->running) {
        error = "terminals are added before the simulator starts";
        return false;
    }
    ModelSettings model;
    model.address = config.address;
    model.ftpPort = d->config.ftpPort;
    model.limits.records = d->config.recordCap;
    if (!d->config.stateDir.empty()) {
        model.stateDir = (std::filesystem::path(d->config.stateDir) / config.address).string();
    }
    auto impl = std::make_unique<Terminal::Impl>(config, d->config, std::move(model));
    if (!impl->model.open(config.serial, config.password, config.callbackBase, error)) {
        return false;
    }
    impl->stop = &d->stop;
    impl->sender = &d->sender;
    // The raw pointer is taken before impl is moved into the Terminal; the object itself stays in
    // place, so the map entry remains valid.
    d->byAddress[ip.s_addr] = impl.get();
    d->terminals.push_back(std::unique_ptr<Terminal>(new Terminal(std::move(impl))));
    return true;
}

bool Simulator::start(std::string& error) {
    if (d->running) return true;
    d->stop.reset();
    for (const auto& t : d->terminals) {
        Terminal::Impl* impl = t->d.get();
        // The chain ends at the first port that cannot be bound. With ftpPort 0 the second half
        // counts as done without a listener.
        const bool bound =
            d->acceptor.listen(
                impl->ip, d->config.httpPort,
                [this, impl](int fd, const sockaddr_storage& peer, socklen_t length) {
                    if (impl->openCount() >= kConnectionsPerTerminal) {
                        ::close(fd);
                        return;
                    }
                    d->http.addConnection(fd, peer, length);
                },
                error) &&
            (d->config.ftpPort == 0 ||
             d->acceptor.listen(
                 impl->ip, d->config.ftpPort,
                 [this, impl](int fd, const sockaddr_storage& peer, socklen_t) {
                     d->ftp.addConnection(fd, *impl, hostOf(peer));
                 },
                 error));
        if (!bound) {
            d->acceptor.stop();
            return false;
        }
    }
    // The acceptor starts last, so that the first accepted connection finds the sender and the
    // HTTP service ready.
    if (!d->sender.start(error) || !d->http.start(error) || !d->acceptor.start(error)) {
        d->shutDown();
        return false;
    }
    d->running = true;
    if (d->config.recordEverySeconds > 0 || d->config.heartbeatEverySeconds > 0) {
        d->scheduler = std::thread([this] { d->schedule(); });
    }
    return true;
}

void Simulator::stop() {
    if (!d->running) return;
    d->shutDown();
}

bool Simulator::running() const {
    return d->running;
}

std::vector<Terminal*> Simulator::terminals() const {
    std::vector<Terminal*> out;
    for (const auto& t : d->terminals) out.push_back(t.get());
    return out;
}

Terminal* Simulator::terminal(const std::string& address) const {
    for (const auto& t : d->terminals) {
        if (t->address() == address) return t.get();
    }
    return nullptr;
}

CallbackCounts Simulator::callbackCounts() const {
    CallbackCounts sum;
    for (const auto& t : d->terminals) {
        const CallbackCounts c = t->callbackCounts();
        sum.queued += c.queued;
        sum.sent += c.sent;
        sum.answered += c.answered;
        sum.failed += c.failed;
        sum.dropped += c.dropped;
    }
    return sum;
}

// --- SimulatedTerminal ----------------------------------------------------------

SimulatorConfig SimulatedTerminal::quietConfig() {
    SimulatorConfig c;
    c.recordEverySeconds = 0;
    c.heartbeatEverySeconds = 0;
    return c;
}

SimulatedTerminal::SimulatedTerminal(SimulatorConfig config) : config_(std::move(config)) {}

SimulatedTerminal::~SimulatedTerminal() {
    stop();
}

bool SimulatedTerminal::start(const TerminalConfig& terminal, std::string& error) {
    stop();
    simulator_ = std::make_unique<Simulator>(config_);
    if (!simulator_->addTerminal(terminal, error) || !simulator_->start(error)) {
        simulator_.reset();
        return false;
    }
    terminal_ = simulator_->terminals().front();
    return true;
}

bool SimulatedTerminal::start(const std::string& address, const std::string& password) {
    std::string error;
    TerminalConfig t;
    t.address = address;
    t.password = password;
    return start(t, error);
}

// This destroys the terminal too: references obtained through * or -> end here, and neither may be
// used until another start succeeds.
void SimulatedTerminal::stop() {
    if (simulator_) simulator_->stop();
    simulator_.reset();
    terminal_ = nullptr;
}

std::vector<std::string> consecutiveAddresses(const std::string& first, int count) {
    in_addr a{};
    if (inet_pton(AF_INET, first.c_str(), &a) != 1) return {};
    std::uint32_t host = ntohl(a.s_addr);
    std::vector<std::string> out;
    while (static_cast<int>(out.size()) < count) {
        const std::uint32_t last = host & 0xFF;
        if (last != 0 && last != 255) {
            in_addr next{htonl(host)};
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &next, text, sizeof text);
            out.emplace_back(text);
        }
        if (host == 0xFFFFFFFFu) break;
        ++host;
    }
    return out;
}

}  // namespace facedesk::sim
